// The configuration file's permission bits, which only POSIX has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/config.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

TEST(SaveConfigMode, ReadableByOthersWritableByTheOwner) {
  testing::TempDir dir;
  const std::string path = dir.file("dorvane.yaml");
  ASSERT_TRUE(SaveConfig(DefaultConfig(), path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace dorvane
