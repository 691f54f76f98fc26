// The quarantine's tests: the groups fixture, where held files lie, and the
// round trip of one file through move, listing and restore.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "safedelete/groups_fixture.h"
#include "safedelete/quarantine.h"

namespace dorvane::testing {

class QuarantineFixture : public GroupsFixture {
 protected:
  std::string held(const std::string& relative) {
    return TempDir::native(dir.path() / "Dorvane-Quarantine" / relative);
  }
  // odd (a name relative to the root) moved, listed and restored, its bytes
  // and index row following it.
  void roundTrip(const std::string& odd) {
    namespace fs = std::filesystem;
    const std::string keep = scanned("keep.bin", content('a'));
    const std::string moved = scanned(odd, content('a'));
    search();

    const DeleteResult r = app.QuarantineDBDupeFiles({number(moved)}, rows.path(), {moved});
    EXPECT_EQ(r.Summary, "1 file moved to quarantine (12.0 KB). Full-hash verified: 1, skipped: 0.");
    EXPECT_EQ(r.Deleted, std::vector<std::string>{moved});
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_EQ(testing::TempDir::read(held(odd)), content('a'));
    EXPECT_FALSE(rows.has(moved));
    EXPECT_TRUE(rows.has(keep));

    const QuarantineListing listed = app.ListQuarantine(rows.path());
    ASSERT_EQ(listed.Count, 1) << listed.Error;
    EXPECT_EQ(listed.TotalSize, 3 * testing::kChunk);
    EXPECT_EQ(listed.Items[0].OriginalPath, moved);
    EXPECT_EQ(listed.Items[0].HeldPath, held(odd));
    EXPECT_FALSE(listed.Items[0].QuarantinedAtStr.empty());

    const QuarantineResult back = app.RestoreFromQuarantine({listed.Items[0].Id}, rows.path());
    EXPECT_EQ(back.Message, "Restored 1 file (12.0 KB).");
    EXPECT_EQ(back.Done, std::vector<int64_t>{listed.Items[0].Id});
    EXPECT_EQ(testing::TempDir::read(moved), content('a'));
    EXPECT_TRUE(rows.has(moved));
    EXPECT_EQ(app.ListQuarantine(rows.path()).Count, 0);
    // The emptied folders go with the last file.
    EXPECT_FALSE(fs::exists(dir.path() / "Dorvane-Quarantine"));
    // Restored with its row as it was: the search finds the pair again.
    search();
    EXPECT_EQ(app.lastDBDupeGroups().size(), 1u);
  }
};

}  // namespace dorvane::testing
