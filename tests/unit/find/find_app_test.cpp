// StartCompare and StartDBCompare as long operations of App: refusals, kept
// results, stops at the points where the work is, events and error texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/operation.h"
#include "find/index_fixture.h"
#include "find/search.h"
#include "stats/pareto.h"
#include "support/fake_context.h"
#include "support/hook_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::IndexFixture;
using testing::TempDir;

class FindAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.startup(&ctx, dir.file("cfg.yaml"));
    ASSERT_TRUE(app.SaveConfigText("scan_root: " + dir.path().string() +
                                   "\nvalid_extensions: [.mp4]\nmin_file_size: 4\n"
                                   "hash_workers: 1\nwalk_workers: 2\n"));
    app.setFileSystem(fs);
    const std::string a = dir.write("archive/a.mp4", std::string(100, 'A'));
    const std::string b = dir.write("archive/b.mp4", std::string(100, 'A'));
    const std::string c = dir.write("archive/c.mp4", std::string(200, 'C'));
    index.addFile(a, true);
    index.addFile(b, false);
    index.addFile(c, false);
    dir.write("import/1.mp4", std::string(100, 'A'));
    dir.write("import/sub/2.mp4", std::string(200, 'C'));
  }

  std::vector<std::vector<int64_t>> events(std::string_view name) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& e : ctx.events()) {
      if (e.name == name) out.push_back(e.args.get<std::vector<int64_t>>());
    }
    return out;
  }

  TempDir dir;
  IndexFixture index{dir.file("index.db")};
  testing::FakeContext ctx;
  testing::HookFs fs;
  App app;
};

TEST_F(FindAppTest, RefusalsNeedNoWork) {
  EXPECT_EQ(app.StartCompare("", dir.file("import"), false).Message, "Select DB and folder first");
  EXPECT_EQ(app.StartCompare(index.path(), "", false).Message, "Select DB and folder first");
  EXPECT_EQ(app.StartDBCompare("").Message, "Select database first");
  {
    auto running = OperationGuard::begin(app, OperationGuard::Kind::Scan);
    ASSERT_TRUE(running);
    const CompareResult c = app.StartCompare(index.path(), dir.file("import"), true);
    EXPECT_EQ(c.Message, kAnotherOperationRunning);
    EXPECT_TRUE(c.Duplicates.empty());
    EXPECT_EQ(app.StartDBCompare(index.path()).Message, kAnotherOperationRunning);
  }
  EXPECT_TRUE(ctx.events().empty());
}

TEST_F(FindAppTest, CompareKeepsOnlySuccessfulResults) {
  const CompareResult ok = app.StartCompare(index.path(), dir.file("import"), true);
  ASSERT_EQ(ok.Duplicates.size(), 3u) << ok.Message;
  EXPECT_TRUE(ok.Message.starts_with("Found 3 duplicates, 0 unique files (")) << ok.Message;
  for (size_t i = 0; i < ok.Duplicates.size(); ++i) {
    EXPECT_EQ(ok.Duplicates[i].Index, static_cast<int64_t>(i));
    EXPECT_EQ(ok.Duplicates[i].Hash.size(), 8u);
  }
  const auto kept = app.lastDupes();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1].ExistingFile.FilePath, ok.Duplicates[1].ExistFilePath);
  EXPECT_EQ(app.lastCompareStats().FilesCompared, 2);
  EXPECT_EQ(app.lastCompareStats().BytesCompared, 300);
  const auto progress = events("compare-progress");
  ASSERT_FALSE(progress.empty());
  // 2 folder files and rows b and c: each head, then each file hashed or
  // decided by its head.
  EXPECT_EQ(progress.front(), (std::vector<int64_t>{0, 8}));
  EXPECT_EQ(progress.back(), (std::vector<int64_t>{8, 8}));

  // An error and a stop leave the last result in place.
  const CompareResult failed = app.StartCompare(index.path(), dir.file("nope"), false);
  EXPECT_TRUE(failed.Message.starts_with("Error: reading folder ")) << failed.Message;
  fs.onRead(dir.file("import/1.mp4"), [&] { app.StopCompare(); });
  EXPECT_EQ(app.StartCompare(index.path(), dir.file("import"), true).Message, "Compare stopped");
  fs.onList(dir.file("import/sub"), [&] { app.StopCompare(); });
  fs.onRead(dir.file("import/1.mp4"), nullptr);
  EXPECT_EQ(app.StartCompare(index.path(), dir.file("import"), true).Message, "Compare stopped");
  EXPECT_EQ(app.lastDupes(), kept);
  EXPECT_EQ(app.lastCompareStats().FilesCompared, 2);

  // Without subfolders a later success replaces it.
  fs.onList(dir.file("import/sub"), nullptr);
  const CompareResult flat = app.StartCompare(index.path(), dir.file("import"), false);
  EXPECT_EQ(flat.Duplicates.size(), 2u) << flat.Message;
  EXPECT_EQ(app.lastDupes().size(), 2u);
}

