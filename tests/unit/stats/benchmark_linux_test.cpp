// The speed measurement's sample over a symbolic link (Windows needs a
// privilege to make one): a link is never a file to read.
#include <gtest/gtest.h>

#include <filesystem>

#include "stats/benchmark.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

TEST(CollectBenchFiles, LinksAreLeftOut) {
  testing::TempDir dir;
  const auto real = dir.write("a/1.mp4", "12345");
  std::filesystem::create_directories(dir.path() / "b");
  std::filesystem::create_symlink(real, dir.file("b/link.mp4"));
  Config config = DefaultConfig();
  config.ValidExtensions = {".mp4"};
  config.MinFileSize = 2;
  const auto sample = collectBenchFiles({}, dir.path().string(), config, 1000, {});
  ASSERT_EQ(sample.size(), 1u);
  EXPECT_EQ(sample[0].path, real);
}

}  // namespace
}  // namespace dorvane
