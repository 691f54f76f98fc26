// Fingerprints of the committed pictures (made by fixtures/make.sh) and the
// search over an index of them, on both systems: the pictures are decoded by
// libvips on Linux and by WIC on Windows.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SimilarFingerprint, VariantsLieCloseAndOtherPicturesFar) {
  const auto print = [](const char* name) {
    FingerprintRow row = fingerprintFile(fixture(name), {});
    EXPECT_EQ(row.error, "") << name;
    return row;
  };
  const FingerprintRow base = print("base.jpg");
  EXPECT_EQ(base.width, 192);
  EXPECT_EQ(base.height, 128);
  struct Case {
    const char* name;
    int most;   // largest distance allowed, both hashes
    int least;  // smallest
  } cases[] = {{"half.png", 4, 0}, {"q30.jpg", 4, 0}, {"other.jpg", 64, 18}};
  for (const Case& c : cases) {
    const FingerprintRow v = print(c.name);
    EXPECT_LE(hamming(base.dctHash, v.dctHash), c.most) << c.name;
    EXPECT_GE(hamming(base.dctHash, v.dctHash), c.least) << c.name;
    EXPECT_LE(hamming(base.diffHash, v.diffHash), c.most) << c.name;
    EXPECT_GE(hamming(base.diffHash, v.diffHash), c.least) << c.name;
  }
}

TEST(SimilarFingerprint, ABrokenPictureGivesItsReason) {
  testing::TempDir dir;
  const std::string text = (dir.path() / "text.jpg").string();
  std::ofstream(text) << "not a picture";
  // The first half of a real JPEG.
  const std::string cut = (dir.path() / "cut.jpg").string();
  fs::copy_file(fixture("base.jpg"), cut);
  fs::resize_file(cut, fs::file_size(cut) / 2);
  for (const std::string& path : {text, cut, (dir.path() / "missing.png").string()}) {
    const FingerprintRow row = fingerprintFile(path, {});
    EXPECT_NE(row.error, "") << path;
    EXPECT_EQ(row.dctHash, 0u) << path;
  }
}

class SimilarSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() / "root";
    fs::create_directories(root / "a");
    dbPath = (root / "index.db").string();
  }
  // Copies a fixture into the root and gives it an index row as a scan
  // would, with the partial hash given ("" none).
  std::string place(const char* name, const std::string& as, const std::string& hash = "") {
    const fs::path to = root / as;
    fs::copy_file(fixture(name), to, fs::copy_options::overwrite_existing);
    auto info = realFileSystem().info(to.string());
    EXPECT_TRUE(info);
    testing::IndexRows rows(dbPath);
    auto stmt = rows.db().prepare(
        "INSERT OR REPLACE INTO files (file_name, file_path, file_size, file_hash, file_created, "
        "file_mtime) VALUES (?, ?, ?, ?, 0, ?)");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bindAll(to.filename().string(), to.string(), info->size, hash, info->mtimeSec));
    EXPECT_TRUE(stmt->run());
    return to.string();
  }
  SimilarOutcome run(int distance = kDefaultDistance) {
    SimilarOptions options;
    options.distance = distance;
    return findSimilar({}, dbPath, options, {}, realFileSystem());
  }
  testing::TempDir dir;
  fs::path root;
  std::string dbPath;
};

TEST_F(SimilarSearch, GroupsVariantsReportsBrokenPicturesAndDecodesOnce) {
  const std::string base = place("base.jpg", "a/base.jpg");
  const std::string half = place("half.png", "half.png");
  const std::string q30 = place("q30.jpg", "q30.jpg");
  place("other.jpg", "other.jpg");
  const fs::path broken = root / "broken.jpg";
  std::ofstream(broken) << "not a picture";
  {
    testing::IndexRows rows(dbPath);
    rows.add(broken.string(), 13, "");
    rows.add((root / "notes.txt").string(), 5, "");
  }

  SimilarOutcome first = run();
  ASSERT_TRUE(first.status) << first.status.error();
  EXPECT_EQ(first.images, 5);
  EXPECT_EQ(first.decoded, 5);
  ASSERT_EQ(first.groups.size(), 1u);
  const auto& files = first.groups[0].Files;
  ASSERT_EQ(files.size(), 3u);
  // The largest picture is the best; the others follow by distance.
  EXPECT_EQ(files[0].FilePath, base);
  EXPECT_EQ(files[0].Distance, 0);
  EXPECT_EQ(files[0].Width, 192);
  EXPECT_EQ(files[0].Format, "JPEG");
  std::vector<std::string> others{files[1].FilePath, files[2].FilePath};
  std::ranges::sort(others);
  EXPECT_EQ(others, (std::vector<std::string>{half, q30}));
  EXPECT_EQ(first.unreadable, 1);
  ASSERT_FALSE(first.problems.empty());
  EXPECT_NE(first.problems[0].find("broken.jpg"), std::string::npos) << first.problems[0];

  // Nothing changed: nothing is decoded again, not even the broken file.
  SimilarOutcome second = run();
  ASSERT_TRUE(second.status);
  EXPECT_EQ(second.decoded, 0);
  EXPECT_EQ(second.groups.size(), 1u);
  EXPECT_EQ(second.unreadable, 1);

  // A changed file is decoded again.
  fs::copy_file(fixture("other.jpg"), q30, fs::copy_options::overwrite_existing);
  place("other.jpg", "q30.jpg");
  SimilarOutcome third = run();
  EXPECT_EQ(third.decoded, 1);
  // Now q30.jpg and other.jpg are the same picture, in a group of their own.
  EXPECT_EQ(third.groups.size(), 2u);
}

TEST_F(SimilarSearch, ExactCopiesShareOneDecode) {
  place("base.jpg", "a/one.jpg", "samehash");
  place("base.jpg", "a/two.jpg", "samehash");
  place("base.jpg", "three.jpg", "samehash");
  SimilarOutcome first = run(0);
  ASSERT_TRUE(first.status) << first.status.error();
  EXPECT_EQ(first.decoded, 1);
  EXPECT_EQ(first.reused, 2);
  ASSERT_EQ(first.groups.size(), 1u);
  EXPECT_EQ(first.groups[0].Files.size(), 3u);
  // A fourth copy found later takes the stored fingerprint of its twins.
  place("base.jpg", "four.jpg", "samehash");
  SimilarOutcome second = run(0);
  EXPECT_EQ(second.decoded, 0);
  EXPECT_EQ(second.reused, 1);
  EXPECT_EQ(second.groups[0].Files.size(), 4u);
}

TEST_F(SimilarSearch, StopKeepsWhatWasDoneAndAMissingIndexIsAnError) {
  place("base.jpg", "a/base.jpg");
  std::stop_source stop;
  stop.request_stop();
  SimilarOutcome stopped = findSimilar(stop.get_token(), dbPath, {}, {}, realFileSystem());
  ASSERT_FALSE(stopped.status);
  EXPECT_EQ(stopped.status.error().code(), ErrorCode::Stopped);
  EXPECT_TRUE(stopped.groups.empty());
  SimilarOutcome missing =
      findSimilar({}, (dir.path() / "none.db").string(), {}, {}, realFileSystem());
  EXPECT_FALSE(missing.status);
}

}  // namespace
}  // namespace dorvane::similar
