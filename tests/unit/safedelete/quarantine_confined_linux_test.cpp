// The quarantine never follows a link and never trusts its records: links
// planted in a folder of a path, at a restore's target and as the quarantine
// folder, records edited to point outside the root, the index and held files
// named by path, and a held file removed behind the program's back.
#include <gtest/gtest.h>

#include <filesystem>

#include "index/database.h"
#include "safedelete/groups_fixture.h"
#include "safedelete/quarantine.h"

namespace dorvane {
namespace {

using testing::content;
using testing::TempDir;
namespace fs = std::filesystem;

class ConfinedQuarantineTest : public testing::GroupsFixture {
 protected:
  std::string held(const std::string& relative) {
    return (dir.path() / "Dorvane-Quarantine" / relative).string();
  }
  std::string root() const { return dir.path().string(); }
  // Moves path into the quarantine (verification off) and answers its entry.
  int64_t quarantined(const std::string& path) {
    const DeleteResult r = app.QuarantineFilesByPaths({path}, rows.path());
    EXPECT_EQ(r.Deleted, std::vector<std::string>{path}) << r.Message;
    const QuarantineListing listed = app.ListQuarantine(rows.path());
    for (const auto& item : listed.Items) {
      if (item.OriginalPath == path) return item.Id;
    }
    ADD_FAILURE() << path << " is not listed";
    return -1;
  }
  void editRecord(int64_t id, const std::string& column, const std::string& value) {
    auto db = OpenExistingDB(rows.path());
    ASSERT_TRUE(db) << db.error();
    auto stmt = db->prepare("UPDATE quarantine SET " + column + " = ? WHERE id = ?");
    ASSERT_TRUE(stmt) << stmt.error();
    ASSERT_TRUE(stmt->bind(1, value));
    ASSERT_TRUE(stmt->bind(2, id));
    const Status ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error();
  }

  TempDir outside;
};

TEST_F(ConfinedQuarantineTest, AMoveNeverGoesThroughALinkedFolder) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const std::string secret = outside.write("secret.txt", "outside");
  const std::string secret2 = outside.write("secret2.txt", "outside too");
  outside.write("sub/x", "");
  fs::create_directory_symlink(outside.path(), dir.path() / "lnk");
  fs::create_directory_symlink(outside.path() / "sub", dir.path() / "lnk2");
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {dir.file("lnk/secret.txt"), dir.file("lnk") + " is a link, which is not followed"},
      {dir.file("lnk2/../secret2.txt"), "holds \"..\""},
  };
  for (const auto& c : cases) {
    const DeleteResult r = app.QuarantineFilesByPaths({c.path}, rows.path());
    EXPECT_TRUE(r.Deleted.empty()) << c.path;
    ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
    EXPECT_NE(r.Problems[0].find(c.why), std::string::npos) << r.Problems[0];
  }
  EXPECT_EQ(TempDir::read(secret), "outside");
  EXPECT_EQ(TempDir::read(secret2), "outside too");
  EXPECT_FALSE(fs::exists(dir.path() / "Dorvane-Quarantine"));
}

TEST_F(ConfinedQuarantineTest, AFolderSwappedForALinkAfterTheSearchIsNotFollowed) {
  scanned("keep.bin", content('a'));
  const std::string inside = scanned("d/x.bin", content('a'));
  search();
  // The same content outside, reached through the swapped folder.
  outside.write("x.bin", content('a'));
  fs::rename(dir.path() / "d", dir.path() / "d-away");
  fs::create_directory_symlink(outside.path(), dir.path() / "d");
  const DeleteResult r = app.QuarantineDBDupeFiles({number(inside)}, rows.path(), {inside});
  EXPECT_TRUE(r.Deleted.empty()) << r.Message;
  EXPECT_EQ(TempDir::read(outside.file("x.bin")), content('a'));
  EXPECT_EQ(app.ListQuarantine(rows.path()).Count, 0);
}

TEST_F(ConfinedQuarantineTest, AQuarantineFolderThatIsALinkIsRefused) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const std::string a = scanned("a.bin", content('a'));
  fs::create_directory_symlink(outside.path(), dir.path() / "Dorvane-Quarantine");
  const DeleteResult r = app.QuarantineFilesByPaths({a}, rows.path());
  EXPECT_TRUE(r.Deleted.empty());
  EXPECT_EQ(r.Problems, std::vector<std::string>{a + ": not moved, the quarantine folder " +
                                                 held("").substr(0, held("").size() - 1) +
                                                 " is a link, not a real folder"});
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(ConfinedQuarantineTest, ARestoreNeverFollowsALinkAtItsTarget) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const std::string a = scanned("a/a.bin", content('a'));
  const int64_t id = quarantined(a);
  fs::remove(dir.path() / "a");
  fs::create_directory_symlink(outside.path(), dir.path() / "a");
  const QuarantineResult back = app.RestoreFromQuarantine({id}, rows.path());
  EXPECT_TRUE(back.Done.empty());
  ASSERT_EQ(back.Problems.size(), 1u) << back.Message;
  EXPECT_NE(back.Problems[0].find(dir.file("a") + " is a link, which is not followed"),
            std::string::npos)
      << back.Problems[0];
  EXPECT_FALSE(fs::exists(outside.path() / "a.bin"));
  EXPECT_EQ(TempDir::read(held("a/a.bin")), content('a'));
  EXPECT_EQ(app.ListQuarantine(rows.path()).Count, 1);
}

