// The scan operation through App: one-operation rule, events, the summary
// message, stale cleanup, stop, and the folder list.
#include <gtest/gtest.h>

#include <functional>
#include <cstdio>

#include "app/app.h"
#include "base/log.h"
#include "app/operation.h"
#include "index/database.h"
#include "support/fake_context.h"
#include "support/faulty_fs.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::TempDir;
using testing::fileNotFoundText;

// Records events and lets a test act on one as it is sent.
class HookContext : public testing::FakeContext {
 public:
  // The hook runs before the event is recorded. A test can therefore act, for example call
  // StopScan, while the scan is still inside this emit call, and the event is still recorded
  // afterwards.
  void emit(std::string_view name, nlohmann::json args) override {
    if (onEmit) onEmit(args);
    FakeContext::emit(name, std::move(args));
  }
  // An empty function means plain recording. Tests set it back to nullptr before any scan that
  // should run undisturbed.
  std::function<void(const nlohmann::json&)> onEmit;
};

// Every test gets a config whose scan root is the temp folder, with only .mp4 counted and a
// minimum size of 0, so files of a few bytes are indexed.
class ScanOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("c.yaml", "scan_root: " + dir.path().string() +
                            "/\nvalid_extensions: ['.mp4']\nmin_file_size: 0\n");
    app.startup(&ctx, dir.file("c.yaml"));
    // Set after startup, the faulty file system lets a test make a chosen folder's listing fail
    // while its files stay on disk.
    app.setFileSystem(fs);
  }
  // Resets the global log sink, so the next test does not start with one left over from this
  // fixture.
  void TearDown() override { setLogSink(nullptr); }

  // Expects every recorded event to be scan-progress and flattens each one to
  // "phase|done|total|text", for example "hash|2|2|Folder 1 of 2: hashing new and changed files".
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& e : ctx.events()) {
      EXPECT_EQ(e.name, "scan-progress");
      out.push_back(e.args[0].get<std::string>() + "|" + std::to_string(e.args[1].get<int64_t>()) +
                    "|" + std::to_string(e.args[2].get<int64_t>()) + "|" +
                    e.args[3].get<std::string>());
    }
    return out;
  }
  int64_t rowCount() { return GetDBCount(dir.file("Dorvane.db")).value().files; }

  TempDir dir;
  HookContext ctx;
  FaultyFs fs;
  App app;
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// An empty folder list is refused before the run lock is checked, so even with a Compare holding
// the lock the answer is "No folders selected". With a folder given, the lock refuses instead.
// Neither refusal sends an event.
TEST_F(ScanOperationTest, RefusalsComeFirst) {
  EXPECT_EQ(app.StartScan({}, false, false).Message, "No folders selected");
  auto other = OperationGuard::begin(app, OperationGuard::Kind::Compare);
  ASSERT_TRUE(other);
  EXPECT_EQ(app.StartScan({}, false, false).Message, "No folders selected");
  const auto refused = app.StartScan({dir.path().string()}, false, false);
  EXPECT_EQ(refused.Message, kAnotherOperationRunning);
  EXPECT_TRUE(refused.Errors.empty());
  EXPECT_TRUE(ctx.events().empty());
}

