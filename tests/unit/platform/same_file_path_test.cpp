/*
 * Checks sameFilePath on pairs of paths in each style. Separators, dot and dot-dot parts are
 * cleaned away first, and Windows names match in any letter case. A longer name such as a ".part"
 * file does not match, and an empty path matches neither another empty path nor ".".
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace dorvane::paths {
namespace {

TEST(SameFilePath, CleanedAndCaseFolded) {
  struct Case {
    const char* a;
    const char* b;
    Style style;
    bool same;
  } cases[] = {
      {"C:\\Media\\clip.mp4", "c:/media//CLIP.mp4", Style::Windows, true},
      {"C:\\Media\\.\\x\\..\\clip.mp4", "C:\\Media\\clip.mp4", Style::Windows, true},
      {"\\\\nas\\share\\a.mp4", "//NAS/share/a.mp4", Style::Windows, true},
      {"/srv/Ä.mp4", "/srv/ä.mp4", Style::Posix, true},
      {"/srv//a/./b.mp4", "/srv/a/b.mp4", Style::Posix, true},
      {"/srv/a.mp4", "/srv/a.mp4.part", Style::Posix, false},
      // On POSIX a backslash is part of the name.
      {"/srv/a\\b", "/srv/a/b", Style::Posix, false},
      {"", "", Style::Posix, false},
      {"", ".", Style::Posix, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameFilePath(c.a, c.b, c.style), c.same) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace dorvane::paths
