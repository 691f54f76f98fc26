// The quarantine on real files: moves with the deletion's checks, records,
// restore and delete, names that are not UTF-8, refusals (last copy, another
// volume, outside the root, a file standing at the old place again), the scan
// leaving the folder alone, and a process killed in the middle of a move.
#include "safedelete/quarantine.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>

#include "index/quarantine_records.h"
#include "safedelete/quarantine_fixture.h"
#include "support/faulty_fs.h"

namespace dorvane {
namespace {

using testing::content;
namespace fs = std::filesystem;

class QuarantineTest : public testing::QuarantineFixture {};

TEST_F(QuarantineTest, MoveListRestoreRoundTrip) { roundTrip("sub/odd clip.bin"); }

TEST_F(QuarantineTest, RestoreNeverOverwritesAndDeleteEmpties) {
  scanned("keep.bin", content('a'));
  const std::string one = scanned("one.bin", content('a'));
  const std::string two = scanned("two.bin", content('a'));
  search();
  const DeleteResult r =
      app.QuarantineDBDupeFiles({number(one), number(two)}, rows.path(), {one, two});
  ASSERT_EQ(r.Deleted.size(), 2u) << r.Message;
  const QuarantineListing listed = app.ListQuarantine(rows.path());
  ASSERT_EQ(listed.Count, 2);

  testing::rewrite(one, "a new file in the old place");
  std::vector<int64_t> ids;
  for (const auto& item : listed.Items) ids.push_back(item.Id);
  const QuarantineResult back = app.RestoreFromQuarantine(ids, rows.path());
  EXPECT_EQ(back.Problems, std::vector<std::string>{one + " exists again; not restored"});
  EXPECT_EQ(back.Done.size(), 1u);
  EXPECT_EQ(testing::TempDir::read(one), "a new file in the old place");
  EXPECT_EQ(testing::TempDir::read(two), content('a'));
  EXPECT_TRUE(fs::exists(held("one.bin")));

  const QuarantineResult emptied = app.DeleteFromQuarantine(ids, rows.path());
  EXPECT_EQ(emptied.Summary, "Deleted 1 file from the quarantine (12.0 KB).");
  EXPECT_EQ(emptied.Problems, std::vector<std::string>{fmt::format("entry {} is not in the quarantine", back.Done[0])});
  EXPECT_FALSE(fs::exists(held("one.bin")));
  EXPECT_EQ(app.ListQuarantine(rows.path()).Count, 0);
}

TEST_F(QuarantineTest, Refusals) {
  const std::string a1 = scanned("a1.bin", content('a'));
  const std::string a2 = scanned("a2.bin", content('a'));
  const std::string b1 = scanned("b1.bin", content('b'));
  const std::string b2 = scanned("b2.bin", content('b'));
  search();
  testing::FaultyFs faulty;
  faulty.crossDevice(b1);
  app.setFileSystem(faulty);

  testing::TempDir elsewhere;
  const std::string outside = elsewhere.write("x.bin", content('a'));
  struct Case {
    const char* name;
    std::function<DeleteResult()> call;
    std::string problem;
  } cases[] = {
      {"last copy", [&] { return app.QuarantineDBDupeFiles({number(a1), number(a2)}, rows.path(), {a1, a2}); },
       a1 + ": refusing to delete the last copy in group #"},
      {"another volume", [&] { return app.QuarantineDBDupeFiles({number(b1)}, rows.path(), {b1}); },
       b1 + " is on another volume than the quarantine; not moved"},
      {"outside the root", [&] { return app.QuarantineFilesByPaths({outside}, rows.path()); },
       outside},
      {"no index", [&] { return app.QuarantineFilesByPaths({a1}, dir.file("missing.db")); },
       "Deletion refused: database not found: " + dir.file("missing.db")},
  };
  for (const Case& c : cases) {
    const DeleteResult r = c.call();
    EXPECT_TRUE(r.Deleted.empty()) << c.name;
    EXPECT_NE(r.Message.find(c.problem), std::string::npos) << c.name << ": " << r.Message;
  }
  for (const auto& p : {a1, a2, b1, b2, outside}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(app.ListQuarantine(rows.path()).Count, 0);
  EXPECT_FALSE(fs::exists(held("b1.bin")));
}

TEST_F(QuarantineTest, OutsideTheRootWithoutVerification) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  testing::TempDir elsewhere;
  const std::string outside = elsewhere.write("x.bin", content('a'));
  const DeleteResult r = app.QuarantineFilesByPaths({outside}, rows.path());
  EXPECT_EQ(r.Problems, std::vector<std::string>{outside + " is outside the scan root " +
                                                 dir.path().string() + "; not moved"});
  EXPECT_TRUE(fs::exists(outside));

  // A whole import folder outside the root: one line with the count, not one
  // line per file that repeats the same reason.
  std::vector<std::string> many;
  for (const char* name : {"p1.bin", "p2.bin", "p3.bin", "p4.bin", "p5.bin"}) {
    many.push_back(elsewhere.write(name, content('p')));
  }
  const DeleteResult folded = app.QuarantineFilesByPaths(many, rows.path());
  EXPECT_EQ(folded.Problems,
            std::vector<std::string>{"5 files are outside the scan root " + dir.path().string() +
                                     "; not moved: " + many[0] + ", " + many[1] + ", " + many[2] +
                                     " and 2 more"});
  EXPECT_TRUE(folded.Deleted.empty());
  EXPECT_NE(folded.Summary.find("Skipped: 5."), std::string::npos) << folded.Summary;
}

TEST_F(QuarantineTest, TheScanAndTheComparisonLeaveTheQuarantineAlone) {
  // A copy of free.bin: walked, it would pair with free.bin's row.
  dir.write("Dorvane-Quarantine/held.bin", content('f'));
  dir.write("free.bin", content('f'));
  ASSERT_TRUE(app.SaveConfigText("scan_root: " + dir.path().string() +
                                 "\nvalid_extensions: []\nmin_file_size: 0\n"));
  app.StartScan({dir.path().string()}, false, false);
  EXPECT_TRUE(rows.has(dir.file("free.bin")));
  EXPECT_FALSE(rows.has(held("held.bin")));
  const CompareResult cmp = app.StartCompare(rows.path(), dir.path().string(), true);
  for (const auto& f : cmp.UniqueFiles) {
    EXPECT_EQ(f.FilePath.find("Dorvane-Quarantine"), std::string::npos) << f.FilePath;
  }
  for (const auto& d : cmp.Duplicates) {
    EXPECT_EQ(d.NewFilePath.find("Dorvane-Quarantine"), std::string::npos) << d.NewFilePath;
  }
}

// A restore killed after its rename (a process killed during a move is in
// quarantine_linux_test.cpp): the next look finishes it.
TEST_F(QuarantineTest, ARestoreCutShortAfterItsRenameIsFinishedByTheNextLook) {
  const std::string path = scanned("restored.bin", content('r'));
  ASSERT_EQ(quarantineFilesAndRecords({PlannedDelete(path)}, rows.path(), realFileSystem(), 1)
                .moved.size(),
            1u);
  ASSERT_FALSE(rows.has(path));
  fs::rename(held("restored.bin"), path);
  EXPECT_EQ(app.ListQuarantine(rows.path()).Count, 0);
  EXPECT_TRUE(rows.has(path));
}

}  // namespace
}  // namespace dorvane