// Two files of 1000 and 2000 bytes give 3000 B, and 3000/1024 shows as 2.93 KB. The missing folder
// is a per-folder error appended after " | Errors: ", and the scan still completes.
TEST_F(ScanOperationTest, SummaryEventsAndSecondScanSkipsEverything) {
  dir.write("one/a.mp4", std::string(1000, 'a'));
  dir.write("one/b.mp4", std::string(2000, 'b'));
  const auto r = app.StartScan({dir.file("one"), dir.file("missing")}, false, true);
  const std::string head =
      "Scan complete. Added: 2 files (2.93 KB), Updated: 0 files (0 B), Skipped: 0 files. "
      "Speed: ";
  const std::string tail = " GB/s | Errors: " + dir.file("missing") + ": " + fileNotFoundText();
  EXPECT_EQ(r.Message.rfind(head, 0), 0u) << r.Message;
  // The message must be longer than head plus tail so that the two speed numbers sit between them.
  // sscanf must then read both.
  ASSERT_GT(r.Message.size(), head.size() + tail.size());
  EXPECT_EQ(r.Message.substr(r.Message.size() - tail.size()), tail) << r.Message;
  double filesPerSecond = 0, gbPerSecond = 0;
  EXPECT_EQ(std::sscanf(r.Message.c_str() + head.size(), "%lf files/s, %lf GB/s", &filesPerSecond,
                        &gbPerSecond),
            2)
      << r.Message;
  EXPECT_EQ(r.Errors, std::vector<std::string>{dir.file("missing") + ": " + fileNotFoundText()});
  EXPECT_GT(r.FilesPerSecond, 0);
  EXPECT_TRUE(contains(ctx.log(), "Scan error for " + dir.file("missing") + ": " +
                                      fileNotFoundText()));
  const auto m = messages();
  // While listing, the done count rises with each file found and the total stays 0. Hashing and
  // writing both count up to the 2 new files.
  EXPECT_EQ(m.front(), "enumerate|0|0|Folder 1 of 2: listing files...");
  EXPECT_TRUE(contains(m, "enumerate|1|0|Folder 1 of 2: listing files..."));
  EXPECT_TRUE(contains(m, "enumerate|2|0|Folder 1 of 2: listing files..."));
  EXPECT_TRUE(contains(m, "hash|0|2|Folder 1 of 2: hashing new and changed files"));
  EXPECT_TRUE(contains(m, "hash|2|2|Folder 1 of 2: hashing new and changed files"));
  EXPECT_TRUE(contains(m, "write|0|2|Folder 1 of 2: saving to the database"));
  EXPECT_TRUE(contains(m, "write|2|2|Folder 1 of 2: saving to the database"));
  // The next folder counts on from the files of the first.
  EXPECT_EQ(m.back(), "enumerate|2|0|Folder 2 of 2: listing files...");
  // HashBytes of 3000 means both files were read in full.
  const auto stats = app.lastScanStats();
  EXPECT_EQ(stats.FilesAdded, 2);
  EXPECT_EQ(stats.HashBytes, 3000);

  // Unchanged files are skipped. With no failing folder there is no " | Errors" part, hence no "|"
  // anywhere in the message.
  const auto again = app.StartScan({dir.file("one")}, false, false);
  EXPECT_EQ(again.Message.rfind("Scan complete. Added: 0 files (0 B), Updated: 0 files "
                                "(0 B), Skipped: 2 files. Speed: ",
                                0),
            0u)
      << again.Message;
  EXPECT_EQ(again.Message.find("|"), std::string::npos);
  EXPECT_TRUE(again.Errors.empty());
}

// The first scan covers both a and b and indexes 4 rows, so later counts show exactly which rows a
// cleanup removed.
TEST_F(ScanOperationTest, RemoveMissingDeletesOnlyWhereAllowed) {
  dir.write("a/keep.mp4", "1");
  const auto gone = dir.write("a/gone.mp4", "2");
  dir.write("a/locked/inner.mp4", "3");
  dir.write("b/untouched.mp4", "4");
  ASSERT_EQ(app.StartScan({dir.file("a"), dir.file("b")}, false, false).Errors.size(), 0u);
  ASSERT_EQ(rowCount(), 4);

  std::filesystem::remove(gone);
  std::filesystem::remove(dir.file("b/untouched.mp4"));
  // a/locked now fails to list, so its inner.mp4 is neither seen nor treated as stale.
  fs.failListing(dir.file("a/locked"));
  const auto r = app.StartScan({dir.file("a")}, true, false);
  EXPECT_NE(r.Message.find(", Deleted: 1 stale entry | Errors: " + dir.file("a") +
                           ": 1 folder(s) could not be read, e.g. " + dir.file("a/locked")),
            std::string::npos)
      << r.Message;
  // The gone file's row alone: b was not scanned, locked could not be read.
  EXPECT_EQ(rowCount(), 3);
  const auto m = messages();
  // Cleanup reports its own phase. It starts at 0 of 0, then counts the stale entries it deletes,
  // here 1 of 1.
  EXPECT_TRUE(contains(m, "cleanup|0|0|Cleaning database: checking for stale entries..."));
  EXPECT_TRUE(contains(m, "cleanup|1|1|Cleaning database 1/1"));
  EXPECT_EQ(m.back(), "cleanup|1|1|Database cleanup complete");

  // Every folder failing: no cleanup at all.
  fs.failListing(dir.file("a"));
  const auto failed = app.StartScan({dir.file("a")}, true, false);
  // The only error is a's own listing failure, and the count stays at 3.
  EXPECT_EQ(failed.Errors.size(), 1u);
  EXPECT_EQ(rowCount(), 3);
}