// A file copied into the scan root enters the index with the hash the
// comparison computed, so the next comparison knows it; a file moved out of the
// root, or into an excluded folder, loses its row.
TEST_F(FindAppTest, CopiesAndMovesKeepTheIndexOfTheScanRootCurrent) {
  // The size of c.mp4: the comparison hashes it, and finds it unique.
  const std::string fresh = dir.write("import/3.mp4", std::string(200, 'N'));
  const CompareResult before = app.StartCompare(index.path(), dir.file("import"), false);
  ASSERT_EQ(before.UniqueFiles.size(), 1u) << before.Message;
  ASSERT_FALSE(before.UniqueFiles[0].FileHash.empty());
  std::filesystem::create_directories(dir.file("archive/new"));

  CopyFilesResult r =
      app.CopyFiles({fresh}, dir.file("archive/new"), "skip", false, index.path());
  ASSERT_TRUE(r.Errors.empty()) << r.Errors[0];
  const std::string placed = dir.file("archive/new/3.mp4");
  EXPECT_EQ(index.hashes()[placed], before.UniqueFiles[0].FileHash);
  const CompareResult after = app.StartCompare(index.path(), dir.file("import"), false);
  EXPECT_TRUE(after.UniqueFiles.empty()) << after.Message;
  bool found = false;
  for (const auto& d : after.Duplicates) found |= d.NewFilePath == fresh && d.ExistFilePath == placed;
  EXPECT_TRUE(found) << "the copy is the indexed copy of its source";

  TempDir outside;
  ASSERT_TRUE(app.SaveConfigText("scan_root: " + dir.path().string() +
                                 "\nvalid_extensions: [.mp4]\nmin_file_size: 4\n"
                                 "hash_workers: 1\nexclude_folders: ['@eaDir']\n"));
  std::filesystem::create_directories(dir.file("archive/@eaDir"));
  struct Case {
    std::string source, destination, target;
    bool rowAfter;
  } cases[] = {
      {dir.file("archive/c.mp4"), outside.path().string(), outside.file("c.mp4"), false},
      {dir.file("archive/b.mp4"), dir.file("archive/@eaDir"), dir.file("archive/@eaDir/b.mp4"),
       false},
      {placed, dir.file("archive"), dir.file("archive/3.mp4"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    r = app.CopyFiles({c.source}, c.destination, "skip", true, index.path());
    ASSERT_EQ(r.Moved, 1);
    EXPECT_TRUE(r.Errors.empty()) << r.Errors[0];
    const auto rows = index.hashes();
    EXPECT_FALSE(rows.contains(c.source));
    EXPECT_EQ(rows.contains(c.target), c.rowAfter);
  }
  // The moved row keeps what the index knew of its file.
  EXPECT_EQ(index.hashes()[dir.file("archive/3.mp4")], before.UniqueFiles[0].FileHash);
}

// Stop ends a copy between two files; the answer says what was done and what
// was left, and the page saw the files go by.
TEST_F(FindAppTest, AStoppedCopyReportsWhatItDid) {
  const std::string one = dir.write("import/x1.mp4", "first file");
  const std::string two = dir.write("import/x2.mp4", "second file");
  fs.onRead(one, [&] { app.StopFileJob(); });
  TempDir out;
  const CopyFilesResult r =
      app.CopyFiles({one, two}, out.path().string(), "skip", false, index.path());
  EXPECT_EQ(r.Copied, 1);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.Done, std::vector<std::string>{one});
  EXPECT_EQ(r.Errors, std::vector<std::string>{"Stopped: 1 file was not copied"});
  EXPECT_TRUE(std::filesystem::exists(out.file("x1.mp4")));
  EXPECT_FALSE(std::filesystem::exists(out.file("x2.mp4")));
  EXPECT_EQ(events("file-progress"), (std::vector<std::vector<int64_t>>{{1, 2}}));
  // A later job is not stopped by the earlier Stop.
  fs.onRead(one, nullptr);
  EXPECT_FALSE(app.CopyFiles({two}, out.path().string(), "skip", false, "").Stopped);
}

TEST_F(FindAppTest, DuplicateSearchKeepsOnlySuccessfulResults) {
  const DBDupeResult ok = app.StartDBCompare(index.path());
  ASSERT_EQ(ok.Groups.size(), 1u) << ok.Message;
  EXPECT_TRUE(ok.Message.starts_with("Found 1 duplicate group (2 files, ")) << ok.Message;
  EXPECT_EQ(app.lastDBDupeGroups().size(), 1u);
  EXPECT_EQ(app.lastDBCompareStats().FilesScanned, 2);
  ASSERT_FALSE(events("dbcompare-progress").empty());
  // One row without a hash (its head, then the finding about its chunk) and one size.
  EXPECT_EQ(events("dbcompare-progress").back(), (std::vector<int64_t>{3, 3}));

  // A stop during hashing, and an index that is not a database.
  index.exec("UPDATE files SET file_hash = ''");
  fs.onRead(dir.file("archive/a.mp4"), [&] { app.StopDBCompare(); });
  EXPECT_EQ(app.StartDBCompare(index.path()).Message, "DB compare stopped");
  const std::string junk = dir.write("junk.db", std::string(4096, 'j'));
  EXPECT_EQ(app.StartDBCompare(junk).Message, "Error: file is not a database");
  EXPECT_EQ(app.lastDBDupeGroups().size(), 1u);
  EXPECT_EQ(app.lastDBCompareStats().FilesScanned, 2);
}

// Reading an index never creates one: a mistyped path gives an error and
// leaves no empty database behind.
TEST_F(FindAppTest, AMissingIndexIsAnErrorAndStaysMissing) {
  const std::string missing = dir.file("typo/Dorvane.db");
  std::filesystem::create_directories(dir.file("typo"));
  EXPECT_EQ(app.StartCompare(missing, dir.file("import"), true).Message,
            "Error: database not found: " + missing);
  EXPECT_EQ(app.StartDBCompare(missing).Message, "Error: database not found: " + missing);
  EXPECT_EQ(app.SearchDB(missing, "a", false).Error, "database not found: " + missing);
  const auto pareto = app.GetDirSizePareto(missing, "", false);
  ASSERT_FALSE(pareto);
  EXPECT_EQ(pareto.error(), "failed to open DB: database not found: " + missing);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A row without a stored hash whose file grew since the scan would join a
// group at the size it no longer has; it is left out until a rescan.
TEST_F(FindAppTest, AFileChangedSinceTheScanIsLeftOutOfTheGroups) {
  index.exec("UPDATE files SET file_mtime = 1");  // recorded, and no longer true
  const DBDupeResult r = app.StartDBCompare(index.path());
  EXPECT_TRUE(r.Groups.empty()) << r.Message;
  EXPECT_NE(r.Message.find("; 1 file changed since the scan was left out (scan again to "
                           "include them)"),
            std::string::npos)
      << r.Message;
  // Rows as the scan wrote them (time unrecorded or equal) group as before.
  index.exec("UPDATE files SET file_mtime = 0");
  EXPECT_EQ(app.StartDBCompare(index.path()).Groups.size(), 1u);
}

TEST_F(FindAppTest, ResultsTravelWithTheirFieldNames) {
  const nlohmann::json compare = app.StartCompare(index.path(), dir.file("import"), false);
  for (const char* key :
       {"Message", "Duplicates", "UniqueFiles", "FilesPerSecond", "GBPerSecond"}) {
    EXPECT_TRUE(compare.contains(key)) << key;
  }
  EXPECT_EQ(compare["Duplicates"][0].size(), 8u);
  EXPECT_TRUE(compare["Duplicates"][0].contains("ExistFilePath"));
  EXPECT_TRUE(compare["UniqueFiles"].is_array());
  const nlohmann::json groups = app.StartDBCompare(index.path());
  EXPECT_EQ(groups["Groups"][0]["Files"][0].size(), 8u);
  EXPECT_TRUE(groups["Groups"][0]["Files"][0].contains("FileCreatedStr"));
  EXPECT_TRUE(groups["Groups"][0]["Files"][0]["HardLinks"].is_array());
  EXPECT_TRUE(groups["Groups"][0].contains("GroupIndex"));
  // Files no larger than the hash chunk were hashed whole: confirmed as found.
  EXPECT_EQ(groups["Groups"][0]["Confirmed"], true);
}

}  // namespace
}  // namespace dorvane
