// DeleteDBDupeFiles through App over real files, a real index and the real
// duplicate search: the last copy of a group is never deleted, with
// verification on (a kept copy must be proven identical) and off (a kept copy
// must be on disk with its recorded size); every text of the failure table;
// group order; progress; database faults during the removal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "app/app.h"
#include "base/log.h"
#include "find/confirm.h"
#include "platform/paths.h"
#include "safedelete/file_contents.h"
#include "safedelete/groups_fixture.h"
#include "support/fake_context.h"
#include "support/faulty_fs.h"
#include "support/hook_fs.h"
#include "support/index_rows.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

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

class DeleteGroupsTest : public testing::GroupsFixture {
 protected:
  std::vector<int64_t> numbers(const Paths& paths) {
    std::vector<int64_t> out;
    for (const auto& p : paths) out.push_back(number(p));
    return out;
  }
  // The group's number in messages: its position plus 1.
  int groupOf(const std::string& path) {
    const auto groups = app.lastDBDupeGroups();
    for (size_t g = 0; g < groups.size(); ++g) {
      for (const auto& f : groups[g].Files) {
        if (f.FilePath == path) return static_cast<int>(g) + 1;
      }
    }
    return 0;
  }
  // copies identical files folder/f0.mp4, folder/f1.mp4, ... of one content,
  // indexed; their group is their own as long as seed is.
  Paths copiesOf(const std::string& folder, int copies, const std::string& bytes) {
    Paths out;
    for (int k = 0; k < copies; ++k) {
      out.push_back(scanned(folder + "/f" + std::to_string(k) + ".mp4", bytes));
    }
    return out;
  }
  DeleteResult remove(const Paths& paths) {
    return app.DeleteDBDupeFiles(numbers(paths), rows.path());
  }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : ctx.events()) {
      if (e.name == "verify-progress") out.push_back(e.args);
    }
    return out;
  }
  static std::vector<nlohmann::json> steps(int done, int total) {
    std::vector<nlohmann::json> out;
    for (int i = 1; i <= done; ++i) out.push_back({i, total});
    return out;
  }
};

// --- The last copy of a group ---

TEST_F(DeleteGroupsTest, TwoOfThreeAreEachProvenAgainstTheKeptCopy) {
  const auto a = scanned("a/clip.mp4", content('x'));
  const auto b = scanned("b/clip.mp4", content('x'));
  const auto c = scanned("c/clip.mp4", content('x'));
  search();
  testing::HookFs hooks;
  int keptReads = 0;
  hooks.onRead(c, [&] { ++keptReads; });
  app.setFileSystem(hooks);

  const auto r = remove({b, a});
  EXPECT_EQ(r.Message, "Deleted 2 files (full-hash verified: 2, skipped: 0)");
  EXPECT_EQ(r.Summary, r.Message);
  EXPECT_EQ(r.Deleted, (Paths{b, a})) << "request order within the group";
  EXPECT_TRUE(r.Problems.empty());
  EXPECT_FALSE(fs::exists(a) || fs::exists(b));
  EXPECT_TRUE(fs::exists(c));
  EXPECT_FALSE(rows.has(a) || rows.has(b));
  EXPECT_TRUE(rows.has(c));
  EXPECT_EQ(keptReads, 1) << "the kept copy is read once for both";
  EXPECT_EQ(progress(), steps(2, 2));
}