// Four files sit in three folders. The hook stops the scan as soon as the second folder starts
// listing.
TEST_F(ScanOperationTest, StopDuringTheSecondFolderKeepsTheFirstFoldersTotals) {
  for (const char* f : {"f1/a.mp4", "f2/b.mp4", "f2/c.mp4", "f3/d.mp4"}) dir.write(f, "xy");
  ctx.onEmit = [&](const nlohmann::json& args) {
    if (args[3].get<std::string>() == "Folder 2 of 3: listing files...") app.StopScan();
  };
  const auto r = app.StartScan({dir.file("f1"), dir.file("f2"), dir.file("f3")}, true, false);
  // A stopped scan reports no errors and a speed of 0.
  EXPECT_EQ(r.Message, "Scan stopped");
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(r.FilesPerSecond, 0);
  const auto stats = app.lastScanStats();
  // Only the first folder's single file was scanned and written before the stop.
  EXPECT_EQ(stats.FilesScanned, 1);
  EXPECT_EQ(stats.FilesAdded, 1);
  EXPECT_GT(stats.Duration.count(), 0);
  EXPECT_EQ(rowCount(), 1);
  // The lock is free again.
  ctx.onEmit = nullptr;
  // The stop released the run lock, so the next scan runs to completion.
  EXPECT_EQ(app.StartScan({dir.file("f3")}, false, false).Message.rfind("Scan complete.", 0), 0u);
}

// Only directories are returned, as full paths in sorted order, so file.mp4 is left out.
// $RECYCLE.BIN is listed because this config excludes nothing.
TEST_F(ScanOperationTest, SubfoldersAreFoldersOnlyAsFullPaths) {
  dir.write("root/b-dir/x", "");
  dir.write("root/a-dir/x", "");
  dir.write("root/$RECYCLE.BIN/x", "");
  dir.write("root/file.mp4", "");
  EXPECT_EQ(app.GetSubfolders(dir.file("root")),
            (std::vector<std::string>{dir.file("root/$RECYCLE.BIN"), dir.file("root/a-dir"),
                                      dir.file("root/b-dir")}));
  // A missing folder and a folder whose listing fails both give an empty list rather than an
  // error.
  EXPECT_TRUE(app.GetSubfolders(dir.file("nope")).empty());
  fs.failListing(dir.file("root"));
  EXPECT_TRUE(app.GetSubfolders(dir.file("root")).empty());
}

