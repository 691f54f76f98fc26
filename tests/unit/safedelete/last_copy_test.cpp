// The last copy survives whatever the timing and whoever calls: two deletes at
// once, a copy that goes away between the decision and the removal, a list
// replaced by another caller's search, a file changed since the scan, a path
// cut short by a NUL (a link in place of a copy: last_copy_linux_test.cpp).
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "platform/fs.h"
#include "support/fake_context.h"
#include "support/hook_fs.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"
#include "safedelete/file_contents.h"
#include "safedelete/groups_fixture.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

using testing::content;
using testing::FakeContext;
using testing::HookFs;
using testing::IndexRows;
using testing::kChunk;
using testing::TempDir;
using Paths = std::vector<std::string>;

namespace fs = std::filesystem;

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The count after "full-hash verified: " in a delete summary, 0 without one.
int verifiedCount(const DeleteResult& r) {
  const std::string key = "full-hash verified: ";
  const auto at = r.Summary.find(key);
  return at == std::string::npos ? 0 : std::stoi(r.Summary.substr(at + key.size()));
}

class LastCopyTest : public testing::GroupsFixture {
 protected:
  // Records the file's modification time in its row, as a scan does.
  void recordMtime(const std::string& path) {
    const auto info = realFileSystem().info(path);
    ASSERT_TRUE(info) << info.error();
    auto stmt = rows.db().prepare("UPDATE files SET file_mtime = ? WHERE file_path = ?");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bindAll(info->mtimeSec, path));
    ASSERT_TRUE(stmt->run());
  }
};

// Holds the first reader of each of two files until the other file's first
// reader arrives too (or a short time has passed), so that two deletes that
// can run at once do overlap, every time.
class Rendezvous {
 public:
  void arrive() {
    std::unique_lock lock(mu_);
    ++count_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::milliseconds(300), [&] { return count_ >= 2; });
  }
  void reset() {
    std::lock_guard lock(mu_);
    count_ = 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Two callers (two browser tabs) each delete, move or link one of two identical files at the
// same moment. Each alone is allowed; together they would each rely on the
// file the other removes. Without the serialised deletes and the check at the
// moment of removal this lost both copies in every round.
TEST_F(LastCopyTest, ConcurrentDeletesOfTwoCopiesLeaveOne) {
  HookFs hooked;
  app.setFileSystem(hooked);
  Rendezvous reads, removals;
  // Quarantine: a group's copy moved away, which must keep the same last copy.
  // Link: a copy replaced by a hard link of the other, which must exist then.
  enum class Call { Groups, Paths, Quarantine, Link };
  const std::pair<Call, Call> mixes[] = {{Call::Groups, Call::Groups},
                                         {Call::Paths, Call::Paths},
                                         {Call::Groups, Call::Paths},
                                         {Call::Quarantine, Call::Quarantine},
                                         {Call::Groups, Call::Quarantine},
                                         {Call::Link, Call::Link},
                                         {Call::Groups, Call::Link},
                                         {Call::Quarantine, Call::Link}};
  for (const bool verify : {true, false}) {
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    for (const auto& [first, second] : mixes) {
      // Without verification a search-tab delete removes what it is given:
      // only the group deletes promise a remaining copy then.
      if (!verify && (first == Call::Paths || second == Call::Paths)) continue;
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(::testing::Message() << "verify " << verify << " round " << round);
        const auto bytes = content(static_cast<char>('a' + round), 16 * kChunk);
        const auto a = scanned("race/a.mp4", bytes);
        const auto b = scanned("race/b.mp4", bytes);
        search();
        const int64_t na = number(a), nb = number(b);
        // Both calls meet at their first read (both decide at once) and at
        // their removal (both act at once), where calls that run together
        // would each find the other's file still there.
        reads.reset();
        removals.reset();
        for (const auto& p : {a, b}) {
          const auto once = [](Rendezvous& at) {
            auto flag = std::make_shared<std::once_flag>();
            return [&at, flag] { std::call_once(*flag, [&] { at.arrive(); }); };
          };
          hooked.onRead(p, once(reads));
          hooked.onRemove(p, once(removals));
        }
        const auto run = [&](Call call, int64_t n, const std::string& path) {
          if (call == Call::Groups) return app.DeleteDBDupeFiles({n}, rows.path());
          if (call == Call::Quarantine) return app.QuarantineDBDupeFiles({n}, rows.path());
          if (call == Call::Link) return app.ReplaceDBDupeFiles({n}, rows.path(), {}, "link");
          return app.DeleteFilesByPaths({path}, rows.path());
        };
        DeleteResult ra, rb;
        std::jthread ta([&] { ra = run(first, na, a); });
        std::jthread tb([&] { rb = run(second, nb, b); });
        ta.join();
        tb.join();
        // Of two copies at most one can have been proven redundant.
        EXPECT_LE(verifiedCount(ra) + verifiedCount(rb), 1) << ra.Message << " / " << rb.Message;
        // A search-tab delete may remove a file that has no copy left (as
        // integrity-only); the group deletes never do.
        if (first != Call::Paths && second != Call::Paths) {
          const bool kept = (fs::exists(a) && contentOf(a) == bytes) ||
                            (fs::exists(b) && contentOf(b) == bytes);
          EXPECT_TRUE(kept) << ra.Message << " / " << rb.Message;
        }
        fs::remove_all(dir.path() / "race");
        fs::remove_all(dir.path() / "Dorvane-Quarantine");
        rows.db().exec("DELETE FROM files");
        rows.db().exec("DELETE FROM quarantine");
      }
    }
  }
}

