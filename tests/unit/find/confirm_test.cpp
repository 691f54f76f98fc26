// The confirmation of duplicate groups through App, on real files: near
// duplicates split off, stored whole-content hashes reused while a file is
// unchanged and read again once it changed, hard links counted once, Stop.
#include "find/confirm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/operation.h"
#include "safedelete/groups_fixture.h"
#include "support/hook_fs.h"

namespace dorvane {
namespace {

using testing::content;
using testing::kChunk;
using testing::lastByteChanged;

// Counts the reads of each path.
class CountingFs : public testing::HookFs {
 public:
  Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override {
    {
      std::lock_guard lock(mu);
      ++reads[path];
    }
    return HookFs::openRead(path);
  }
  int total() {
    std::lock_guard lock(mu);
    int n = 0;
    for (const auto& [path, count] : reads) n += count;
    return n;
  }
  void clear() {
    std::lock_guard lock(mu);
    reads.clear();
  }
  std::mutex mu;
  std::map<std::string, int> reads;
};

class ConfirmTest : public testing::GroupsFixture {
 protected:
  ConfirmTest() { app.setFileSystem(fs); }

  // Group paths (each entry's path, links in brackets) of the kept groups.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& g : app.lastDBDupeGroups()) {
      std::string line = g.Confirmed ? "+" : "-";
      for (const auto& f : g.Files) {
        line += " " + std::filesystem::path(f.FilePath).filename().string();
        for (const auto& link : f.HardLinks) {
          line += "[" + std::filesystem::path(link).filename().string() + "]";
        }
      }
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  CountingFs fs;
};

TEST_F(ConfirmTest, SplitsNearDuplicatesAndCollapsesHardLinks) {
  const std::string a = content('a');
  scanned("a1.bin", a);
  scanned("a2.bin", a);
  // Same size and first chunk as a1, another last byte: no copy.
  scanned("near.bin", lastByteChanged(a));
  // Small files are covered whole by the partial hash: never read.
  const std::string small = content('s', kChunk);
  scanned("s1.bin", small);
  scanned("s2.bin", small);
  // h1 and h2 are one file; h3 is a copy.
  const std::string h = content('h');
  const std::string h1 = scanned("h1.bin", h);
  std::filesystem::create_hard_link(h1, dir.file("h2.bin"));
  rows.addScanned(dir.file("h2.bin"), static_cast<int64_t>(h.size()), kChunk);
  scanned("h3.bin", h);
  // Only two names of one file: no group at all.
  const std::string k = content('k');
  const std::string k1 = scanned("k1.bin", k);
  std::filesystem::create_hard_link(k1, dir.file("k2.bin"));
  rows.addScanned(dir.file("k2.bin"), static_cast<int64_t>(k.size()), kChunk);
  search();
  ASSERT_EQ(app.lastDBDupeGroups().size(), 4u);
  fs.clear();

  const DBDupeResult r = app.ConfirmDBGroups(rows.path());
  // near.bin is left out; no group split in two, and k1/k2 were one file.
  EXPECT_EQ(r.Message,
            "Confirmed 4 groups: 3 true groups, 0 split off, 60.0 KB read; 1 file that differs "
            "from the rest of its group was left out");
  EXPECT_EQ(shown(), (std::vector<std::string>{"+ a1.bin a2.bin", "+ h1.bin[h2.bin] h3.bin",
                                                "+ s1.bin s2.bin"}));
  // Every large file once: one read for the two names of h1, none for k1.
  EXPECT_EQ(fs.reads, (std::map<std::string, int>{{dir.file("a1.bin"), 1},
                                                   {dir.file("a2.bin"), 1},
                                                   {dir.file("near.bin"), 1},
                                                   {dir.file("h1.bin"), 1},
                                                   {dir.file("h3.bin"), 1}}));
  // The answer and the kept groups agree, numbered anew without gaps.
  int64_t next = 0;
  for (const auto& g : r.Groups) {
    for (const auto& f : g.Files) EXPECT_EQ(f.FileIndex, next++);
  }
  EXPECT_EQ(app.lastDBDupeGroups().size(), r.Groups.size());
}

TEST_F(ConfirmTest, UnchangedFilesAreNotReadAgainAndChangedOnesAre) {
  const std::string a = content('a');
  scanned("a1.bin", a);
  const std::string a2 = scanned("a2.bin", a);
  scanned("a3.bin", a);
  search();
  ASSERT_TRUE(app.ConfirmDBGroups(rows.path()).Message.starts_with("Confirmed 1 group:"));
  fs.clear();

  // The search again, then a second confirmation: the stored hashes answer
  // for all three files.
  search();
  DBDupeResult second = app.ConfirmDBGroups(rows.path());
  EXPECT_EQ(second.Message, "Confirmed 1 group: 1 true group, 0 split off, 0 B read");
  EXPECT_EQ(fs.total(), 0);
  ASSERT_EQ(second.Groups.size(), 1u);
  EXPECT_TRUE(second.Groups[0].Confirmed);

  // a2 gets another last byte and a later time: it alone is read again and
  // leaves the group.
  testing::rewrite(a2, lastByteChanged(a));
  std::filesystem::last_write_time(
      a2, std::filesystem::last_write_time(a2) + std::chrono::seconds(10));
  const DBDupeResult third = app.ConfirmDBGroups(rows.path());
  EXPECT_EQ(fs.reads, (std::map<std::string, int>{{a2, 1}}));
  EXPECT_EQ(shown(), (std::vector<std::string>{"+ a1.bin a3.bin"}));
  EXPECT_EQ(third.Message,
            "Confirmed 1 group: 1 true group, 0 split off, 12.0 KB read; 1 file that differs from "
            "the rest of its group was left out");
}

TEST_F(ConfirmTest, TheNextSearchKeepsWhatWasConfirmedWhileFilesAreUnchanged) {
  const std::string a = content('a');
  scanned("a1.bin", a);
  const std::string a2 = scanned("a2.bin", a);
  scanned("near.bin", lastByteChanged(a));
  const std::string b = content('b');
  scanned("b1.bin", b);
  scanned("b2.bin", b);
  const std::string small = content('s', kChunk);
  scanned("s1.bin", small);
  scanned("s2.bin", small);
  search();
  // Before any confirmation only the small files, hashed whole, are vouched for.
  EXPECT_EQ(shown(), (std::vector<std::string>{"+ s1.bin s2.bin", "- a1.bin a2.bin near.bin",
                                                "- b1.bin b2.bin"}));
  ASSERT_TRUE(app.ConfirmDBGroups(rows.path()).Message.starts_with("Confirmed 3 groups"));

  // Found again: confirmed, and near.bin split off, without reading a file.
  fs.clear();
  search();
  EXPECT_EQ(fs.total(), 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"+ a1.bin a2.bin", "+ b1.bin b2.bin",
                                                "+ s1.bin s2.bin"}));

