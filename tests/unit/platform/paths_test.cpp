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
  for (const auto& tc : cases) {
    EXPECT_EQ(siblingWithExtension(tc.exe, ".yaml", tc.style), tc.yaml) << tc.exe;
  }
}

TEST(Paths, TrailingSeparatorAndJoin) {
  EXPECT_EQ(withTrailingSeparator("", Style::Posix), "");
  EXPECT_EQ(withTrailingSeparator("/srv", Style::Posix), "/srv/");
  EXPECT_EQ(withTrailingSeparator("E:", Style::Windows), "E:\\");
  EXPECT_EQ(withTrailingSeparator("\\\\nas\\media", Style::Windows), "\\\\nas\\media\\");
  EXPECT_EQ(withTrailingSeparator("C:/x/", Style::Windows), "C:/x/");
  EXPECT_EQ(join("/srv/", "a.db", Style::Posix), "/srv/a.db");
  EXPECT_EQ(join("/srv", "a.db", Style::Posix), "/srv/a.db");
  EXPECT_EQ(join("C:\\x\\", "a.db", Style::Windows), "C:\\x\\a.db");
  // On POSIX a backslash is part of a name, not a separator.
  EXPECT_EQ(join("/srv/a\\", "b", Style::Posix), "/srv/a\\/b");
}

}  // namespace
}  // namespace dorvane::paths
