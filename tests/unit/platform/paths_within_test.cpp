// Lexical cleaning and containment in both path styles.
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace dorvane::paths {
namespace {

TEST(PathsClean, BothStyles) {
  struct Case {
    const char* in;
    Style style;
    const char* out;
  } cases[] = {
      {"C:/Data//x\\.\\y\\..\\z\\", Style::Windows, "C:\\Data\\x\\z"},
      {"C:\\", Style::Windows, "C:\\"},
      {"C:\\..\\a", Style::Windows, "C:\\a"},
      {"\\\\nas\\media\\a\\..", Style::Windows, "\\\\nas\\media\\"},
      {"a\\..\\..\\b", Style::Windows, "..\\b"},
      {"", Style::Windows, "."},
      {"/srv//media/./a/../b/", Style::Posix, "/srv/media/b"},
      {"/..", Style::Posix, "/"},
      {"a\\b/../c", Style::Posix, "c"},  // a backslash is part of a name
  };
  // clean turns separators into the style's own, drops dot parts, resolves dot-dot lexically and
  // removes a trailing separator except on a root. A dot-dot above a root stays at the root, a
  // dot-dot above a relative start is kept, and an empty path becomes ".".
  for (const auto& tc : cases) EXPECT_EQ(clean(tc.in, tc.style), tc.out) << tc.in;
}

TEST(PathsWithin, WindowsIgnoresLetterCasePosixDoesNot) {
  struct Case {
    const char* path;
    const char* folder;
    Style style;
    bool within;
  } cases[] = {
      {"C:\\Data\\x.txt", "C:\\Database", Style::Windows, false},
      {"C:\\Data\\x.txt", "C:\\Data", Style::Windows, true},
      {"C:\\Data", "C:\\Data", Style::Windows, true},
      {"D:\\Media\\a.mp4", "d:\\media", Style::Windows, true},
      {"D:\\Media\\a.mp4", "d:/media/", Style::Windows, true},
      {"D:\\Media\\a.mp4", "C:\\Media", Style::Windows, false},
      {"Media\\a.mp4", "C:\\Media", Style::Windows, false},
      {"\\\\NAS\\Share\\x\\y", "\\\\nas\\share\\x", Style::Windows, true},
      {"C:\\Data\\..\\Other\\x", "C:\\Data", Style::Windows, false},
      {"C:\\x", "C:\\", Style::Windows, true},
      {"/srv/Media/a.mp4", "/srv/media", Style::Posix, false},
      {"/srv/media/a.mp4", "/srv/media/", Style::Posix, true},
      {"/srv/media", "/srv/media", Style::Posix, true},
      {"/srv/mediathek/a", "/srv/media", Style::Posix, false},
      {"/srv/media/../etc/passwd", "/srv/media", Style::Posix, false},
      {"/anything", "/", Style::Posix, true},
      {"srv/media/a", "/srv/media", Style::Posix, false},
      {"../x", ".", Style::Posix, false},
      {"a/b", "a", Style::Posix, true},
  };
  // within compares whole path elements after cleaning, so Database is not inside Data and
  // mediathek is not inside media. A dot-dot that leaves the folder counts as outside, a folder
  // contains itself, and in these cases a relative path is not within an absolute folder.
  for (const auto& tc : cases) {
    EXPECT_EQ(within(tc.path, tc.folder, tc.style), tc.within) << tc.path << " in " << tc.folder;
  }
}

TEST(PathsExtension, LastElementOnly) {
  // Only the extension of the last element counts, with its letter case kept; ".hidden" counts as
  // its own extension.
  EXPECT_EQ(extension("/a.b/c", Style::Posix), "");
  EXPECT_EQ(extension("/a/c.tar.MP4", Style::Posix), ".MP4");
  EXPECT_EQ(extension("C:\\a.b\\c", Style::Windows), "");
  EXPECT_EQ(extension("/a/.hidden", Style::Posix), ".hidden");
}

}  // namespace
}  // namespace dorvane::paths
