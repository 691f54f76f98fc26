// The quarantine where only Linux can show it here: a name that is not UTF-8
// (Windows names are UTF-16), and a process killed at each step of a move.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "safedelete/quarantine_fixture.h"

namespace dorvane {
namespace {

using testing::content;
namespace fs = std::filesystem;

class QuarantinePosixTest : public testing::QuarantineFixture {};

TEST_F(QuarantinePosixTest, MoveListRestoreRoundTripsANameThatIsNotUtf8) {
  roundTrip("sub/\xff\xfe clip.bin");
}

// A child process moves one file and is killed at a step of the move; the
// next look at the quarantine must find the file at exactly one place, and
// the record and the index row must agree with that place.
TEST_F(QuarantinePosixTest, KilledDuringAMoveLosesNothing) {
  for (const char* step : {"recorded", "renamed", "settled"}) {
    SCOPED_TRACE(step);
    const std::string path = scanned(std::string("k-") + step + ".bin", content('k'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto hook = [step](std::string_view at, const std::string&) {
        if (at == step) ::raise(SIGKILL);
      };
      (void)quarantineFilesAndRecords({PlannedDelete(path)}, rows.path(), realFileSystem(), 1,
                                      hook);
      ::_exit(3);  // the hook never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const QuarantineListing listed = app.ListQuarantine(rows.path());
    ASSERT_TRUE(listed.Error.empty()) << listed.Error;
    const bool atOldPlace = fs::exists(path);
    const bool heldNow = fs::exists(held(fs::path(path).filename().string()));
    EXPECT_NE(atOldPlace, heldNow);
    EXPECT_EQ(listed.Count, heldNow ? 1 : 0);
    EXPECT_EQ(rows.has(path), atOldPlace);
    if (heldNow) {
      // Restored, the file is ready for the next step's round.
      EXPECT_EQ(app.RestoreFromQuarantine({listed.Items[0].Id}, rows.path()).Done.size(), 1u);
    }
    EXPECT_TRUE(fs::exists(path));
  }
}

}  // namespace
}  // namespace dorvane
