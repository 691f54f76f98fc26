// The desktop's helpers on Linux: the argument vectors handed to xdg-open,
// gio and the file manager's D-Bus call, the real launcher with harmless
// programs, and a dangling link, which exists for no one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "platform/desktop.h"
#include "support/fake_launcher.h"
#include "support/temp_dir.h"

namespace dorvane::platform {
namespace {

using dorvane::testing::FakeLauncher;
using dorvane::testing::TempDir;
using Argv = std::vector<std::string>;

// The expected URI of a relative path is built from this folder.
std::string currentDir() { return std::filesystem::current_path().string(); }

TEST(PathExists, ADanglingLinkDoesNotExist) {
  TempDir dir;
  // The link points to a name that was never created, so following it finds nothing.
  std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
  EXPECT_FALSE(pathExists(dir.file("dangling")));
}

// The path goes to xdg-open as a single argument with no shell, so quotes, $, backquotes,
// semicolons, odd bytes and newlines reach it literally. Only a relative name gets "./" in front,
// so it cannot be read as an option or a URL scheme.
TEST(OpenPath, HandsThePathToXdgOpenAsOneArgument) {
  struct Case {
    std::string path;
    std::string argument;
  } cases[] = {
      {"/srv/My Files/clip 1.mp4", "/srv/My Files/clip 1.mp4"},
      {"/srv/it's \"quoted\" $HOME `x` ; rm.txt", "/srv/it's \"quoted\" $HOME `x` ; rm.txt"},
      {"/srv/-rf", "/srv/-rf"},
      {"/srv/100% \xff\xfe.mp4", "/srv/100% \xff\xfe.mp4"},
      {"/srv/line\nbreak", "/srv/line\nbreak"},
      // Relative names could be read as an option or a URL.
      {"-rf", "./-rf"},
      {"--help", "./--help"},
      {"https:example.mp4", "./https:example.mp4"},
      {"sub/clip.mp4", "./sub/clip.mp4"},
  };
  for (const auto& c : cases) {
    FakeLauncher fake;
    ASSERT_TRUE(openPath(c.path, fake.launcher())) << c.path;
    // Left with its default programs, the fake launcher makes openPath choose xdg-open.
    EXPECT_EQ(fake.runs, (std::vector<Argv>{{"xdg-open", c.argument}})) << c.path;
  }
}

TEST(OpenPath, FallsBackToGioWithoutXdgOpen) {
  FakeLauncher fake;
  fake.installed = {"gio"};
  ASSERT_TRUE(openPath("-clip.mp4", fake.launcher()));
  // gio takes the "open" subcommand, and the relative name still gets "./".
  EXPECT_EQ(fake.runs, (std::vector<Argv>{{"gio", "open", "./-clip.mp4"}}));
}

// From the helper's error output only the first line is kept, and output of nothing but whitespace
// adds no message. An empty path or one with a NUL is refused before anything is run.
TEST(OpenPath, FailureTexts) {
  struct Case {
    const char* name;
    std::set<std::string> installed;
    Result<HelperExit> answer;
    std::string path;
    std::string error;
    bool runs;
  } cases[] = {
      {"nothing installed",
       {},
       HelperExit{},
       "/srv/a.mp4",
       "no program to open files was found (xdg-open or gio)",
       false},
      {"non-zero exit with a message",
       {"xdg-open"},
       FakeLauncher::exited(2, "xdg-open: file '/srv/a.mp4' does not exist\nmore\n"),
       "/srv/a.mp4",
       "xdg-open exited with code 2: xdg-open: file '/srv/a.mp4' does not exist",
       true},
      {"non-zero exit, silent",
       {"gio"},
       FakeLauncher::exited(1, " \n"),
       "/srv/a.mp4",
       "gio exited with code 1",
       true},
      {"killed",
       {"xdg-open"},
       HelperExit{.code = -1, .signal = 9, .errorOutput = ""},
       "/srv/a.mp4",
       "xdg-open was ended by signal 9",
       true},
      {"vanished between lookup and start",
       {"xdg-open"},
       Err("starting xdg-open: No such file or directory"),
       "/srv/a.mp4",
       "starting xdg-open: No such file or directory",
       true},
      // The C interfaces would cut at the NUL and open "/srv/a" instead.
      {"NUL in the path",
       {"xdg-open"},
       HelperExit{},
       std::string("/srv/a\0.mp4", 11),
       "the path contains a NUL character",
       false},
      {"empty path", {"xdg-open"}, HelperExit{}, "", "the path is empty", false},
  };
  for (const auto& c : cases) {
    FakeLauncher fake;
    fake.installed = c.installed;
    // Each case queues one answer for the launcher, and runs tells whether it was ever called.
    fake.answers.push_back(c.answer);
    const Status st = openPath(c.path, fake.launcher());
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error(), c.error) << c.name;
    EXPECT_EQ(fake.runs.empty(), !c.runs) << c.name;
  }
}

// The expected gdbus call to the file manager's ShowItems, with a five-second timeout, an array
// holding one URI and an empty second string.
Argv showItems(const std::string& uri) {
  return {"gdbus",
          "call",
          "--session",
          "--dest",
          "org.freedesktop.FileManager1",
          "--object-path",
          "/org/freedesktop/FileManager1",
          "--timeout",
          "5",
          "--method",
          "org.freedesktop.FileManager1.ShowItems",
          "['" + uri + "']",
          "''"};
}

// Only letters, digits, "/" and "-_.~" stay as they are. Every other byte becomes %XX in upper
// case, so a space becomes %20 and the byte 0xFF becomes %FF. A relative path is resolved against
// the current folder.
TEST(RevealPath, AsksTheFileManagerWithAnEncodedUri) {
  struct Case {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/srv/My Files/clip.mp4", "file:///srv/My%20Files/clip.mp4"},
      // Quotes and backslashes would end or escape the GVariant string.
      {"/srv/it's \"q\" \\ x.mp4", "file:///srv/it%27s%20%22q%22%20%5C%20x.mp4"},
      {"/srv/100%.mp4", "file:///srv/100%25.mp4"},
      {"/srv/-v/--help", "file:///srv/-v/--help"},
      {"/srv/\xff\xfe.raw", "file:///srv/%FF%FE.raw"},
      {"/srv/Caf\xc3\xa9 #1?.jpg", "file:///srv/Caf%C3%A9%20%231%3F.jpg"},
      {"/srv/a,b;c[d]{e}+f=g&h@i", "file:///srv/a%2Cb%3Bc%5Bd%5D%7Be%7D%2Bf%3Dg%26h%40i"},
      {"/srv/keep-_.~", "file:///srv/keep-_.~"},
      {"/srv/line\nbreak\ttab", "file:///srv/line%0Abreak%09tab"},
      {"-v.mp4", fileUri(currentDir()) + "/-v.mp4"},
  };
  for (const auto& c : cases) {
    FakeLauncher fake;
    ASSERT_TRUE(revealPath(c.path, fake.launcher())) << c.path;
    EXPECT_EQ(fake.runs, (std::vector<Argv>{showItems(c.uri)})) << c.path;
  }
}

// When gdbus is missing or ShowItems fails, the parent folder is opened instead. The parent of
// "/clip.mp4" is "/", and a trailing slash is dropped before the parent is taken, so
// "/srv/photos/" gives "/srv".
TEST(RevealPath, OpensTheContainingFolderWhenTheFileManagerCannotBeAsked) {
  const HelperExit noFileManager = FakeLauncher::exited(
      1, "Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: not provided\n");
  struct Case {
    const char* name;
    std::set<std::string> installed;
    std::string path;
    std::vector<Argv> runs;
  } cases[] = {
      {"no gdbus", {"xdg-open"}, "/srv/My Files/clip.mp4", {{"xdg-open", "/srv/My Files"}}},
      {"ShowItems fails",
       {"xdg-open", "gdbus"},
       "/srv/My Files/clip.mp4",
       {showItems("file:///srv/My%20Files/clip.mp4"), {"xdg-open", "/srv/My Files"}}},
      {"file at the root", {"xdg-open"}, "/clip.mp4", {{"xdg-open", "/"}}},
      {"folder with a trailing slash", {"gio"}, "/srv/photos/", {{"gio", "open", "/srv"}}},
  };
  for (const auto& c : cases) {
    FakeLauncher fake;
    fake.installed = c.installed;
    // Only when gdbus is present is its call answered with a ServiceUnknown failure, which
    // triggers the fallback.
    if (c.installed.contains("gdbus")) fake.answers.push_back(noFileManager);
    const Status st = revealPath(c.path, fake.launcher());
    EXPECT_TRUE(st) << c.name << ": " << (st ? "" : st.error());
    EXPECT_EQ(fake.runs, c.runs) << c.name;
  }
}

TEST(RevealPath, FailureTexts) {
  {
    FakeLauncher fake;
    fake.answers.push_back(FakeLauncher::exited(
        1, "Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: not provided\n"));
    fake.answers.push_back(FakeLauncher::exited(4, "xdg-open: no method available\n"));
    const Status st = revealPath("/srv/a.mp4", fake.launcher());
    ASSERT_FALSE(st);
    // Both failures are reported: the file manager's reason in parentheses, then the folder
    // opener's reason.
    EXPECT_EQ(st.error(),
              "showing the file in the file manager failed (gdbus exited with code 1: Error: "
              "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: not provided), and so did "
              "opening its folder: xdg-open exited with code 4: xdg-open: no method available");
  }
  {
    FakeLauncher fake;
    // An empty set of installed programs means that neither gdbus nor any opener is found.
    fake.installed = {};
    const Status st = revealPath("/srv/a.mp4", fake.launcher());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(),
              "showing the file in the file manager failed (gdbus was not found), and so did "
              "opening its folder: no program to open files was found (xdg-open or gio)");
  }
  {
    FakeLauncher fake;
    const Status st = revealPath(std::string("/srv/a\0b", 8), fake.launcher());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "the path contains a NUL character");
    EXPECT_TRUE(fake.runs.empty());
  }
}

