// Removing planned files and their index rows, with database faults made real:
// a file that is not a database, a second connection that holds the write
// lock, rows that refuse to go, a commit on a full disk. Whatever the index
// does, every removed file is in Deleted and no row goes for a file on disk.
#include "safedelete/remove.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_context.h"
#include "support/faulty_fs.h"
#include "support/index_rows.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::FaultyFs;
using testing::IndexRows;
using testing::TempDir;
using testing::fileNotFoundText;

namespace fs = std::filesystem;

class RemoveTest : public ::testing::Test {
 protected:
  RemoveTest() : db(dir.file("index.db")) {}

  // count indexed files f0.mp4, f1.mp4, ... and their plan.
  std::vector<PlannedDelete> files(int count) {
    std::vector<PlannedDelete> plan;
    for (int i = 0; i < count; ++i) {
      const auto path = dir.write("f" + std::to_string(i) + ".mp4", "content");
      db.add(path, 7, "");
      plan.push_back({path});
    }
    return plan;
  }
  static std::vector<std::string> pathsOf(const std::vector<PlannedDelete>& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan) out.push_back(p.path);
    return out;
  }

  TempDir dir;
  IndexRows db;
};

TEST_F(RemoveTest, RemovesFilesThenRowsAndKeepsTheRest) {
  auto plan = files(3);
  const auto other = dir.write("other.mp4", "x");
  db.add(other, 1, "");
  const auto out = removeFilesAndRecords(plan, db.path());
  EXPECT_EQ(out.deleted, pathsOf(plan));
  EXPECT_TRUE(out.problems.empty());
  for (const auto& p : plan) {
    EXPECT_FALSE(fs::exists(p.path));
    EXPECT_FALSE(db.has(p.path));
  }
  EXPECT_TRUE(db.has(other));
}

TEST_F(RemoveTest, EmptyPlanOpensNoDatabaseAndEmptyPathTouchesNone) {
  const auto fresh = dir.file("never.db");
  auto out = removeFilesAndRecords({}, fresh);
  EXPECT_TRUE(out.deleted.empty() && out.problems.empty());
  EXPECT_FALSE(fs::exists(fresh));

  auto plan = files(2);
  out = removeFilesAndRecords(plan, "");
  EXPECT_EQ(out.deleted, pathsOf(plan));
  EXPECT_TRUE(out.problems.empty());
  EXPECT_EQ(db.count(), 2) << "no database was given, so the rows stay";
}

TEST_F(RemoveTest, AFileThatStaysKeepsItsRow) {
  auto plan = files(3);
  FaultyFs faulty;
  faulty.failRemove(plan[1].path);
  plan.push_back(plan[0]);  // the same path twice: the second removal fails
  const auto out = removeFilesAndRecords(plan, db.path(), faulty);
  EXPECT_EQ(out.deleted, (std::vector<std::string>{plan[0].path, plan[2].path}));
  EXPECT_EQ(problemTexts(out.problems), (std::vector<std::string>{
                                            plan[1].path + ": Operation not permitted",
                                            plan[0].path + ": " + fileNotFoundText(),
                                        }));
  EXPECT_EQ(out.problems[1].path(), plan[0].path);
  EXPECT_EQ(out.problems[1].detail(), fileNotFoundText());
  EXPECT_TRUE(fs::exists(plan[1].path));
  EXPECT_TRUE(db.has(plan[1].path));
  EXPECT_FALSE(db.has(plan[0].path));
  EXPECT_FALSE(db.has(plan[2].path));
}

TEST_F(RemoveTest, RowFailuresBeyondFiveAreSummed) {
  auto plan = files(8);
  // Rows of the first seven refuse to go; the eighth is removed normally.
  ASSERT_TRUE(db.db().exec(
      "CREATE TRIGGER keep BEFORE DELETE ON files WHEN old.file_path <> '" + plan[7].path +
      "' BEGIN SELECT RAISE(ABORT, 'row is protected'); END"));
  const auto out = removeFilesAndRecords(plan, db.path());
  EXPECT_EQ(out.deleted, pathsOf(plan));
  ASSERT_EQ(out.problems.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out.problems[i].text(),
              plan[i].path + ": deleted, but database entry not removed: row is protected");
  }
  EXPECT_EQ(out.problems[5].text(), "2 more database entries not removed");
  EXPECT_TRUE(db.has(plan[6].path));
  EXPECT_FALSE(db.has(plan[7].path)) << "the other rows are still committed";
}