// Whatever the request and the verification flag, a group whose every copy is
// requested loses nothing.
TEST_F(DeleteGroupsTest, AGroupWhoseEveryCopyIsRequestedLosesNothing) {
  const auto a = scanned("a/clip.mp4", content('x'));
  const auto b = scanned("b/clip.mp4", content('x'));
  search();
  const auto last = [](const std::string& p) {
    return p + ": refusing to delete the last copy in group #1";
  };
  struct Case {
    bool verify;
    Paths request;
    std::string summary;
  } cases[] = {
      {true, {a, b}, "Deleted 0 files (full-hash verified: 0, skipped: 2)"},
      {false, {a, b}, "Deleted 0 files (skipped: 2)"},
      {true, {b, a, b}, "Deleted 0 files (full-hash verified: 0, skipped: 3)"},
      {false, {b, a, b}, "Deleted 0 files (skipped: 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "verify " << c.verify << ", " << c.request.size());
    ASSERT_TRUE(app.SetVerifyBeforeDelete(c.verify));
    const size_t eventsBefore = progress().size();
    const auto r = remove(c.request);
    EXPECT_EQ(r.Summary, c.summary);
    Paths expected;
    for (const auto& p : c.request) expected.push_back(last(p));
    EXPECT_EQ(r.Problems, expected);
    EXPECT_TRUE(r.Deleted.empty());
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    EXPECT_TRUE(rows.has(a) && rows.has(b));
    const auto n = static_cast<int>(c.request.size());
    EXPECT_EQ(progress().size() - eventsBefore, c.verify ? c.request.size() : 0u);
    if (c.verify) {
      EXPECT_EQ(progress().back(), (nlohmann::json{n, n}));
    }
  }
}

// A number given twice is decided twice; the plan names the file twice and the
// second removal fails. The kept copy stays either way.
TEST_F(DeleteGroupsTest, TheSameNumberTwiceRemovesTheFileOnce) {
  const auto a = scanned("a/clip.mp4", content('x'));
  const auto b = scanned("b/clip.mp4", content('x'));
  search();
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    scanned("a/clip.mp4", content('x'));
    const auto r = app.DeleteDBDupeFiles({number(a), number(a)}, rows.path());
    EXPECT_EQ(r.Summary,
              verify ? "Deleted 1 file (full-hash verified: 2, skipped: 0)" : "Deleted 1 file");
    EXPECT_EQ(r.Deleted, Paths{a});
    EXPECT_EQ(r.Problems, Paths{a + ": " + fileNotFoundText()});
    EXPECT_TRUE(fs::exists(b) && rows.has(b));
    EXPECT_FALSE(rows.has(a));
  }
}

// Groups are handled in list order whatever the order of the request; within a
// group the request order holds.
TEST_F(DeleteGroupsTest, NumbersFromTwoGroupsInReverseOrder) {
  // Group 1 frees 3 chunks x 4, group 2 two times 2 chunks.
  const auto p = scanned("g1/p.mp4", content('p', 12 * kChunk));
  const auto q = scanned("g1/q.mp4", content('p', 12 * kChunk));
  const auto r1 = scanned("g2/r.mp4", content('r'));
  const auto s = scanned("g2/s.mp4", content('r'));
  const auto t = scanned("g2/t.mp4", content('r'));
  search();
  ASSERT_EQ(groupOf(p), 1);
  ASSERT_EQ(groupOf(r1), 2);

  const auto r = remove({s, r1, q, p});
  EXPECT_EQ(r.Summary, "Deleted 2 files (full-hash verified: 2, skipped: 2)");
  EXPECT_EQ(r.Problems, (Paths{q + ": refusing to delete the last copy in group #1",
                               p + ": refusing to delete the last copy in group #1"}));
  EXPECT_EQ(r.Deleted, (Paths{s, r1}));
  EXPECT_TRUE(fs::exists(p) && fs::exists(q) && fs::exists(t));
  EXPECT_EQ(progress(), steps(4, 4));
}

// --- Verification off: a kept copy must be on disk with its recorded size ---

