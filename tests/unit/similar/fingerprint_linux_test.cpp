// Fingerprints of the committed pictures (made by fixtures/make.sh) and the
// search over an index of them.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>

#include "index/fingerprints.h"
#include "media/media.h"
#include "platform/fs.h"
#include "similar/hash.h"
#include "similar/similar.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"

namespace dorvane::similar {
namespace {
namespace fs = std::filesystem;

std::string fixture(const char* name) { return std::string(DORVANE_SIMILAR_FIXTURES) + "/" + name; }

FingerprintRow print(const std::string& path) {
  FingerprintRow row = fingerprintFile(path, {});
  EXPECT_EQ(row.error, "") << path;
  return row;
}

// base.jpg turned a quarter in its pixels, with the orientation tag that
// turns it back, as a camera held upright writes it.
std::string turnedCopy(const fs::path& dir) {
  (void)media::grayscale("/nonexistent.jpg", 32, {});  // starts libvips
  VipsImage* in = vips_image_new_from_file(fixture("base.jpg").c_str(), nullptr);
  EXPECT_NE(in, nullptr);
  VipsImage* turned = nullptr;
  EXPECT_EQ(vips_rot(in, &turned, VIPS_ANGLE_D270, nullptr), 0);
  g_object_unref(in);
  VipsImage* tagged = nullptr;
  EXPECT_EQ(vips_copy(turned, &tagged, nullptr), 0);
  g_object_unref(turned);
  vips_image_set_int(tagged, "orientation", 6);
  const std::string path = (dir / "turned.jpg").string();
  EXPECT_EQ(vips_jpegsave(tagged, path.c_str(), "Q", 90, nullptr), 0);
  g_object_unref(tagged);
  return path;
}

TEST(SimilarFingerprint, TheCommittedPictureKeepsItsFingerprint) {
  // Pinned: a change of the decoding or the hashes that moves these moves
  // every stored fingerprint, and old indexes would then group differently.
  const FingerprintRow base = print(fixture("base.jpg"));
  EXPECT_EQ(base.dctHash, 0xd462324f5db5841fULL);
  EXPECT_EQ(base.diffHash, 0x8a7271558d15ad6bULL);
  EXPECT_EQ(base.width, 192);
  EXPECT_EQ(base.height, 128);
  // The same answer on a second decode.
  EXPECT_EQ(print(fixture("base.jpg")).dctHash, base.dctHash);
}

// The pictures of the committed set: fingerprint_test.cpp.
TEST(SimilarFingerprint, ATurnedCopyWithItsOrientationTagLiesClose) {
  testing::TempDir dir;
  const FingerprintRow base = print(fixture("base.jpg"));
  const FingerprintRow turned = print(turnedCopy(dir.path()));
  EXPECT_LE(hamming(base.dctHash, turned.dctHash), 4);
  EXPECT_LE(hamming(base.diffHash, turned.diffHash), 4);
  // The turned copy is shown upright: its dimensions are the original's.
  EXPECT_EQ(turned.width, 192);
  EXPECT_EQ(turned.height, 128);
}

}  // namespace
}  // namespace dorvane::similar
