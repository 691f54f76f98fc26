// A symbolic link in place of a copy (Windows needs a privilege to make one).
#include <gtest/gtest.h>

#include <filesystem>

#include "safedelete/groups_fixture.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

using testing::content;
using testing::kChunk;
namespace fs = std::filesystem;

class LastCopyLinkTest : public testing::GroupsFixture {};

// A link to a file is no copy of it. An index of an older version may hold a
// row for one; it still never counts as the copy that remains.
TEST_F(LastCopyLinkTest, ALinkNeverCountsAsTheRemainingCopy) {
  const auto s = scanned("S.mp4", content('s'));
  const auto t = dir.file("T.mp4");
  fs::create_symlink(s, t);
  rows.add(t, static_cast<int64_t>(content('s').size()), *calcHash(s, kChunk));
  search();
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    const DeleteResult r = app.DeleteDBDupeFiles({number(s)}, rows.path());
    EXPECT_TRUE(r.Deleted.empty()) << r.Message;
    EXPECT_TRUE(fs::exists(s));
  }
}

}  // namespace
}  // namespace dorvane