// The real launcher, with harmless programs that need no desktop.
TEST(SystemLauncher, ReportsExitCodesAndTheErrorStream) {
  // The argument is how long the launcher waits for a helper to end.
  const Launcher real = systemLauncher(std::chrono::seconds(20));
  auto ok = real.run({"true"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->code, 0);

  auto failed = real.run({"ls", "/nonexistent-dorvane-test-path"});
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->code, 2);
  EXPECT_NE(failed->errorOutput.find("/nonexistent-dorvane-test-path"), std::string::npos)
      << failed->errorOutput;

  // A program that cannot be started is an error of the call, not an exit code.
  auto missing = real.run({"no-such-program-dorvane"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "starting no-such-program-dorvane: No such file or directory");
}

TEST(SystemLauncher, AChattyHelperNeitherBlocksNorGrowsTheCapture) {
  // Far more than a pipe holds: a helper writing into a pipe nobody drains
  // would block forever.
  Argv argv = {"ls"};
  // 2000 missing paths make ls write far more to its error stream than a pipe holds. The capture
  // keeps only the start, up to 4096 bytes.
  for (int i = 0; i < 2000; ++i) argv.push_back("/nonexistent-dorvane-" + std::to_string(i));
  auto out = systemLauncher(std::chrono::seconds(20)).run(argv);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->code, 2);
  EXPECT_GT(out->errorOutput.size(), 1000u);
  EXPECT_LE(out->errorOutput.size(), 4096u);
  EXPECT_EQ(out->errorOutput.rfind("ls: ", 0), 0u) << out->errorOutput.substr(0, 80);
}

TEST(SystemLauncher, AHelperStillRunningAfterTheWaitCountsAsStarted) {
  const auto start = std::chrono::steady_clock::now();
  // With a wait of 200 ms, the still-running sleep is reported as exit code 0 well before its 3
  // seconds are over.
  auto out = systemLauncher(std::chrono::milliseconds(200)).run({"sleep", "3"});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->code, 0);
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace dorvane::platform