TEST_F(DeleteGroupsTest, VerificationOffNeedsAKeptCopyAsRecorded) {
  struct Case {
    std::string name;
    int copies;  // f0 is requested, the others are kept
    std::function<void(const Paths&, const std::string& bytes)> change;
    bool deleted;
  };
  const Case cases[] = {
      {"kept copy unchanged", 2, [](auto&, auto&) {}, true},
      {"kept copy deleted outside", 2, [](const Paths& f, auto&) { fs::remove(f[1]); }, false},
      {"kept copy grew", 2, [&](const Paths& f, auto& b) { rewrite(f[1], b + "!"); }, false},
      {"kept copy shrank", 2, [&](const Paths& f, auto& b) { rewrite(f[1], b.substr(1)); }, false},
      {"kept copy is a folder now", 2,
       [](const Paths& f, auto&) {
         fs::remove(f[1]);
         fs::create_directory(f[1]);
       },
       false},
      {"first kept copy gone, second there", 3, [](const Paths& f, auto&) { fs::remove(f[1]); },
       true},
      {"every kept copy gone", 3,
       [](const Paths& f, auto&) {
         fs::remove(f[1]);
         fs::remove(f[2]);
       },
       false},
      // Verification off trusts the size: other bytes of the same size count.
      {"kept copy rewritten, same size", 2,
       [&](const Paths& f, auto& b) { rewrite(f[1], std::string(b.size(), 'Z')); }, true},
  };
  std::vector<Paths> files;
  std::vector<std::string> bytes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    bytes.push_back(content(static_cast<char>('a' + i)));
    files.push_back(copiesOf("case" + std::to_string(i), cases[i].copies, bytes[i]));
  }
  search();
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Paths& f = files[i];
    SCOPED_TRACE(c.name);
    c.change(f, bytes[i]);
    const auto r = remove({f[0]});
    if (c.deleted) {
      EXPECT_EQ(r.Message, "Deleted 1 file");
      EXPECT_EQ(r.Deleted, Paths{f[0]});
      EXPECT_FALSE(fs::exists(f[0]) || rows.has(f[0]));
    } else {
      EXPECT_EQ(r.Message, "Deleted 0 files (skipped: 1) | " + f[0] +
                               ": no remaining copy of group #" + std::to_string(groupOf(f[0])) +
                               " found on disk");
      EXPECT_TRUE(fs::exists(f[0]) && rows.has(f[0]));
    }
  }
  EXPECT_TRUE(progress().empty()) << "no progress while verification is off";
}

TEST_F(DeleteGroupsTest, VerificationOffAKeptCopyRecordedEmptyCountsWhateverItsSize) {
  const auto a = scanned("a/empty.mp4", "");
  const auto b = scanned("b/empty.mp4", "");
  search();
  dir.write("b/empty.mp4", "grew since the scan");
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  EXPECT_EQ(remove({a}).Message, "Deleted 1 file");
  EXPECT_TRUE(fs::exists(b));
}

// A remux that the confirmation split from its original is still in the
// group a caller names (same partial hash); with verification off it must not
// go as a copy of a file it differs from, neither deleted nor quarantined. A
// kept copy the confirmation found equal serves instead, and a hash the file
// no longer matches (changed since) vetoes nothing.
TEST_F(DeleteGroupsTest, ConfirmedDifferentContentIsKeptWithVerificationOff) {
  struct Case {
    std::string name;
    bool quarantine;
    bool withTrueCopy;      // a third file equal to the remux, kept
    bool keeperTouched;     // the original's time changed after the confirmation
    bool removed;
  };
  const Case cases[] = {
      {"delete", false, false, false, false},
      {"quarantine", true, false, false, false},
      {"another kept copy is equal", false, true, false, true},
      {"original changed since the confirmation", false, false, true, true},
  };
  std::vector<Paths> files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto original = content(static_cast<char>('a' + i));
    const std::string folder = "c" + std::to_string(i);
    Paths f{scanned(folder + "/a_original.mp4", original),
            scanned(folder + "/b_remux.mp4", lastByteChanged(original))};
    if (cases[i].withTrueCopy) f.push_back(scanned(folder + "/c_copy.mp4", lastByteChanged(original)));
    files.push_back(f);
  }
  search();
  // The confirmation stores what it read while the groups in use are still
  // the search's (a second tab that searched before it; a search of its own
  // would now come back split from the stored hashes).
  const auto config = app.conf();
  ASSERT_TRUE(ConfirmGroups(std::stop_token{}, *config, rows.path(), app.lastDBDupeGroups(), {}).status);
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Paths& f = files[i];
    SCOPED_TRACE(c.name);
    if (c.keeperTouched) {
      fs::last_write_time(f[0], fs::last_write_time(f[0]) - std::chrono::hours(1));
    }
    const std::vector<int64_t> request{number(f[1])};
    const auto r = c.quarantine ? app.QuarantineDBDupeFiles(request, rows.path())
                                : app.DeleteDBDupeFiles(request, rows.path());
    if (c.removed) {
      EXPECT_EQ(r.Deleted, Paths{f[1]}) << r.Message;
      EXPECT_FALSE(fs::exists(f[1]));
    } else {
      EXPECT_TRUE(r.Deleted.empty());
      EXPECT_EQ(r.Problems, Paths{f[1] + ": kept, its content differs from " + f[0] +
                                  " (known from the confirmation of the groups)"});
      EXPECT_TRUE(fs::exists(f[1]) && rows.has(f[1]));
    }
  }
}

