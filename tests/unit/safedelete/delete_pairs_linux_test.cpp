// A compared file that is its own reference reached through a second mount of
// the indexed folder (a bind mount, where the test may mount).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "safedelete/pairs_fixture.h"

namespace dorvane {
namespace {

using testing::content;
namespace fs = std::filesystem;

class DeletePairsMountTest : public testing::PairsFixture {};

TEST_F(DeletePairsMountTest, AReferenceReachedThroughASecondMount) {
  const auto ref = indexed("clip.mp4", content('x'));
  fs::create_directory(dir.path() / "mirror");
  if (::mount(dir.file("archive").c_str(), dir.file("mirror").c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
    GTEST_SKIP() << "no bind mount here; the hard-link case stands for it";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.file("mirror")};
  compare("mirror");
  const auto alias = dir.file("mirror/clip.mp4");
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "verify " << verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    const auto r = remove({pair(alias, ref)});
    EXPECT_EQ(r.Problems,
              std::vector<std::string>{alias + ": candidate and reference are the same file"});
    EXPECT_TRUE(r.Deleted.empty());
    EXPECT_TRUE(fs::exists(ref));
  }
}

}  // namespace
}  // namespace dorvane