// The copy a removal relies on vanishes after the decision, before the removal
// (another program, a user in a file manager): the removal must notice.
TEST_F(LastCopyTest, ACopyGoneBetweenDecisionAndRemovalKeepsTheFile) {
  HookFs hooked;
  app.setFileSystem(hooked);
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify);
    ASSERT_TRUE(app.SetVerifyBeforeDelete(verify));
    // Group 1 is removed first (it frees more); while its file goes, the copy
    // that group 2's removal relies on is deleted behind the program's back.
    const auto x1 = scanned("g1/x1.mp4", content('x', 8 * kChunk));
    const auto x2 = scanned("g1/x2.mp4", content('x', 8 * kChunk));
    const auto y1 = scanned("g2/y1.mp4", content('y'));
    const auto y2 = scanned("g2/y2.mp4", content('y'));
    search();
    hooked.onRemove(x1, [&] { fs::remove(y2); });
    const DeleteResult r = app.DeleteDBDupeFiles({number(x1), number(y1)}, rows.path());
    EXPECT_EQ(r.Deleted, Paths{x1});
    ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
    EXPECT_EQ(r.Problems[0], y1 + ": not deleted, the remaining copy " + y2 +
                                 " changed or vanished meanwhile");
    EXPECT_TRUE(fs::exists(y1));
    EXPECT_TRUE(r.Summary.find("skipped: 1") != std::string::npos) << r.Summary;
    hooked.onRemove(x1, {});
    fs::remove_all(dir.path() / "g1");
    fs::remove_all(dir.path() / "g2");
    rows.db().exec("DELETE FROM files");
  }
}

// Another caller's duplicate search replaced the list between the moment this
// caller saw it and its delete: the numbers now name other files.
TEST_F(LastCopyTest, ANumberThatNowNamesAnotherFileIsNotDeleted) {
  const auto a1 = scanned("a/1.mp4", content('a'));
  const auto a2 = scanned("a/2.mp4", content('a'));
  search();
  const int64_t meant = number(a1);
  // The second caller's index differs: a new, larger group comes first.
  const auto b1 = scanned("b/1.mp4", content('b', 9 * kChunk));
  const auto b2 = scanned("b/2.mp4", content('b', 9 * kChunk));
  search();
  ASSERT_NE(number(a1), meant);
  const DeleteResult r = app.DeleteDBDupeFiles({meant}, rows.path(), {a1});
  EXPECT_TRUE(r.Deleted.empty()) << r.Message;
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_TRUE(r.Problems[0].starts_with(a1 + ": not deleted, the duplicate list has changed"))
      << r.Problems[0];
  for (const auto& p : {a1, a2, b1, b2}) EXPECT_TRUE(fs::exists(p)) << p;

  // The same paths with the current numbers go as usual; lists of two lengths
  // are refused whole.
  const DeleteResult ok = app.DeleteDBDupeFiles({number(a1)}, rows.path(), {a1});
  EXPECT_EQ(ok.Deleted, Paths{a1}) << ok.Message;
  const DeleteResult odd = app.DeleteDBDupeFiles({number(b1)}, rows.path(), {b1, b2});
  EXPECT_TRUE(odd.Deleted.empty());
  EXPECT_TRUE(fs::exists(b1));
}

// With verification off nothing is read, but a file whose size or time differs
// from its row is no longer the file the user was shown.
TEST_F(LastCopyTest, VerificationOffStillRefusesAFileChangedSinceTheScan) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const auto a = scanned("a.mp4", content('a'));
  const auto b = scanned("b.mp4", content('a'));
  recordMtime(a);
  recordMtime(b);
  search();
  // Same size, other bytes, a later time: what an editor that rewrites tags does.
  testing::rewrite(a, content('z'));
  const auto later = fs::last_write_time(a) + std::chrono::seconds(30);
  fs::last_write_time(a, later);
  for (const auto& r : {app.DeleteDBDupeFiles({number(a)}, rows.path()),
                        app.DeleteFilesByPaths({a}, rows.path())}) {
    EXPECT_TRUE(r.Deleted.empty()) << r.Message;
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0], a + ": not deleted, the file changed since the scan");
  }
  EXPECT_TRUE(fs::exists(a));
}

// A NUL ends a path for the system: "/x/victim\0.mp4" would delete /x/victim.
TEST_F(LastCopyTest, APathWithANulIsRefused) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const auto victim = dir.write("victim", "keep me");
  const std::string hostile = victim + std::string(1, '\0') + ".mp4";
  const DeleteResult r = app.DeleteFilesByPaths({hostile}, "");
  EXPECT_TRUE(r.Deleted.empty()) << r.Message;
  EXPECT_TRUE(fs::exists(victim));
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_NE(r.Problems[0].find("NUL"), std::string::npos) << r.Problems[0];

  FileSystem& real = realFileSystem();
  EXPECT_FALSE(real.info(hostile));
  EXPECT_FALSE(real.openRead(hostile));
  EXPECT_FALSE(real.remove(hostile));
  EXPECT_FALSE(real.rename(hostile, victim + ".moved"));
  EXPECT_FALSE(real.openDirectory(dir.path().string() + std::string(1, '\0')));
  EXPECT_TRUE(fs::exists(victim));
}

}  // namespace
}  // namespace dorvane