// Stop while files are being proven: nothing is removed, and the answer says so.
TEST_F(DeleteGroupsTest, StoppedDuringVerificationRemovesNothing) {
  const auto a = scanned("a/clip.mp4", content('x'));
  const auto b = scanned("b/clip.mp4", content('x'));
  const auto c = scanned("a/song.mp4", content('y'));
  const auto d = scanned("b/song.mp4", content('y'));
  search();
  testing::HookFs hooks;
  // Whichever group comes first, its proof asks for the stop.
  hooks.onRead(b, [&] { app.StopFileJob(); });
  hooks.onRead(d, [&] { app.StopFileJob(); });
  app.setFileSystem(hooks);
  const auto r = remove({a, c});
  EXPECT_TRUE(r.Deleted.empty());
  EXPECT_EQ(r.Problems,
            Paths{"Stopped before anything was removed; the files are as they were"});
  for (const auto& p : {a, b, c, d}) EXPECT_TRUE(fs::exists(p) && rows.has(p)) << p;
}

// --- Verification on: the requested file must be proven identical to a kept one ---

TEST_F(DeleteGroupsTest, VerificationOnNeedsAProvenKeptCopy) {
  FaultyFs faulty;
  app.setFileSystem(faulty);
  using Problem = std::function<std::string(const Paths&)>;
  struct Case {
    std::string name;
    int copies;  // f0 is requested, the others are kept and tried in path order
    std::function<void(const Paths&, const std::string& bytes)> change;
    Problem problem;  // none: deleted
  };
  const Problem mismatch = [](const Paths& f) {
    return f[0] + ": full-hash mismatch: files are not identical";
  };
  const Case cases[] = {
      {"identical", 2, [](auto&, auto&) {}, nullptr},
      {"kept copy differs in its last byte", 2,
       [&](const Paths& f, auto& b) { rewrite(f[1], lastByteChanged(b)); }, mismatch},
      {"kept copy unreadable", 2, [&](const Paths& f, auto&) { faulty.failReadAfter(f[1], 0); },
       [](const Paths& f) {
         return f[0] + ": full-hash verification failed: read " + f[1] + ": Input/output error";
       }},
      {"kept copy fails half-way", 2,
       [&](const Paths& f, auto&) { faulty.failReadAfter(f[1], kChunk); },
       [](const Paths& f) {
         return f[0] + ": full-hash verification failed: read " + f[1] + ": Input/output error";
       }},
      {"kept copy vanished", 2, [&](const Paths& f, auto&) { faulty.vanish(f[1]); },
       [](const Paths& f) { return f[0] + ": stat " + f[1] + ": No such file or directory"; }},
      {"first kept copy unreadable, second identical", 3,
       [&](const Paths& f, auto&) { faulty.failReadAfter(f[1], 0); }, nullptr},
      {"first kept copy differs, second identical", 3,
       [&](const Paths& f, auto& b) { rewrite(f[1], lastByteChanged(b)); }, nullptr},
      {"no kept copy proves it: the last error counts", 3,
       [&](const Paths& f, auto& b) {
         rewrite(f[1], lastByteChanged(b));
         faulty.vanish(f[2]);
       },
       [](const Paths& f) { return f[0] + ": stat " + f[2] + ": No such file or directory"; }},
      // Changed since the scan: the group still lists it, the full hash tells.
      {"requested file grew", 2, [&](const Paths& f, auto& b) { rewrite(f[0], b + "!"); },
       mismatch},
      {"requested file's first chunk changed", 2,
       [&](const Paths& f, auto& b) { rewrite(f[0], "X" + b.substr(1)); }, mismatch},
      {"requested file's last byte changed", 2,
       [&](const Paths& f, auto& b) { rewrite(f[0], lastByteChanged(b)); }, mismatch},
      {"requested file unreadable", 2,
       [&](const Paths& f, auto&) { faulty.failReadAfter(f[0], 0); },
       [](const Paths& f) {
         return f[0] + ": full-hash verification failed: read " + f[0] + ": Input/output error";
       }},
  };
  std::vector<Paths> files;
  std::vector<std::string> bytes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    bytes.push_back(content(static_cast<char>('a' + i)));
    files.push_back(copiesOf("case" + std::to_string(i), cases[i].copies, bytes[i]));
  }
  search();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Paths& f = files[i];
    SCOPED_TRACE(c.name);
    c.change(f, bytes[i]);
    const auto r = remove({f[0]});
    if (!c.problem) {
      EXPECT_EQ(r.Message, "Deleted 1 file (full-hash verified: 1, skipped: 0)");
      EXPECT_EQ(r.Deleted, Paths{f[0]});
      EXPECT_FALSE(fs::exists(f[0]) || rows.has(f[0]));
    } else {
      EXPECT_EQ(r.Message, "Deleted 0 files (full-hash verified: 0, skipped: 1) | " + c.problem(f));
      EXPECT_TRUE(r.Deleted.empty());
      EXPECT_TRUE(fs::exists(f[0]) && rows.has(f[0]));
    }
    for (size_t k = 1; k < f.size(); ++k)
      EXPECT_TRUE(rows.has(f[k])) << "kept copies keep their rows";
  }
}

