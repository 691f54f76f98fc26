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

// The most bits a turned or mirrored copy of the base lies from it. WIC
// shrinks a picture on another sampling grid than libvips, which is not the
// same for a picture and its quarter turn, so its copies lie a few bits
// further; both stay inside the default step.
#ifdef _WIN32
constexpr int kTurnedMost = 8;
#else
constexpr int kTurnedMost = 4;
#endif

Turns turnsOfRow(const FingerprintRow& row) {
  EXPECT_TRUE(row.hasFlips) << row.path;
  return turnsOf({row.dctHash, row.dctFlips[0], row.dctFlips[1], row.dctFlips[2]});
}

TEST(SimilarFingerprint, TurnedAndMirroredCopiesMatchOnlyWhenTurnsCount) {
  const FingerprintRow base = fingerprintFile(fixture("base.jpg"), {});
  ASSERT_EQ(base.error, "");
  const Turns baseTurns = turnsOfRow(base);
  for (const char* name : {"r90.jpg", "r180.jpg", "r270.jpg", "mirror.jpg", "r90mirror.jpg"}) {
    const FingerprintRow v = fingerprintFile(fixture(name), {});
    ASSERT_EQ(v.error, "") << name;
    const int turned = turnedDistance(base.dctHash, baseTurns, v.dctHash, turnsOfRow(v));
    EXPECT_LE(turned, kTurnedMost) << name;
    // As they are, they lie beyond the default step.
    EXPECT_GT(hamming(base.dctHash, v.dctHash), kDefaultDistance) << name;
  }
  // An unrelated picture stays far in every orientation.
  const FingerprintRow other = fingerprintFile(fixture("other.jpg"), {});
  EXPECT_GE(turnedDistance(base.dctHash, baseTurns, other.dctHash, turnsOfRow(other)), 16);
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
  SimilarOutcome run(int distance = kDefaultDistance, bool turns = false) {
    SimilarOptions options;
    options.distance = distance;
    options.turns = turns;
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

TEST_F(SimilarSearch, TurnsJoinRotatedCopiesAndFingerprintOlderRowsAgain) {
  const std::string base = place("base.jpg", "a/base.jpg");
  const std::string r90 = place("r90.jpg", "r90.jpg");
  const std::string mirror = place("mirror.jpg", "mirror.jpg");
  const std::string half = place("half.png", "half.png");
  place("other.jpg", "other.jpg");

  SimilarOutcome off = run();
  ASSERT_TRUE(off.status) << off.status.error();
  ASSERT_EQ(off.groups.size(), 1u);
  EXPECT_EQ(off.groups[0].Files.size(), 2u);  // base and half only

  // A row stored before the mirror hashes were kept, as an older index has.
  {
    testing::IndexRows rows(dbPath);
    auto stmt = rows.db().prepare(
        "UPDATE image_fingerprints SET dct_flip_x = NULL, dct_flip_y = NULL, dct_flip_xy = NULL "
        "WHERE file_path = ?");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bindAll(r90));
    ASSERT_TRUE(stmt->run());
  }
  SimilarOutcome unchanged = run();
  EXPECT_EQ(unchanged.decoded, 0);  // turns off: the older row still serves

  SimilarOutcome on = run(kDefaultDistance, true);
  ASSERT_TRUE(on.status) << on.status.error();
  EXPECT_EQ(on.decoded, 1);  // only the row without mirror hashes
  ASSERT_EQ(on.groups.size(), 1u);
  std::vector<std::string> members;
  for (const auto& f : on.groups[0].Files) {
    members.push_back(f.FilePath);
    EXPECT_LE(f.Distance, kTurnedMost) << f.FilePath;
  }
  EXPECT_EQ(members.front(), base);
  std::ranges::sort(members);
  std::vector<std::string> want{base, half, mirror, r90};
  std::ranges::sort(want);
  EXPECT_EQ(members, want);
  EXPECT_EQ(run(kDefaultDistance, true).decoded, 0);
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
