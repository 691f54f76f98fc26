// Stale-entry cleanup: which rows go, which stay, and the delete batching.
#include <gtest/gtest.h>

#include <set>

#include "platform/paths.h"
#include "scan/scanner.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

// Each helper opens its own connection to dbPath, so DeleteMissingFiles reads only rows that were
// committed before it runs; every row gets the same name 'n' and size 1, and only file_path
// matters to the cleanup.
class StaleCleanupTest : public ::testing::Test {
 protected:
  // All rows go in under one transaction that is committed at the end; a failed ASSERT returns
  // from this helper only, so the calling test carries on with whatever rows were written.
  void insert(const std::vector<std::string>& paths) {
    auto db = OpenDB(dbPath);
    ASSERT_TRUE(db);
    auto tx = Transaction::begin(*db);
    auto stmt = db->prepare("INSERT INTO files (file_name, file_path, file_size) VALUES ('n', ?, 1)");
    for (const auto& p : paths) {
      ASSERT_TRUE(stmt->bindAll(p));
      ASSERT_TRUE(stmt->run());
    }
    ASSERT_TRUE(tx->commit());
  }
  // A set makes the comparison independent of row order.
  std::set<std::string> remaining() {
    auto db = OpenDB(dbPath);
    auto stmt = db->prepare("SELECT file_path FROM files");
    std::set<std::string> out;
    while (*stmt->step()) out.insert(stmt->textAt(0));
    return out;
  }

  TempDir dir;
  // Initialised after dir because it is declared after it; swapping the two members would call
  // dir.file before the folder exists.
  std::string dbPath = dir.file("index.db");
};

// Only rows under the completed root /m/a that were not seen and are not under /m/a/locked go:
// gone.mp4 and deep/gone2.mp4, so 2 rows; /m/ab shares the text prefix but is not inside /m/a, and
// /m/b lies outside every root.
TEST_F(StaleCleanupTest, RemovesOnlyUnseenRowsOfCompletedFolders) {
  insert({"/m/a/seen.mp4", "/m/a/gone.mp4", "/m/a/locked/kept.mp4", "/m/b/other-folder.mp4",
          "/m/A/case-differs.mp4", "/m/ab/prefix-only.mp4", "/m/a/deep/gone2.mp4"});
  const SeenSet seen = {"/m/a/seen.mp4"};
  std::vector<std::pair<int64_t, int64_t>> calls;
  const auto r = DeleteMissingFiles(dbPath, seen, {"/m/a"}, {"/m/a/locked"},
                                    [&](int64_t d, int64_t t) { calls.emplace_back(d, t); });
  ASSERT_TRUE(r.status) << r.status.error();
  std::set<std::string> kept = {"/m/a/seen.mp4", "/m/a/locked/kept.mp4", "/m/b/other-folder.mp4",
                                "/m/ab/prefix-only.mp4"};
  // /m/A is another folder on Linux; on Windows it is /m/a, whose scan saw
  // no file of that name, so the row is stale there.
  const bool caseBlind = paths::kNativeStyle == paths::Style::Windows;
  if (!caseBlind) kept.insert("/m/A/case-differs.mp4");
  const int64_t gone = caseBlind ? 3 : 2;
  EXPECT_EQ(r.removed, gone);
  EXPECT_EQ(remaining(), kept);
  // The callback reports (done, total): once at (0, total) before deleting and once at (total,
  // total) after, so 2 or 3 in this case.
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, gone}, {gone, gone}}));
}

// A file of 2048 'x' bytes cannot be opened as a database, so the call reports that error and
// removes nothing.
TEST_F(StaleCleanupTest, NothingStaleAndBrokenDatabase) {
  insert({"/m/a/x.mp4"});
  const auto none = DeleteMissingFiles(dbPath, {"/m/a/x.mp4"}, {"/m/a"}, {}, nullptr);
  EXPECT_TRUE(none.status);
  EXPECT_EQ(none.removed, 0);
  dir.write("broken.db", std::string(2048, 'x'));
  const auto broken = DeleteMissingFiles(dir.file("broken.db"), {}, {"/m"}, {}, nullptr);
  ASSERT_FALSE(broken.status);
  EXPECT_EQ(broken.status.error(), "file is not a database");
  EXPECT_EQ(broken.removed, 0);
}

// 120,000 rows, all stale under /m: progress with total 0 marks reading, once per 5,000 rows
// (120,000 / 5,000 = 24); every delete report moves done on by exactly 500, so there are 240 of
// them; the opening (0, total) report is skipped by the d > 0 check.
TEST_F(StaleCleanupTest, LargeCleanupInChunksOf500) {
  std::vector<std::string> paths;
  for (int i = 0; i < 120'000; ++i) paths.push_back("/m/f" + std::to_string(i));
  insert(paths);
  int reads = 0, deletes = 0;
  int64_t last = 0;
  const auto r = DeleteMissingFiles(dbPath, {}, {"/m"}, {}, [&](int64_t d, int64_t t) {
    if (t == 0) {
      ++reads;
    } else if (d > 0) {
      ++deletes;
      EXPECT_EQ(d, last + 500);
      last = d;
    }
  });
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.removed, 120'000);
  EXPECT_EQ(reads, 24);  // every 5,000 rows read
  EXPECT_EQ(deletes, 240);
  EXPECT_TRUE(remaining().empty());
}

// Windows paths match without regard to case, Posix paths with it; a root matches only whole path
// parts ("C:\Data" is not inside "C:\Database"), a path equal to a root counts as inside, a
// trailing separator on a root is accepted, and an empty root list matches nothing.
TEST(PathWithinAnyRoot, BothStyles) {
  using paths::Style;
  EXPECT_TRUE(pathWithinAnyRoot("D:\\Media\\a.mp4", {"C:\\x", "d:\\media"}, Style::Windows));
  EXPECT_FALSE(pathWithinAnyRoot("C:\\Data\\x.txt", {"C:\\Database"}, Style::Windows));
  EXPECT_TRUE(pathWithinAnyRoot("C:\\Data", {"C:\\Data"}, Style::Windows));
  EXPECT_FALSE(pathWithinAnyRoot("/srv/Media/a.mp4", {"/srv/media"}, Style::Posix));
  EXPECT_TRUE(pathWithinAnyRoot("/srv/media/a.mp4", {"/x", "/srv/media/"}, Style::Posix));
  EXPECT_FALSE(pathWithinAnyRoot("/srv/media/a.mp4", {}, Style::Posix));
}

}  // namespace
}  // namespace dorvane
