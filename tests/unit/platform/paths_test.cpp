/*
 * Tests the string helpers in paths with an explicit Style, so the Windows and POSIX rules both
 * run on either system. Each test walks a table of input, style and expected result. The tables
 * cover drive letters, UNC shares, the POSIX root, mixed separators and backslashes inside POSIX
 * names.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace dorvane::paths {
namespace {

TEST(Paths, ConfigFileBesideExecutable) {
  struct Case {
    const char* exe;
    Style style;
    const char* yaml;
  } cases[] = {
      {"C:\\Tools\\scanner.exe", Style::Windows, "C:\\Tools\\scanner.yaml"},
      {"D:\\Apps\\tool.portable.exe", Style::Windows, "D:\\Apps\\tool.portable.yaml"},
      {"/usr/local/bin/dorvane", Style::Posix, "/usr/local/bin/dorvane.yaml"},
      {"/opt/my.apps/dorvane", Style::Posix, "/opt/my.apps/dorvane.yaml"},
      {"/opt/dorvane.bin", Style::Posix, "/opt/dorvane.yaml"},
  };
  // Only the extension of the last element is replaced: the dot in "my.apps" stays, "dorvane.bin"
  // loses ".bin", and "tool.portable.exe" keeps ".portable".
  for (const auto& tc : cases) {
    EXPECT_EQ(siblingWithExtension(tc.exe, ".yaml", tc.style), tc.yaml) << tc.exe;
  }
}

TEST(Paths, TrailingSeparatorAndJoin) {
  // An empty path stays empty rather than becoming a root. A bare drive "E:" gains a backslash,
  // and a path that already ends in either separator is left as it is.
  EXPECT_EQ(withTrailingSeparator("", Style::Posix), "");
  EXPECT_EQ(withTrailingSeparator("/srv", Style::Posix), "/srv/");
  EXPECT_EQ(withTrailingSeparator("E:", Style::Windows), "E:\\");
  EXPECT_EQ(withTrailingSeparator("\\\\nas\\media", Style::Windows), "\\\\nas\\media\\");
  EXPECT_EQ(withTrailingSeparator("C:/x/", Style::Windows), "C:/x/");
  // join adds a separator only when the folder does not already end in one.
  EXPECT_EQ(join("/srv/", "a.db", Style::Posix), "/srv/a.db");
  EXPECT_EQ(join("/srv", "a.db", Style::Posix), "/srv/a.db");
  EXPECT_EQ(join("C:\\x\\", "a.db", Style::Windows), "C:\\x\\a.db");
  // On POSIX a backslash is part of a name, not a separator.
  EXPECT_EQ(join("/srv/a\\", "b", Style::Posix), "/srv/a\\/b");
}

// A scan root typed with either separator is kept in one form, so paths joined
// to it later carry one kind of separator.
TEST(Paths, FolderForm) {
  struct Case {
    const char* typed;
    Style style;
    const char* kept;
  } cases[] = {
      {"", Style::Windows, ""},
      {"Z:/TMP/x", Style::Windows, "Z:\\TMP\\x\\"},
      {"Z:\\TMP\\x\\", Style::Windows, "Z:\\TMP\\x\\"},
      {"Z:/TMP//x/./", Style::Windows, "Z:\\TMP\\x\\"},
      {"E:", Style::Windows, "E:\\"},
      {"//nas/media", Style::Windows, "\\\\nas\\media\\"},
      {"/srv/nas", Style::Posix, "/srv/nas/"},
      {"/srv//nas/", Style::Posix, "/srv/nas/"},
      {"/", Style::Posix, "/"},
  };
  // folderForm cleans the path, uses backslashes in Windows style and ends it with exactly one
  // separator. An empty input stays empty, and the POSIX root stays a single slash.
  for (const auto& tc : cases) EXPECT_EQ(folderForm(tc.typed, tc.style), tc.kept) << tc.typed;
}

TEST(Paths, ParentAndBaseName) {
  struct Case {
    const char* path;
    Style style;
    const char* parent;
    const char* base;
  } cases[] = {
      {"/srv/media/a.mp4", Style::Posix, "/srv/media", "a.mp4"},
      {"/srv//media//", Style::Posix, "/srv", "media"},
      {"/a.mp4", Style::Posix, "/", "a.mp4"},
      {"/", Style::Posix, "/", ""},
      {"a.mp4", Style::Posix, ".", "a.mp4"},
      {"dir/a.mp4", Style::Posix, "dir", "a.mp4"},
      // On POSIX a backslash is part of the name.
      {"/srv/a\\b.mp4", Style::Posix, "/srv", "a\\b.mp4"},
      {"C:\\root\\.dorvane-quarantine\\x.mp4", Style::Windows, "C:\\root\\.dorvane-quarantine",
       "x.mp4"},
      {"C:/TMP/x/a.mp4", Style::Windows, "C:/TMP/x", "a.mp4"},
      {"C:\\root/sub\\a.mp4", Style::Windows, "C:\\root/sub", "a.mp4"},
      {"C:\\a.mp4", Style::Windows, "C:\\", "a.mp4"},
      {"C:\\", Style::Windows, "C:\\", ""},
      {"C:a.mp4", Style::Windows, "C:", "a.mp4"},
      {"\\\\nas\\media\\a.mp4", Style::Windows, "\\\\nas\\media\\", "a.mp4"},
      {"\\\\nas\\media", Style::Windows, "\\\\nas\\media", ""},
      {"sub\\a.mp4", Style::Windows, "sub", "a.mp4"},
  };
  // The parent of a root is that root, and its base name is empty. A bare relative name has parent
  // "." in POSIX style, and "C:a.mp4" has parent "C:". A UNC share counts as a root, so
  // "\\nas\\media" has an empty base name. In Windows style the parent keeps its separators as
  // typed.
  for (const auto& tc : cases) {
    EXPECT_EQ(parent(tc.path, tc.style), tc.parent) << tc.path;
    EXPECT_EQ(baseName(tc.path, tc.style), tc.base) << tc.path;
  }
}

}  // namespace
}  // namespace dorvane::paths