// An excluded folder is neither offered in the Scan tab's list nor scanned
// when named directly (it used to be listed, selected by "Select all" and
// indexed).
TEST_F(ScanOperationTest, ExcludedFoldersAreNotOfferedNorScanned) {
  // ".Trash-*" matches ".Trash-1000" as a pattern, and "#recycle" keeps "#Recycle" out, so case is
  // ignored in this match. Dorvane-Quarantine is not offered either, though no pattern names it.
  ASSERT_TRUE(app.SaveConfigText("scan_root: " + dir.path().string() +
                                 "/\nvalid_extensions: ['.mp4']\nmin_file_size: 0\n"
                                 "exclude_folders: ['@eaDir', '.Trash-*', '#recycle']\n"));
  for (const char* f : {"films/a.mp4", "@eaDir/a.mp4", ".Trash-1000/b.mp4", "#Recycle/c.mp4",
                        "Dorvane-Quarantine/d.mp4", "films/@eaDir/e.mp4"}) {
    dir.write(f, "xy");
  }
  EXPECT_EQ(app.GetSubfolders(dir.path().string()), std::vector<std::string>{dir.file("films")});

  // Each excluded folder named directly gets an error naming the matched folder name. Scanning
  // films also leaves out its @eaDir subfolder, so only films/a.mp4 gets a row.
  const auto r = app.StartScan({dir.file("films"), dir.file("@eaDir"), dir.file(".Trash-1000"),
                                dir.file("films/@eaDir")},
                               false, false);
  EXPECT_EQ(r.Errors,
            (std::vector<std::string>{
                dir.file("@eaDir") + ": not scanned, the folder name \"@eaDir\" is excluded "
                                     "(exclude_folders in the Config tab)",
                dir.file(".Trash-1000") + ": not scanned, the folder name \".Trash-1000\" is "
                                          "excluded (exclude_folders in the Config tab)",
                dir.file("films/@eaDir") + ": not scanned, the folder name \"@eaDir\" is "
                                           "excluded (exclude_folders in the Config tab)"}));
  EXPECT_EQ(rowCount(), 1);  // films/a.mp4 only
}

// Names compare without regard to case and with numbers by value, so 2, 9 and 10 come in that
// order, not with "Disc 10" before "Disc 9".
TEST_F(ScanOperationTest, SubfoldersInExplorerOrder) {
  for (const char* d : {"Disc 10", "Disc 9", "disc 2"}) dir.write(std::string("r/") + d + "/x", "");
  EXPECT_EQ(app.GetSubfolders(dir.file("r")),
            (std::vector<std::string>{dir.file("r/disc 2"), dir.file("r/Disc 9"),
                                      dir.file("r/Disc 10")}));
}

// A default ScanResult serialises with Kind "complete", an empty Summary, zero speeds and an empty
// Errors array. Only Message is set here.
TEST(ScanResultJson, KeysAreTheFieldNames) {
  ScanResult r;
  r.Message = "m";
  const nlohmann::json j = r;
  EXPECT_EQ(
      j,
      nlohmann::json::parse(
          R"({"Kind":"complete","Message":"m","Summary":"","FilesPerSecond":0.0,"GBPerSecond":0.0,"Errors":[]})"));
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// Deleting the database while a scan writes to it would throw the scan's work
// away; the deletion waits its turn instead of racing it.
TEST_F(ScanOperationTest, TheDatabaseIsNotDeletedWhileAScanUsesIt) {
  for (const char* f : {"f1/a.mp4", "f2/b.mp4"}) dir.write(f, "xy");
  std::string during;
  // Progress events repeat, so the empty check makes the hook call DeleteAllDBs once, during the
  // second folder's listing, while the scan holds the database.
  ctx.onEmit = [&](const nlohmann::json& args) {
    if (during.empty() && args[3].get<std::string>() == "Folder 2 of 2: listing files...") {
      during = app.DeleteAllDBs().Message;
    }
  };
  const auto r = app.StartScan({dir.file("f1"), dir.file("f2")}, false, false);
  EXPECT_EQ(r.Message.rfind("Scan complete.", 0), 0u) << r.Message;
  // The deletion is refused with this text instead of waiting, and the scan still completes.
  EXPECT_EQ(during,
            "Error deleting database: an operation is using it. Stop it or wait until it has "
            "finished.");
  // Both files' rows survive the refused deletion.
  EXPECT_EQ(rowCount(), 2);
  ctx.onEmit = nullptr;
  // Once the scan has ended, the same call deletes the database.
  EXPECT_EQ(app.DeleteAllDBs().Message, "Database deleted");
}

}  // namespace
}  // namespace dorvane
