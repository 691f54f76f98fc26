// DeleteFiles through App over real files, a real index and the real folder
// comparison: only new files go, each proven identical to its indexed copy (or,
// with verification off, with that copy still on disk as recorded); a reference
// that the same call deletes, or that is the new file under another name, never
// counts; every text of the failure table; progress; database faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "app/app.h"
#include "base/log.h"
#include "safedelete/file_contents.h"
#include "support/fake_context.h"
#include "support/faulty_fs.h"
#include "support/hook_fs.h"
#include "support/index_rows.h"
#include "support/system_text.h"
#include "support/temp_dir.h"
#include "safedelete/pairs_fixture.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::FaultyFs;
using testing::IndexRows;
using testing::TempDir;
using Paths = std::vector<std::string>;

namespace fs = std::filesystem;

using testing::content;
using testing::kChunk;
using testing::lastByteChanged;
using testing::rewrite;
using testing::fileNotFoundText;

class DeletePairsTest : public testing::PairsFixture {};


// --- Verification on: the new file must be proven identical to its reference ---

TEST_F(DeletePairsTest, AReferenceSharedByManyNewFilesIsReadOnce) {
  const auto ref = indexed("clip.mp4", content('x'));
  const Paths news = {incoming("1.mp4", content('x')), incoming("2.mp4", content('x')),
                      incoming("sub/3.mp4", content('x'))};
  compare();
  testing::HookFs hooks;
  int refReads = 0;
  hooks.onRead(ref, [&] { ++refReads; });
  app.setFileSystem(hooks);

  const auto r = remove({pair(news[2], ref), pair(news[0], ref), pair(news[1], ref)});
  EXPECT_EQ(r.Message, "Deleted 3 files (full-hash verified: 3, skipped: 0)");
  EXPECT_EQ(r.Deleted, (Paths{news[2], news[0], news[1]})) << "request order";
  EXPECT_EQ(refReads, 1);
  EXPECT_TRUE(fs::exists(ref) && rows.has(ref));
  for (const auto& p : news) EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(progress(), steps(3, 3));
}

TEST_F(DeletePairsTest, VerificationOnRefusesWhatItCannotProve) {
  FaultyFs faulty;
  app.setFileSystem(faulty);
  using Problem = std::function<std::string(const std::string& file, const std::string& ref)>;
  const Problem mismatch = [](auto& f, auto&) {
    return f + ": full-hash mismatch: files are not identical";
  };
  struct Case {
    std::string name;
    std::function<void(const std::string& file, const std::string& ref, const std::string& bytes)>
        change;       // after the comparison
    Problem problem;  // none: deleted
  };
  const Case cases[] = {
      {"identical", [](auto&, auto&, auto&) {}, nullptr},
      {"new file grew", [](auto& f, auto&, auto& b) { rewrite(f, b + "!"); }, mismatch},
      {"new file's first chunk changed",
       [](auto& f, auto&, auto& b) { rewrite(f, "X" + b.substr(1)); }, mismatch},
      {"new file's last byte changed",
       [](auto& f, auto&, auto& b) { rewrite(f, lastByteChanged(b)); }, mismatch},
      {"reference's last byte changed",
       [](auto&, auto& ref, auto& b) { rewrite(ref, lastByteChanged(b)); }, mismatch},
      {"reference deleted outside", [](auto&, auto& ref, auto&) { fs::remove(ref); },
       [](auto& f, auto& ref) {
         return f + ": full-hash verification failed: open " + ref + ": " + fileNotFoundText();
       }},
      {"reference unreadable", [&](auto&, auto& ref, auto&) { faulty.failReadAfter(ref, 0); },
       [](auto& f, auto& ref) {
         return f + ": full-hash verification failed: read " + ref + ": Input/output error";
       }},
      {"reference fails half-way",
       [&](auto&, auto& ref, auto&) { faulty.failReadAfter(ref, kChunk); },
       [](auto& f, auto& ref) {
         return f + ": full-hash verification failed: read " + ref + ": Input/output error";
       }},
      {"new file unreadable", [&](auto& f, auto&, auto&) { faulty.failReadAfter(f, 0); },
       [](auto& f, auto&) {
         return f + ": full-hash verification failed: read " + f + ": Input/output error";
       }},
  };
  Paths files, refs;
  std::vector<std::string> bytes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "case" + std::to_string(i) + ".mp4";
    bytes.push_back(content(static_cast<char>('a' + i)));
    refs.push_back(indexed(name, bytes[i]));
    files.push_back(incoming(name, bytes[i]));
  }
  // Differs in its last byte already at comparison time: paired by size and
  // partial hash, refused by the full hash.
  const auto nearRef = indexed("near.mp4", content('n'));
  const auto near = incoming("near.mp4", lastByteChanged(content('n')));
  compare();

  std::vector<int64_t> request;
  Paths deleted, problems;
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].change(files[i], refs[i], bytes[i]);
    request.push_back(pair(files[i], refs[i]));
    if (cases[i].problem)
      problems.push_back(cases[i].problem(files[i], refs[i]));
    else
      deleted.push_back(files[i]);
  }
  request.push_back(pair(near, nearRef));
  problems.push_back(mismatch(near, nearRef));

  const auto r = remove(request);
  EXPECT_EQ(r.Summary, "Deleted 1 file (full-hash verified: 1, skipped: " +
                           std::to_string(problems.size()) + ")");
  EXPECT_EQ(r.Problems, problems);
  EXPECT_EQ(r.Deleted, deleted);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(fs::exists(files[i]), static_cast<bool>(cases[i].problem));
    if (cases[i].name != "reference deleted outside") {
      EXPECT_TRUE(fs::exists(refs[i]));
    }
    EXPECT_TRUE(rows.has(refs[i])) << "a reference is never deleted";
  }
  const auto n = static_cast<int>(request.size());
  EXPECT_EQ(progress(), steps(n, n));
}