// --- The same file under another name never counts as the remaining copy ---

// Names that differ only in letter case. On a case-sensitive file system they
// are two files: each may be the other's remaining copy. On Windows they are
// one file indexed under two spellings (say by scans typed differently), which
// is no remaining copy of itself. (One file under two names is told by its
// device and inode, below.)
TEST_F(DeleteGroupsTest, NamesThatDifferOnlyInLetterCase) {
  const bool oneFile = paths::kNativeStyle == paths::Style::Windows;
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify);
    const auto upper = scanned("dir/Clip.mp4", content('x'));
    const auto lower = scanned("dir/clip.mp4", content('x'));
    search();
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    const auto r = remove({upper});
    if (!oneFile) {
      EXPECT_TRUE(r.Problems.empty()) << r.Message;
      EXPECT_EQ(r.Deleted, Paths{upper});
      EXPECT_TRUE(!fs::exists(upper) && fs::exists(lower));
    } else {
      EXPECT_EQ(r.Problems, Paths{upper + (verify ? ": no readable remaining copy to verify against"
                                                  : ": no remaining copy of group #1 found on disk")});
      EXPECT_TRUE(r.Deleted.empty());
      EXPECT_TRUE(fs::exists(lower) && rows.has(upper) && rows.has(lower));
    }
  }
}

// One file reached under two names (a hard link; a second mount of a folder in
// delete_groups_linux_test.cpp). Deleting the requested name would take the
// kept one with it.
TEST_F(DeleteGroupsTest, AKeptCopyThatIsTheRequestedFileUnderAnotherName) {
  const auto real = scanned("real/clip.mp4", content('x'));
  const auto linked = dir.file("linked.mp4");
  fs::create_hard_link(real, linked);
  rows.addScanned(linked, 3 * kChunk, kChunk);
  search();
  ASSERT_EQ(app.lastDBDupeGroups().size(), 1u);

  for (const bool verify : {true, false}) {
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    SCOPED_TRACE(::testing::Message() << "verify " << verify);
    // Only real stays unrequested; the other name is kept too but is real.
    const auto r = remove({linked});
    ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
    EXPECT_TRUE(r.Deleted.empty());
    EXPECT_TRUE(fs::exists(real));
    if (verify) {
      EXPECT_TRUE(r.Problems[0].starts_with(linked + ": ")) << r.Problems[0];
      EXPECT_TRUE(r.Problems[0].ends_with("the same file") ||
                  r.Problems[0].ends_with("also selected for deletion"))
          << r.Problems[0];
    } else {
      EXPECT_EQ(r.Problems[0], linked + ": no remaining copy of group #1 found on disk");
    }
  }
}