TEST_F(ConfinedQuarantineTest, RecordsEditedToPointOutsideAreNotActedOn) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const std::string victim = outside.write("victim.bin", "outside file");
  const struct {
    const char* name;
    const char* column;
    std::string value;
    std::string problem;
  } cases[] = {
      {"original outside", "original_path", outside.file("restored-here.bin"), "its original path "},
      {"original with ..", "original_path", dir.file("x/../../escape.bin"), "its original path "},
      {"original is the index", "original_path", rows.path(), "is the index database"},
      {"held outside", "held_path", victim, "its held path "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = scanned("e" + std::to_string(++n) + ".bin", content('e'));
    const int64_t id = quarantined(a);
    editRecord(id, c.column, c.value);
    for (const QuarantineResult& r : {app.RestoreFromQuarantine({id}, rows.path()),
                                      app.DeleteFromQuarantine({id}, rows.path())}) {
      EXPECT_TRUE(r.Done.empty()) << r.Message;
      ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
      EXPECT_NE(r.Problems[0].find(c.problem), std::string::npos) << r.Problems[0];
    }
    EXPECT_FALSE(fs::exists(outside.file("restored-here.bin")));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.bin"));
    EXPECT_EQ(TempDir::read(victim), "outside file");
    EXPECT_TRUE(fs::exists(rows.path()));
    // Put right, the entry works again.
    editRecord(id, c.column, std::string(c.column) == "held_path" ? held(fs::path(a).filename().string()) : a);
    EXPECT_EQ(app.RestoreFromQuarantine({id}, rows.path()).Done, std::vector<int64_t>{id});
  }
}

TEST_F(ConfinedQuarantineTest, TheIndexAndHeldFilesAreNoTargetsByPath) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const std::string a = scanned("a.bin", content('a'));
  const std::string b = scanned("b.bin", content('b'));
  quarantined(a);
  const std::string index = rows.path();
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {index, index + " is the index database; it is never deleted or moved by path"},
      {index + "-journal", " is the index database (its journal file)"},
      {dir.file("sub/../Dorvane.db"), " is the index database"},
      {held("a.bin"), held("a.bin") + " is in the quarantine folder"},
      {held("").substr(0, held("").size() - 1), " is in the quarantine folder"},
  };
  for (const auto& c : cases) {
    for (const DeleteResult& r : {app.QuarantineFilesByPaths({c.path}, index),
                                  app.DeleteFilesByPaths({c.path}, index)}) {
      EXPECT_TRUE(r.Deleted.empty()) << c.path;
      ASSERT_FALSE(r.Problems.empty()) << r.Message;
      EXPECT_NE(r.Problems[0].find(c.why), std::string::npos) << r.Problems[0];
    }
  }
  // A hard link to the index is the index.
  fs::create_hard_link(index, dir.path() / "alias.db");
  EXPECT_TRUE(app.DeleteFilesByPaths({dir.file("alias.db")}, index).Deleted.empty());
  EXPECT_TRUE(fs::exists(index));
  EXPECT_TRUE(fs::exists(held("a.bin")));
  EXPECT_EQ(app.ListQuarantine(index).Count, 1);
  // An ordinary file still goes.
  EXPECT_EQ(app.DeleteFilesByPaths({b}, index).Deleted, std::vector<std::string>{b});
}

TEST_F(ConfinedQuarantineTest, AHeldFileRemovedBehindTheProgramsBackIsDroppedAndSaidOnce) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const std::string a = scanned("a.bin", content('a'));
  const std::string b = scanned("b.bin", content('b'));
  quarantined(a);
  quarantined(b);
  fs::remove(held("a.bin"));
  const QuarantineListing first = app.ListQuarantine(rows.path());
  ASSERT_EQ(first.Count, 1) << first.Error;
  EXPECT_EQ(first.Items[0].OriginalPath, b);
  EXPECT_EQ(first.TotalSize, static_cast<int64_t>(content('b').size()));
  EXPECT_EQ(first.Notices, std::vector<std::string>{a + " is no longer in the quarantine (its held file " +
                                                    held("a.bin") + " is gone); entry removed"});
  const QuarantineListing second = app.ListQuarantine(rows.path());
  EXPECT_EQ(second.Count, 1);
  EXPECT_TRUE(second.Notices.empty());
}

}  // namespace
}  // namespace dorvane