  // a2 has another time now: its stored hash no longer speaks for it, so its
  // group comes back as the search found it, unconfirmed; still nothing read.
  std::filesystem::last_write_time(
      a2, std::filesystem::last_write_time(a2) + std::chrono::seconds(10));
  search();
  EXPECT_EQ(fs.total(), 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"+ b1.bin b2.bin", "+ s1.bin s2.bin",
                                                "- a1.bin a2.bin near.bin"}));
}

TEST_F(ConfirmTest, RefusalsAndStop) {
  EXPECT_EQ(app.ConfirmDBGroups(rows.path()).Message, "Find duplicates first.");
  EXPECT_EQ(app.ConfirmDBGroups("").Message, "Select database first");

  const std::string a = content('a');
  const std::string a1 = scanned("a1.bin", a);
  scanned("a2.bin", a);
  const std::string b = content('b');
  scanned("b1.bin", b);
  scanned("b2.bin", b);
  search();
  EXPECT_EQ(app.ConfirmDBGroups(dir.file("other.db")).Message, "Find duplicates first.");

  {
    auto running = OperationGuard::begin(app, OperationGuard::Kind::Scan);
    ASSERT_TRUE(running);
    EXPECT_EQ(app.ConfirmDBGroups(rows.path()).Message, kAnotherOperationRunning);
  }

  // Stop while the first file is opened: nothing is confirmed, both groups
  // stay as they were.
  fs.onRead(a1, [&] { app.StopConfirm(); });
  const DBDupeResult stopped = app.ConfirmDBGroups(rows.path());
  EXPECT_TRUE(stopped.Message.starts_with("Confirmation stopped: 0 of 2 groups confirmed"))
      << stopped.Message;
  EXPECT_EQ(shown(), (std::vector<std::string>{"- a1.bin a2.bin", "- b1.bin b2.bin"}));
}

TEST_F(ConfirmTest, DeletingAnEntryWithHardLinksRemovesEveryName) {
  const std::string h = content('h');
  const std::string h1 = scanned("h1.bin", h);
  const std::string h2 = dir.file("h2.bin");
  std::filesystem::create_hard_link(h1, h2);
  rows.addScanned(h2, static_cast<int64_t>(h.size()), kChunk);
  const std::string h3 = scanned("h3.bin", h);
  search();
  app.ConfirmDBGroups(rows.path());
  ASSERT_EQ(shown(), (std::vector<std::string>{"+ h1.bin[h2.bin] h3.bin"}));

  const DeleteResult r = app.DeleteDBDupeFiles({number(h1)}, rows.path(), {h1});
  EXPECT_EQ(r.Deleted, (std::vector<std::string>{h1, h2})) << r.Message;
  EXPECT_TRUE(std::filesystem::exists(h3));
  EXPECT_FALSE(rows.has(h1) || rows.has(h2));
}

}  // namespace
}  // namespace dorvane