// --- Numbers that name no file ---

TEST_F(DeleteGroupsTest, UnknownNumbers) {
  const auto a = scanned("a/clip.mp4", content('x'));
  const auto b = scanned("b/clip.mp4", content('x'));
  // No duplicate search has run: no number names a file.
  auto r = app.DeleteDBDupeFiles({0, 1}, rows.path());
  EXPECT_EQ(
      r.Message,
      "Deleted 0 files (full-hash verified: 0, skipped: 2) | index 0 not found; index 1 not found");
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  EXPECT_TRUE(progress().empty());

  search();
  r = app.DeleteDBDupeFiles({99, number(a), -1}, rows.path());
  EXPECT_EQ(r.Summary, "Deleted 1 file (full-hash verified: 1, skipped: 2)");
  EXPECT_EQ(r.Problems, (Paths{"index 99 not found", "index -1 not found"}));
  EXPECT_EQ(r.Deleted, Paths{a});
  EXPECT_EQ(progress(), steps(1, 3)) << "unknown numbers advance nothing";
}

// --- Database faults during the removal ---

// Whatever the index does: only approved files are removed, every removed file
// is in Deleted, rows go in one transaction or are reported, and a file that
// stays keeps its row.
TEST_F(DeleteGroupsTest, DatabaseFaults) {
  const Paths big = copiesOf("big", 3, content('b', 12 * kChunk));  // group 1
  const Paths pair = copiesOf("pair", 2, content('p'));             // group 2
  search();
  ASSERT_EQ(groupOf(big[0]), 1);
  FaultyFs faulty;
  faulty.failRemove(big[1]);
  app.setFileSystem(faulty);
  const auto restore = [&] {
    for (const auto& p : big)
      scanned(fs::relative(p, dir.path()).string(), content('b', 12 * kChunk));
  };
  const Paths refused = {pair[0] + ": refusing to delete the last copy in group #2",
                         pair[1] + ": refusing to delete the last copy in group #2"};
  const std::string stuck = big[1] + ": Operation not permitted";

  struct Case {
    std::string name;
    std::function<void()> before, after;
    std::string db;
    Paths removal;  // the problems of the removal, after the refusals
    bool rowGone;   // the row of the removed file
  };
  const std::string notDb = dir.write("notes.db", std::string(4096, 'x'));
  std::optional<Db> writer;
  const Case cases[] = {
      {"healthy", [] {}, [] {}, rows.path(), {stuck}, true},
      {"not a database",
       [] {},
       [] {},
       notDb,
       {"database not updated: file is not a database", stuck},
       false},
      {"rows refuse to go",
       [&] {
         ASSERT_TRUE(rows.db().exec(
             "CREATE TRIGGER keep BEFORE DELETE ON files BEGIN SELECT RAISE(ABORT, 'row is "
             "protected'); END"));
       },
       [&] { ASSERT_TRUE(rows.db().exec("DROP TRIGGER keep")); },
       rows.path(),
       {big[0] + ": deleted, but database entry not removed: row is protected", stuck},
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
       {"database not updated: begin transaction: database is locked", stuck},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    c.before();
    const auto r = app.DeleteDBDupeFiles(numbers({big[0], pair[0], big[1], pair[1]}), c.db);
    c.after();
    Paths expected = refused;
    expected.insert(expected.end(), c.removal.begin(), c.removal.end());
    EXPECT_EQ(r.Problems, expected);
    EXPECT_EQ(r.Deleted, Paths{big[0]});
    EXPECT_FALSE(fs::exists(big[0]));
    EXPECT_EQ(rows.has(big[0]), !c.rowGone);
    for (const auto& p : {big[1], big[2], pair[0], pair[1]}) {
      EXPECT_TRUE(fs::exists(p) && rows.has(p)) << p;
    }
  }
}

}  // namespace
}  // namespace dorvane
