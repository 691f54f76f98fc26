/*
 * Checks two platform helpers with literal cases. getCreationTime turns an optional birth time in
 * nanoseconds into whole seconds, and gives 0 when there is none. pathExists is true only for an
 * existing file or folder.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"

namespace dorvane::platform {
namespace {

using dorvane::testing::TempDir;

// Rounding goes toward minus infinity, not toward zero: -1,500,000,000 ns is -1.5 s and gives -2,
// and even -1 ns gives -1.
TEST(GetCreationTime, WholeSecondsRoundedDown) {
  struct Case {
    std::optional<int64_t> birthNs;
    int64_t seconds;
  } cases[] = {
      {std::nullopt, 0},
      {0, 0},
      {1'704'067'200'900'000'000, 1'704'067'200},  // 2024-01-01 00:00:00.9 UTC
      {1'704'067'200'000'000'000, 1'704'067'200},
      {999'999'999, 0},
      {-1, -1},  // 1969-12-31 23:59:59.999999999
      {-1'000'000'000, -1},
      {-1'500'000'000, -2},
      {-86'400'000'000'001, -86'401},
  };
  for (const auto& c : cases) {
    FileInfo info;
    info.birthTimeNs = c.birthNs;
    EXPECT_EQ(getCreationTime(info), c.seconds) << (c.birthNs ? *c.birthNs : -999);
  }
}

TEST(PathExists, FilesFoldersAndEverythingElse) {
  TempDir dir;
  const std::string file = dir.write("a file.txt", "x");
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {dir.path().string(), true},
      {file, true},
      {dir.file("missing"), false},
      {dir.file("a file.txt/below"), false},
      {"", false},
      // Cut at the NUL it would name the existing folder.
      {dir.path().string() + std::string("\0x", 2), false},
  };
  // A path below a regular file, an empty path and a path with a NUL all count as absent.
  for (const auto& c : cases) EXPECT_EQ(pathExists(c.path), c.exists) << c.path;
}

}  // namespace
}  // namespace dorvane::platform