// --- The reference must remain ---

// The compared folder lies inside the indexed tree: two copies are each
// other's reference. Deleting both would lose the content, with or without
// verification.
TEST_F(DeletePairsTest, AReferenceAlsoSelectedIsRefused) {
  const auto a = indexed("a/clip.mp4", content('x'));
  const auto b = indexed("b/clip.mp4", content('x'));
  compare("archive");
  const int64_t ab = pair(a, b), ba = pair(b, a);
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    const auto r = remove({ab, ba});
    EXPECT_EQ(r.Summary, verify ? "Deleted 0 files (full-hash verified: 0, skipped: 2)"
                                : "Deleted 0 files (skipped: 2)");
    EXPECT_EQ(r.Problems, (Paths{a + ": reference " + b + " is also selected for deletion",
                                 b + ": reference " + a + " is also selected for deletion"}));
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  }
  EXPECT_EQ(progress(), steps(2, 2));

  // One of them alone may go.
  const auto r = remove({ba});
  EXPECT_EQ(r.Message, "Deleted 1 file (full-hash verified: 1, skipped: 0)");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b) || rows.has(b));
}

// Verification off reads nothing, but the reference must still be on disk
// with its recorded size: an earlier call may have deleted it as a new file.
TEST_F(DeletePairsTest, VerificationOffNeedsTheReferenceAsRecorded) {
  struct Case {
    std::string name;
    std::function<void(const std::string& ref, const std::string& bytes)> change;
    bool deleted;
  };
  const Case cases[] = {
      {"reference unchanged", [](auto&, auto&) {}, true},
      {"reference rewritten, same size",
       [](auto& ref, auto& b) { rewrite(ref, std::string(b.size(), 'Z')); }, true},
      {"reference deleted outside", [](auto& ref, auto&) { fs::remove(ref); }, false},
      {"reference grew", [](auto& ref, auto& b) { rewrite(ref, b + "!"); }, false},
      {"reference is a folder now",
       [](auto& ref, auto&) {
         fs::remove(ref);
         fs::create_directory(ref);
       },
       false},
  };
  Paths files, refs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "case" + std::to_string(i) + ".mp4";
    const std::string bytes = content(static_cast<char>('a' + i));
    refs.push_back(indexed(name, bytes));
    files.push_back(incoming(name, bytes));
  }
  compare();
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  FaultyFs faulty;  // reads fail: verification off must not need them
  for (size_t i = 0; i < std::size(cases); ++i) {
    faulty.failReadAfter(files[i], 0);
    faulty.failReadAfter(refs[i], 0);
  }
  app.setFileSystem(faulty);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].change(refs[i], content(static_cast<char>('a' + i)));
    const auto r = remove({pair(files[i], refs[i])});
    if (cases[i].deleted) {
      EXPECT_EQ(r.Message, "Deleted 1 file");
      EXPECT_FALSE(fs::exists(files[i]));
    } else {
      EXPECT_EQ(r.Message, "Deleted 0 files (skipped: 1) | " + files[i] + ": reference " + refs[i] +
                               " not found on disk with its recorded size");
      EXPECT_TRUE(fs::exists(files[i]));
    }
  }
  EXPECT_TRUE(progress().empty());
}

