// The desktop methods over the Linux helpers (xdg-open, gio, the file
// manager's D-Bus call), faked: their argument vectors and failure texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/desktop_methods_fixture.h"

namespace dorvane {
namespace {

using testing::DesktopMethods;
using testing::FakeLauncher;

// OpenFile answers the path exactly as given, leading space included, while the launcher receives
// it with "./" in front. Success writes nothing to the window log.
TEST_F(DesktopMethods, OpenFileAnswersThePathAsGiven) {
  EXPECT_EQ(app.OpenFile(" /srv/clip.mp4"), " /srv/clip.mp4");
  EXPECT_EQ(fake.runs, (std::vector<std::vector<std::string>>{{"xdg-open", "./ /srv/clip.mp4"}}));
  EXPECT_TRUE(context.logged.empty());
}

// The queued answer makes the faked helper exit with code 2 and that output. The logged line names
// the helper and its code and drops the output's trailing newline. It goes only to the window log,
// never to the hook.
TEST_F(DesktopMethods, OpenFileFailureGoesStraightToTheWindowLog) {
  fake.answers.push_back(FakeLauncher::exited(2, "xdg-open: file '/srv/x' does not exist\n"));
  EXPECT_EQ(app.OpenFile("/srv/x"), "");
  EXPECT_EQ(context.logged,
            std::vector<std::string>{"OpenFile failed for /srv/x: xdg-open exited with code 2: "
                                     "xdg-open: file '/srv/x' does not exist"});
  EXPECT_TRUE(hookLogged.empty());
}

// With the default fake the call succeeds: an empty answer and nothing logged.
TEST_F(DesktopMethods, ShowInFolderReturnsAndLogsItsFailureThroughTheHook) {
  EXPECT_EQ(app.ShowInFolder("/srv/clip.mp4"), "");
  EXPECT_TRUE(hookLogged.empty());

  // With no helper programs installed, both the file-manager call and the fallback of opening the
  // folder fail.
  fake.installed = {};
  const std::string expected =
      "showing the file in the file manager failed (gdbus was not found), and so did opening "
      "its folder: no program to open files was found (xdg-open or gio)";
  // The page gets plain words, the log the helpers' own.
  EXPECT_EQ(app.ShowInFolder("/srv/clip.mp4"), "The file is no longer there: /srv/clip.mp4");
  const std::string there = dir.write("clip.mp4", "x");
  EXPECT_EQ(app.ShowInFolder(there),
            "No file manager could show the file, and no program opened its folder. The file is "
            "at " + there);
  EXPECT_EQ(hookLogged,
            (std::vector<std::string>{"ShowInFolder failed for /srv/clip.mp4: " + expected,
                                      "ShowInFolder failed for " + there + ": " + expected}));
  EXPECT_TRUE(context.logged.empty());
}

// There is no startup here, so there is no context to log to. Only the empty answer is checked.
TEST(DesktopMethodsBeforeStartup, OpenFileFailureWithoutAWindowIsQuiet) {
  FakeLauncher fake;
  fake.installed = {};
  App app;
  app.setLauncher(fake.launcher());
  EXPECT_EQ(app.OpenFile("/srv/x"), "");
}

}  // namespace
}  // namespace dorvane
