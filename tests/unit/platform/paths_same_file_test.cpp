/*
 * Tests sameFilePath and clean with an explicit path style, so the Windows and POSIX rules both
 * run on either system. sameFilePath cleans both paths before comparing them, ignores letter case
 * in Windows style, and is checked in both argument orders, so it must be symmetric. In these
 * cases an empty path matches neither another empty path nor a dot. The second test checks that
 * cleaning an already cleaned path changes nothing.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace dorvane::paths {
namespace {

// Letter case is ignored only where the file system ignores it.
TEST(Paths, SameFilePathComparesCleanedPathsInTheStylesCaseRule) {
  struct Case {
    const char* a;
    const char* b;
    Style style;
    bool same;
  } cases[] = {
      {"C:\\Media\\a.mp4", "c:/media//A.MP4", Style::Windows, true},
      {"\\\\nas\\share\\x\\..\\a.mp4", "\\\\NAS\\share\\a.mp4", Style::Windows, true},
      {"C:\\Media\\.\\a.mp4\\", "C:\\Media\\a.mp4", Style::Windows, true},
      {"C:\\Media\\a.mp4", "D:\\Media\\a.mp4", Style::Windows, false},
      {"/srv/ÄRCHIV/a.mp4", "/srv/ärchiv/./a.mp4", Style::Posix, false},
      {"/srv/Case.mp4", "/srv/case.mp4", Style::Posix, false},
      {"/srv/Archiv/./a.mp4", "/srv/Archiv/a.mp4", Style::Posix, true},
      {"C:\\ÄRCHIV\\a.mp4", "c:\\ärchiv\\a.mp4", Style::Windows, true},
      {"/srv/a//b/../c.mp4", "/srv/a/c.mp4", Style::Posix, true},
      {"/srv/a.mp4", "/srv/a.mp4.bak", Style::Posix, false},
      {"\\\\nas\\share\\a.mp4", "//NAS/share/a.mp4", Style::Windows, true},
      {"/srv//a/./b.mp4", "/srv/a/b.mp4", Style::Posix, true},
      // On POSIX a backslash is part of a name.
      {"/srv/a\\b.mp4", "/srv/a/b.mp4", Style::Posix, false},
      {"", "", Style::Posix, false},
      {"", "/srv/a.mp4", Style::Posix, false},
      {".", "", Style::Windows, false},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(sameFilePath(tc.a, tc.b, tc.style), tc.same) << tc.a << " vs " << tc.b;
    EXPECT_EQ(sameFilePath(tc.b, tc.a, tc.style), tc.same) << tc.b << " vs " << tc.a;
  }
}

// Cleaning twice gives what cleaning once gave, also where a relative name
// reads like a Windows drive.
TEST(Paths, CleanIsStable) {
  struct Case {
    const char* path;
    Style style;
    const char* clean;
  } cases[] = {
      {"./a:.", Style::Windows, ".\\a:."},
      {"x/../a:b", Style::Windows, ".\\a:b"},
      {"a:b", Style::Windows, "a:b"},
      {"./a:.", Style::Posix, "a:."},
      {"C:\\x\\..\\y", Style::Windows, "C:\\y"},
  };
  // In Windows style a leading ".\" stays in front of "a:." and "a:b", so that the next clean does
  // not read them as drive a:. In POSIX style the colon means nothing and the "./" is dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(clean(c.path, c.style), c.clean) << c.path;
    EXPECT_EQ(clean(clean(c.path, c.style), c.style), c.clean) << c.path;
  }
}

}  // namespace
}  // namespace dorvane::paths