// The new file and its reference are one file reached under two names: a hard
// link (a second mount of the indexed folder in delete_pairs_linux_test.cpp).
// Deleting the new name would delete the reference.
TEST_F(DeletePairsTest, AReferenceThatIsTheNewFileUnderAnotherName) {
  const auto ref = indexed("clip.mp4", content('x'));
  const auto linked = dir.file("import/clip.mp4");
  fs::create_directories(dir.path() / "import");
  fs::create_hard_link(ref, linked);
  compare("import");
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "verify " << verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    const auto r = remove({pair(linked, ref)});
    EXPECT_EQ(r.Problems, Paths{linked + ": candidate and reference are the same file"});
    EXPECT_TRUE(r.Deleted.empty());
    EXPECT_TRUE(fs::exists(ref));
  }
}

// --- Repeated and unknown numbers ---

TEST_F(DeletePairsTest, TheSameNewFileTwice) {
  const auto good = indexed("r2/clip.mp4", content('x'));
  const auto bad = indexed("r1/clip.mp4", lastByteChanged(content('x')));
  const auto twice = indexed("twice.mp4", content('t'));
  const auto x = incoming("clip.mp4", content('x'));
  const auto t = incoming("twice.mp4", content('t'));
  compare();  // x pairs with bad too: only the last byte differs
  const int64_t xBad = pair(x, bad), xGood = pair(x, good), tt = pair(t, twice);

  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    incoming("twice.mp4", content('t'));
    const auto r = remove({tt, tt});
    EXPECT_EQ(r.Deleted, Paths{t});
    EXPECT_EQ(r.Problems, Paths{t + ": selected more than once"});
    EXPECT_TRUE(fs::exists(twice));
  }

  // Refused against one reference, x is decided again against the next.
  auto r = remove({xBad, xGood});
  EXPECT_EQ(r.Summary, "Deleted 1 file (full-hash verified: 1, skipped: 1)");
  EXPECT_EQ(r.Problems, Paths{x + ": full-hash mismatch: files are not identical"});
  EXPECT_EQ(r.Deleted, Paths{x});

  // Approved once, the second pair of the same file is a repeat.
  incoming("clip.mp4", content('x'));
  r = remove({xGood, xBad});
  EXPECT_EQ(r.Summary, "Deleted 1 file (full-hash verified: 1, skipped: 1)");
  EXPECT_EQ(r.Problems, Paths{x + ": selected more than once"});
  EXPECT_TRUE(fs::exists(good) && fs::exists(bad));
}