TEST_F(RemoveTest, UnusableDatabaseStillRemovesFilesAndSaysSoFirst) {
  auto plan = files(2);
  const auto notDb = dir.write("notes.db", std::string(4096, 'x'));
  FaultyFs faulty;
  faulty.failRemove(plan[1].path);
  const auto out = removeFilesAndRecords(plan, notDb, faulty);
  EXPECT_EQ(out.deleted, std::vector<std::string>{plan[0].path});
  EXPECT_EQ(problemTexts(out.problems), (std::vector<std::string>{
                                            "database not updated: file is not a database",
                                            plan[1].path + ": Operation not permitted",
                                        }));
}

// A second writer holds the lock past the busy time-out (5 s).
TEST_F(RemoveTest, LockedDatabaseStillRemovesFiles) {
  auto plan = files(3);
  auto writer = OpenDB(db.path());
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE"));
  const auto out = removeFilesAndRecords(plan, db.path());
  ASSERT_TRUE(writer->exec("ROLLBACK"));
  EXPECT_EQ(out.deleted, pathsOf(plan));
  EXPECT_EQ(
      problemTexts(out.problems),
      std::vector<std::string>{"database not updated: begin transaction: database is locked"});
  EXPECT_EQ(db.count(), 3);
}

TEST(DeleteMessage, Summaries) {
  struct Case {
    int64_t deleted, verified, integrity, skipped;
    bool verifyOn;
    std::vector<std::string> problems;
    std::string message;
  } cases[] = {
      {3, 3, 0, 0, true, {}, "Deleted 3 files (full-hash verified: 3, skipped: 0)"},
      {2, 1, 1, 1, true, {"/a: file is not present in the database"},
       "Deleted 2 files (full-hash verified: 1, integrity-only: 1, skipped: 1) | /a: file is not "
       "present in the database"},
      {5, 0, 0, 0, false, {}, "Deleted 5 files"},
      {0, 0, 0, 2, true, {"p1", "p2"}, "Deleted 0 files (full-hash verified: 0, skipped: 2) | p1; p2"},
      {0, 0, 0, 0, false, {}, "Deleted 0 files"},
      {1, 0, 0, 2, false, {}, "Deleted 1 file (skipped: 2)"},
  };
  for (const auto& c : cases) {
    const Problems problems(c.problems.begin(), c.problems.end());
    EXPECT_EQ(
        formatDeleteMessage(c.deleted, c.verified, c.integrity, c.skipped, c.verifyOn, problems),
        c.message);
    std::vector<std::string> deleted(static_cast<size_t>(c.deleted), "x");
    const auto r =
        newDeleteResult(deleted, c.verified, c.integrity, c.skipped, c.verifyOn, problems);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Summary, c.message.substr(0, c.message.find(" | ")));
    EXPECT_EQ(r.Problems, c.problems);
  }
  const nlohmann::json j = newDeleteResult({"/a"}, 1, 0, 0, true, {});
  EXPECT_EQ(j,
            nlohmann::json::parse(
                R"j({"Kind":"done","Message":"Deleted 1 file (full-hash verified: 1, skipped: 0)",
                       "Summary":"Deleted 1 file (full-hash verified: 1, skipped: 0)",
                       "Problems":[],"ProblemRecords":[],"Deleted":["/a"],"Replaced":[]})j"));
}

// The kind of a carried-out delete comes from its problems, and every problem
// crosses as a record whose text is worded from it.
TEST(DeleteMessage, KindsAndRecords) {
  struct Case {
    const char* name;
    Problems problems;
    std::string kind;
    std::vector<ProblemRecord> records;
  } cases[] = {
      {"nothing to report", {}, "done", {}},
      {"a file kept",
       {Problem::of("/r/a", ErrorCode::Changed, "not deleted, the file changed since the scan")},
       "problems",
       {{"/r/a", "Changed", "not deleted, the file changed since the scan"}}},
      {"a sentence about one file and one about none",
       {Problem::said("/r/b", ErrorCode::Refused, "/r/b is outside the scan root /r; not deleted"),
        Problem("database not updated: disk I/O error")},
       "problems",
       {{"/r/b", "Refused", "/r/b is outside the scan root /r; not deleted"},
        {"", "Other", "database not updated: disk I/O error"}}},
      {"stopped, whatever else happened",
       {Problem::of("/r/a", ErrorCode::LastCopy, "not deleted, it is the same file as /r/b"),
        Problem("Stopped: 3 files were not deleted", ErrorCode::Stopped)},
       "stopped",
       {{"/r/a", "LastCopy", "not deleted, it is the same file as /r/b"},
        {"", "Stopped", "Stopped: 3 files were not deleted"}}},
  };
  for (const auto& c : cases) {
    const auto r = newDeleteResult({}, 0, 0, 0, false, c.problems);
    EXPECT_EQ(r.Kind, c.kind) << c.name;
    EXPECT_EQ(r.Problems, problemTexts(c.problems)) << c.name;
    ASSERT_EQ(r.ProblemRecords.size(), c.records.size()) << c.name;
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(r.ProblemRecords[i].Path, c.records[i].Path) << c.name;
      EXPECT_EQ(r.ProblemRecords[i].Code, c.records[i].Code) << c.name;
      EXPECT_EQ(r.ProblemRecords[i].Detail, c.records[i].Detail) << c.name;
    }
  }
  // "<path>: <detail>" is worded from the record.
  EXPECT_EQ(Problem::of("/r/a", ErrorCode::Differs, "kept").text(), "/r/a: kept");
  // A request refused as a whole says so in its kind.
  EXPECT_EQ(unpairedPathsRefusal(2, 1, true)->Kind, "refused");
  EXPECT_EQ(deleteResultOf(Outcome::Busy, "held").Kind, "busy");
}

