/*
 * Checks the logging functions end to end: a file destination, the global level filter, escaping
 * of control characters and the separate sink callback, then parsing of level names. The first
 * test changes process-wide state in a fixed order: install the sink, open the file, log at two
 * levels, close the destinations and clear the sink. Only after that does it read the file back.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

// The file destination: levels filter, control characters stay escaped, and
// the shell's sink sees errors only.
TEST(Logging, FileKeepsLevelsAndEscapes) {
  testing::TempDir dir;
  const std::string path = dir.file("dorvane.log");
  std::vector<std::string> shell;
  // The lambda holds `shell` by reference, so the sink must be cleared at the end of the test,
  // before `shell` goes out of scope.
  setLogSink([&shell](std::string_view text) { shell.emplace_back(text); });
  ASSERT_TRUE(logToFile(path));
  setLogLevel(LogLevel::Warning);
  logInfo("below the level");
  // Holds an ESC sequence and a newline. The file must keep both as backslash escapes (checked
  // below), so neither can clear a terminal nor forge a separate log line.
  logWarning("a name with \x1b[2J and\nan injected line");
  logError("cannot read \x07" "bell.mp4");
  setLogLevel(LogLevel::Info);
  logInfo("at the level again");
  closeLogDestinations();
  // Later tests must not log into this test's vector.
  setLogSink(nullptr);

  const auto text = platform::readFile(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("below the level"), std::string::npos);
  EXPECT_NE(text->find("a name with \\x1b[2J and\\nan injected line"), std::string::npos) << *text;
  EXPECT_NE(text->find("[error] cannot read \\x07bell.mp4"), std::string::npos) << *text;
  EXPECT_NE(text->find("[info] at the level again"), std::string::npos) << *text;
  // No raw ESC byte may reach the file anywhere, whatever the level.
  EXPECT_EQ(text->find('\x1b'), std::string::npos);
  // The sink gets the error message alone, escaped like the file text but without the "[error] "
  // prefix that the file line carries; warnings never reach it.
  EXPECT_EQ(shell, std::vector<std::string>{"cannot read \\x07bell.mp4"});
}

TEST(Logging, LevelNames) {
  LogLevel level = LogLevel::Info;
  for (const auto& [name, want] : std::vector<std::pair<std::string, LogLevel>>{
           {"debug", LogLevel::Debug}, {"warning", LogLevel::Warning}, {"off", LogLevel::Off}}) {
    EXPECT_TRUE(parseLogLevel(name, level));
    EXPECT_EQ(level, want);
  }
  EXPECT_FALSE(parseLogLevel("verbose", level));
  // An empty name is refused, the same as an unknown one.
  EXPECT_FALSE(parseLogLevel("", level));
}

}  // namespace
}  // namespace dorvane
