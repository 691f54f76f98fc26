/*
 * Checks escapeControls on printable, control and malformed byte input. Also checks that logErrorf
 * escapes its formatted text before it reaches the sink set by setLogSink.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace dorvane {
namespace {

TEST(LogEscape, WritesOutEveryControlCharacterAndKeepsPrintableText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain Öl 🎬 \\ \"q\"", "plain Öl 🎬 \\ \"q\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"c1 \xc2\x85 \xc2\x9b nbsp \xc2\xa0", "c1 \\u0085 \\u009b nbsp \xc2\xa0"},
      {"raw \x9b\xff \xe0\x80\x80 \xed\xa0\x80", "raw \\x9b\\xff \\xe0\\x80\\x80 \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeControls(c.in), c.out);
    // A second pass must change nothing. The backslashes written by the first pass are left as
    // they are, just like the backslash in the plain case.
    EXPECT_EQ(escapeControls(c.out), c.out) << "escaping twice";
  }
}

TEST(LogEscape, EntriesReachTheSinkEscaped) {
  std::vector<std::string> seen;
  std::mutex mu;
  setLogSink([&](std::string_view text) {
    std::lock_guard lock(mu);
    seen.emplace_back(text);
  });
  logErrorf("cannot read directory %s: %s", "/srv/\x1b[31mred\x07", "denied");
  // Resetting the sink keeps later logging from calling this lambda after `seen` and `mu` are
  // gone.
  setLogSink(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "cannot read directory /srv/\\x1b[31mred\\x07: denied");
}

}  // namespace
}  // namespace dorvane
