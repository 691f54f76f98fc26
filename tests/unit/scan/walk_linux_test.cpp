// The walk over names only POSIX has here: bytes that are not UTF-8 and a
// newline in a name, and a symbolic link to a folder, which is an entry and
// never a folder to enter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "scan/walk.h"
#include "support/faulty_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

TEST(WalkPosix, OddNamesAndALinkToAFolder) {
  testing::TempDir dir;
  testing::FaultyFs fs;
  std::set<std::string> expected{dir.write("d0/a.mp4", "x"), dir.write("-odd\xFF\nname", "x")};
  ASSERT_EQ(::symlink(dir.file("d0").c_str(), dir.file("link").c_str()), 0);
  expected.insert(dir.file("link"));
  for (int workers : {1, 3}) {
    std::mutex mu;
    std::set<std::string> seen;
    const auto r = parallelWalk({}, dir.path().string(), workers, {},
                                [&](const std::string& path, const WalkEntry&) {
                                  std::lock_guard lock(mu);
                                  seen.insert(path);
                                },
                                fs);
    EXPECT_TRUE(r.status);
    EXPECT_EQ(seen, expected) << workers;
  }
}

}  // namespace
}  // namespace dorvane
