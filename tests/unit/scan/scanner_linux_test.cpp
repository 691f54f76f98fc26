// What only POSIX makes: a scan killed at any moment (fork and SIGKILL), and
// names that are not UTF-8 or hold a line break.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scan/scanner_fixture.h"

namespace dorvane {
namespace {

using testing::ScanFolderTest;

class ScanKillTest : public testing::ScanFolderTest {};

// A kill at any moment of a first scan (whose size and hash indexes are built
// after the rows) leaves an index that passes SQLite's own check, has both
// indexes again once opened, and takes a rescan to the end.
TEST_F(ScanKillTest, KillDuringAFirstScanLeavesASoundIndex) {
  fs.addSyntheticFolder("/synthetic", 45'000, 2048, 1'700'000'000);
  for (const int delayMs : {5, 60, 200, 500}) {
    SCOPED_TRACE(delayMs);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath() + suffix);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)ScanFolder({}, config, "/synthetic", false, nullptr, nullptr, fs);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    auto db = OpenDB(dbPath());
    ASSERT_TRUE(db) << db.error();
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && *check->step());
    EXPECT_EQ(check->textAt(0), "ok");
    auto indexes = db->prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('idx_size', "
        "'idx_hash')");
    ASSERT_TRUE(indexes && *indexes->step());
    EXPECT_EQ(indexes->int64At(0), 2);
    const auto r = scan("/synthetic", false);
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(rows().size(), 45'000u);
  }
}

TEST_F(ScanFolderTest, FiltersAndOddNames) {
  config.ValidExtensions = {};
  config.MinFileSize = 4;
  const auto exact = dir.write("exact.bin", "1234");
  dir.write("short.bin", "123");
  const auto odd = dir.write("-lead \xFF\xFE\nline.bin", "12345");
  // The index and its companions lie in the scanned folder.
  ASSERT_TRUE(scan(dir.path().string(), false).status);
  dir.write("Dorvane.db-journal", "12345678");
  auto r = scan(dir.path().string(), false);
  ASSERT_TRUE(r.status);
  const auto got = rows();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(got.contains(exact));
  EXPECT_TRUE(got.contains(odd));  // the exact bytes, newline and all
  EXPECT_EQ(r.stats.FilesSkipped, 2);
}

}  // namespace
}  // namespace dorvane