TEST_F(DeletePairsTest, NumbersOutOfRange) {
  const auto ref = indexed("clip.mp4", content('x'));
  const auto x = incoming("clip.mp4", content('x'));
  // No comparison has run.
  auto r = remove({0});
  EXPECT_EQ(r.Message,
            "Deleted 0 files (full-hash verified: 0, skipped: 1) | index 0 out of range");
  EXPECT_EQ(progress(), steps(1, 1)) << "out-of-range numbers count in the progress";

  compare();
  ASSERT_EQ(app.lastDupes().size(), 1u);
  r = remove({-1, 1, 0});
  EXPECT_EQ(r.Summary, "Deleted 1 file (full-hash verified: 1, skipped: 2)");
  EXPECT_EQ(r.Problems, (Paths{"index -1 out of range", "index 1 out of range"}));
  EXPECT_EQ(r.Deleted, Paths{x});
  EXPECT_TRUE(fs::exists(ref));
  const auto p = progress();
  EXPECT_EQ(std::vector<nlohmann::json>(p.begin() + 1, p.end()), steps(3, 3));

  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  EXPECT_EQ(remove({5}).Message, "Deleted 0 files (skipped: 1) | index 5 out of range");
}

// --- Database faults during the removal ---

// The compared folder lies inside the indexed tree, so new files have rows.
// Whatever the index does: only approved files are removed, every removed file
// is in Deleted, rows go in one transaction or are reported, and a file that
// stays keeps its row.
TEST_F(DeletePairsTest, DatabaseFaults) {
  const auto ref = indexed("keep/clip.mp4", content('x'));
  const auto ok = indexed("new/ok.mp4", content('x'));
  const auto stuck = indexed("new/stuck.mp4", content('x'));
  const auto nearRef = indexed("keep/near.mp4", content('n'));
  const auto near = indexed("new/near.mp4", lastByteChanged(content('n')));
  compare("archive/new");
  FaultyFs faulty;
  faulty.failRemove(stuck);
  app.setFileSystem(faulty);
  const std::string refused = near + ": full-hash mismatch: files are not identical";
  const std::string cannot = stuck + ": Operation not permitted";

  struct Case {
    std::string name;
    std::function<void()> before, after;
    std::string db;
    Paths removal;  // the problems of the removal, after the refusal
    bool rowGone;   // the row of the removed file
  };
  const std::string notDb = dir.write("notes.db", std::string(4096, 'x'));
  std::optional<Db> writer;
  const Case cases[] = {
      {"healthy", [] {}, [] {}, rows.path(), {cannot}, true},
      {"no database given", [] {}, [] {}, "", {cannot}, false},
      {"not a database",
       [] {},
       [] {},
       notDb,
       {"database not updated: file is not a database", cannot},
       false},
      {"rows refuse to go",
       [&] {
         ASSERT_TRUE(rows.db().exec(
             "CREATE TRIGGER keep BEFORE DELETE ON files BEGIN SELECT RAISE(ABORT, 'row is "
             "protected'); END"));
       },
       [&] { ASSERT_TRUE(rows.db().exec("DROP TRIGGER keep")); },
       rows.path(),
       {ok + ": deleted, but database entry not removed: row is protected", cannot},
       false},
      // A second writer holds the lock past the busy time-out (5 s).
      {"locked by a second writer",
       [&] {
         auto w = OpenDB(rows.path());
         ASSERT_TRUE(w);
         ASSERT_TRUE(w->exec("BEGIN IMMEDIATE"));
         writer.emplace(std::move(*w));
       },
       [&] {
         ASSERT_TRUE(writer->exec("ROLLBACK"));
         writer.reset();
       },
       rows.path(),
       {"database not updated: begin transaction: database is locked", cannot},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    indexed("new/ok.mp4", content('x'));
    c.before();
    const auto r = app.DeleteFiles({pair(near, nearRef), pair(ok, ref), pair(stuck, ref)}, c.db);
    c.after();
    Paths expected{refused};
    expected.insert(expected.end(), c.removal.begin(), c.removal.end());
    EXPECT_EQ(r.Problems, expected);
    EXPECT_EQ(r.Deleted, Paths{ok});
    EXPECT_FALSE(fs::exists(ok));
    EXPECT_EQ(rows.has(ok), !c.rowGone);
    for (const auto& p : {ref, stuck, near, nearRef})
      EXPECT_TRUE(fs::exists(p) && rows.has(p)) << p;
  }
}

}  // namespace
}  // namespace dorvane
