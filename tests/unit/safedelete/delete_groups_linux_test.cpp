// The last copy of a group reached under a second name that only Linux makes
// here: the folder mounted a second time (a bind mount, where the test may mount).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "safedelete/groups_fixture.h"

namespace dorvane {
namespace {

using testing::content;
using testing::kChunk;
namespace fs = std::filesystem;

class DeleteGroupsMountTest : public testing::GroupsFixture {};

TEST_F(DeleteGroupsMountTest, AKeptCopyReachedThroughASecondMount) {
  const auto real = scanned("real/clip.mp4", content('x'));
  fs::create_directory(dir.path() / "mounted");
  if (::mount(dir.file("real").c_str(), dir.file("mounted").c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    GTEST_SKIP() << "no bind mount here; the hard-link case stands for it";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.file("mounted")};
  const auto alias = dir.file("mounted/clip.mp4");
  rows.addScanned(alias, 3 * kChunk, kChunk);
  search();
  ASSERT_EQ(app.lastDBDupeGroups().size(), 1u);

  for (const bool verify : {true, false}) {
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    SCOPED_TRACE(::testing::Message() << "verify " << verify);
    const auto r = app.DeleteDBDupeFiles({number(alias)}, rows.path());
    ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
    EXPECT_TRUE(r.Deleted.empty());
    EXPECT_TRUE(fs::exists(real));
    if (verify) {
      EXPECT_TRUE(r.Problems[0].starts_with(alias + ": ")) << r.Problems[0];
      EXPECT_TRUE(r.Problems[0].ends_with("the same file") ||
                  r.Problems[0].ends_with("also selected for deletion"))
          << r.Problems[0];
    } else {
      EXPECT_EQ(r.Problems[0], alias + ": no remaining copy of group #1 found on disk");
    }
  }
}

}  // namespace
}  // namespace dorvane