// The checks at the moment of a removal word their refusal with the verb of
// the operation and give it the code of its reason.
TEST_F(RemoveTest, RefusalsAtTheMomentCarryTheVerbAndTheCode) {
  const auto kept = dir.write("kept.mp4", "content");
  const auto copy = dir.write("copy.mp4", "content");
  const auto id = realFileSystem().info(kept)->id;
  struct Case {
    const char* name;
    PlannedDelete item;
    std::string_view verb;
    ErrorCode code;
    std::string text;
  } cases[] = {
      {"the kept copy vanished",
       {copy},
       "moved",
       ErrorCode::LastCopy,
       copy + ": not moved, the remaining copy " + dir.file("gone.mp4") +
           " changed or vanished meanwhile"},
      {"the kept copy has another size",
       {copy},
       "replaced",
       ErrorCode::LastCopy,
       copy + ": not replaced, the remaining copy " + kept + " changed or vanished meanwhile"},
      {"the file changed since the scan",
       {copy},
       "deleted",
       ErrorCode::Changed,
       copy + ": not deleted, the file changed since the scan"},
  };
  cases[0].item.keeper = dir.file("gone.mp4");
  cases[1].item.keeper = kept;
  cases[1].item.keeperSize = 99;
  cases[1].item.keeperId = id;
  cases[2].item.checkRecorded = true;
  const RecordedLookup recorded = [](const std::string&) {
    return std::optional<RecordedStamp>(RecordedStamp{3, 0});
  };
  for (const auto& c : cases) {
    const auto why = refusalAtRemoval(c.item, realFileSystem(), recorded, c.verb);
    ASSERT_TRUE(why) << c.name;
    EXPECT_EQ(why->text(), c.text) << c.name;
    EXPECT_EQ(why->code(), c.code) << c.name;
    EXPECT_EQ(why->path(), copy) << c.name;
  }
  EXPECT_FALSE(refusalAtRemoval({copy}, realFileSystem(), recorded)) << "nothing to check";
}

TEST(VerifyProgress, SentOnlyWithAContextAndATotal) {
  FakeContext ctx;
  emitVerifyProgress(nullptr, 1, 2);
  emitVerifyProgress(&ctx, 0, 0);
  emitVerifyProgress(&ctx, 2, 3);
  const auto events = ctx.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "verify-progress");
  EXPECT_EQ(events[0].args, nlohmann::json::array({2, 3}));
}

TEST(DeleteResult, ListsAtMostTheFirstThousandProblemsAndCountsTheRest) {
  Problems problems;
  for (int i = 0; i < 2500; ++i) problems.emplace_back("p" + std::to_string(i));
  const DeleteResult r = newDeleteResult({}, 0, 0, 2500, false, problems);
  ASSERT_EQ(r.Problems.size(), kMaxListedProblems + 1);
  EXPECT_EQ(r.Problems[999], "p999");
  EXPECT_EQ(r.Problems[1000], "1500 more problems not listed");
  EXPECT_TRUE(r.Message.ends_with("; p999; 1500 more problems not listed")) << r.Message.substr(r.Message.size() - 60);
  problems.resize(kMaxListedProblems);
  EXPECT_EQ(newDeleteResult({}, 0, 0, 0, false, problems).Problems, problemTexts(problems));
}

}  // namespace
}  // namespace dorvane
