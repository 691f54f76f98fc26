// A scan killed at any moment: fork and SIGKILL, so POSIX only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scan/scanner_fixture.h"

namespace dorvane {
namespace {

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

}  // namespace
}  // namespace dorvane
