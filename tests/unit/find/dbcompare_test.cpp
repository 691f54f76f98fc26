// The duplicate search against real SQLite files: grouping, the documented
// order and numbering, creation times, hashing of rows without hash, stops.
#include "find/dbcompare.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "find/index_fixture.h"
#include "scan/walk.h"
#include "support/hook_fs.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace dorvane {
namespace {

using testing::IndexFixture;
using testing::TempDir;

constexpr int64_t kMB = 1048576;

Config testConfig() {
  Config c = DefaultConfig();
  c.HashWorkers = 1;
  return c;
}

std::vector<std::string> groupPaths(const DBDupeGroup& g) {
  std::vector<std::string> out;
  for (const auto& f : g.Files) out.push_back(f.FilePath);
  return out;
}


class DBCompareTest : public ::testing::Test {
 protected:
  DBCompareTest() : index(dir.file("index.db")) {}

  DBDupeOutcome find(const ProgressReport& progress = nullptr, std::stop_token stop = {},
                     FileSystem& fs = realFileSystem()) {
    return FindDBDuplicates(stop, config, index.path(), progress, fs);
  }

  TempDir dir;
  IndexFixture index;
  Config config = testConfig();
};

// Three copies of 10 MB and two of 20 MB free 20 MB each; the tie goes to the
// group whose first-arrived path sorts first, which need not be the path that
// sorts first inside the group. Two copies of 30 MB come before both.
TEST_F(DBCompareTest, GroupsComeLargestReclaimableFirstWithFirstArrivedTieBreak) {
  struct Case {
    const char* name;
    std::vector<std::string> threeOfTen;  // in arrival order
    std::vector<std::string> twoOfTwenty;
    bool threeFirst;
  } cases[] = {
      {"three arrived first with the smaller path",
       {"/b/1", "/b/2", "/b/3"},
       {"/m/1", "/m/2"},
       true},
      {"three sorted first but arrived later", {"/z/1", "/a/2", "/a/3"}, {"/m/1", "/m/2"}, false},
  };
  // Without other rows most rows share a size and the table is read through;
  // among many files of unique size the rows are found through the size index.
  // Order and groups must not depend on which.
  for (const int uniqueRows : {0, 100})
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.name) + ", unique rows " + std::to_string(uniqueRows));
    TempDir d;
    IndexFixture idx(d.file("i.db"));
    for (int i = 0; i < uniqueRows; i += 2) idx.add("/0/" + std::to_string(i), 100 + i);
    idx.add("/c/1", 30 * kMB, "cccccccccccccccc");
    for (const auto& p : tc.threeOfTen) idx.add(p, 10 * kMB, "aaaaaaaaaaaaaaaa");
    for (const auto& p : tc.twoOfTwenty) idx.add(p, 20 * kMB, "bbbbbbbbbbbbbbbb");
    idx.add("/c/0", 30 * kMB, "cccccccccccccccc");
    idx.add("/u/1", 10 * kMB, "0123456789abcdef");  // same size, other content
    for (int i = 1; i < uniqueRows; i += 2) idx.add("/0/" + std::to_string(i), 100 + i);

    const DBDupeOutcome out = FindDBDuplicates({}, config, idx.path(), nullptr);
    ASSERT_TRUE(out.status) << out.status.error();
    ASSERT_EQ(out.groups.size(), 3u);
    EXPECT_EQ(out.rowsRead, 8);
    EXPECT_EQ(out.groups[0].FileSize, 30 * kMB);
    EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{"/c/0", "/c/1"}));
    const DBDupeGroup& three = out.groups[tc.threeFirst ? 1 : 2];
    const DBDupeGroup& two = out.groups[tc.threeFirst ? 2 : 1];
    EXPECT_EQ(three.FileSize, 10 * kMB);
    EXPECT_EQ(three.Hash, "aaaaaaaa");
    EXPECT_EQ(two.FileSize, 20 * kMB);

    // Numbers run without gaps through the groups in their final order; each
    // group's files are in ascending path order.
    int64_t next = 0;
    for (size_t g = 0; g < out.groups.size(); ++g) {
      EXPECT_EQ(out.groups[g].GroupIndex, static_cast<int64_t>(g));
      auto paths = groupPaths(out.groups[g]);
      EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
      for (const auto& f : out.groups[g].Files) EXPECT_EQ(f.FileIndex, next++);
    }
    EXPECT_EQ(next, 7);
  }
}

TEST_F(DBCompareTest, IndexWithOnlyUniqueSizesReadsNoRows) {
  index.add("/a", 1, "1111111111111111");
  index.add("/b", 2, "1111111111111111");
  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status);
  EXPECT_TRUE(out.groups.empty());
  EXPECT_EQ(out.rowsRead, 0);
}

TEST_F(DBCompareTest, CreationTimeInLocalTimeWithTheConfiguredLayout) {
  testing::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  index.add("/a", 5, "1111111111111111", 1735685998);  // 2024-12-31 22:59:58 UTC
  index.add("/b", 5, "1111111111111111", 0);
  index.add("/c", 5, "1111111111111111", -5);
  struct Case {
    std::string layout;
    std::string expected;
  } cases[] = {
      {"", "31.12.2024 23:59:58"},  // the default layout
      {"%d.%m.%Y %H:%M:%S", "31.12.2024 23:59:58"},
      {"%Y-%m-%d", "2024-12-31"},
  };
  for (const auto& tc : cases) {
    config.DateTimeFormat = tc.layout;
    const DBDupeOutcome out = find();
    ASSERT_TRUE(out.status);
    ASSERT_EQ(out.groups.size(), 1u);
    const auto& files = out.groups[0].Files;
    EXPECT_EQ(files[0].FileCreated, 1735685998);
    EXPECT_EQ(files[0].FileCreatedStr, tc.expected) << tc.layout;
    EXPECT_EQ(files[1].FileCreatedStr, "");
    EXPECT_EQ(files[2].FileCreatedStr, "");
  }
}

TEST_F(DBCompareTest, RowsWithoutHashAreHashedAndWrittenBack) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  const std::string c = dir.write("c.mp4", std::string(300, 'C'));  // same size, other content
  const std::string lone = dir.write("lone.mp4", std::string(999, 'L'));
  index.addFile(a1, true);
  index.addFile(a2, false);
  index.addFile(c, false);
  index.add(dir.file("gone.mp4"), 300);  // cannot be read
  index.addFile(lone, false);            // unique size: never hashed

  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status) << out.status.error();
  ASSERT_EQ(out.groups.size(), 1u);
  EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{a1, a2}));
  EXPECT_EQ(out.rowsRead, 4);
  EXPECT_EQ(out.phases.headed, 3);  // no longer than a head: read once, whole

  const auto stored = index.hashes();
  EXPECT_EQ(stored.at(a2), stored.at(a1));
  EXPECT_EQ(stored.at(c), *calcHash(c, 1048576));  // written though in no group
  EXPECT_EQ(stored.at(dir.file("gone.mp4")), "");
  EXPECT_EQ(stored.at(lone), "");
}

// The rows are held packed (texts back to back): a stored name that is not
// the path's last element, stored hashes of any length and a file changed
// since the scan must come out as they went in.
TEST_F(DBCompareTest, NamesHashesAndChangedFilesComeThroughThePackedRows) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  const std::string a3 = dir.write("a3.mp4", std::string(300, 'A'));
  const std::string grown = dir.write("grown.mp4", std::string(300, 'A'));
  index.addFile(a1, false);
  index.addFile(a2, true);
  index.addFile(a3, false);
  index.addFile(grown, false);
  dir.write("grown.mp4", std::string(400, 'A'));  // after the scan
  index.exec("UPDATE files SET file_name = 'Umbenannt ä.mp4' WHERE file_path = '" + a3 + "'");
  index.add("/s/x1", 5, "x");
  index.add("/s/xy", 5, "xy");
  index.add("/s/x2", 5, "x");

  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status) << out.status.error();
  EXPECT_EQ(out.changedSinceScan, 1);
  ASSERT_EQ(out.groups.size(), 2u);
  EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{a1, a2, a3}));
  EXPECT_EQ(out.groups[0].Files[0].FileName, "a1.mp4");
  EXPECT_EQ(out.groups[0].Files[2].FileName, "Umbenannt ä.mp4");
  EXPECT_EQ(groupPaths(out.groups[1]), (std::vector<std::string>{"/s/x1", "/s/x2"}));
  EXPECT_EQ(out.groups[1].Hash, "x");
  EXPECT_EQ(index.hashes().at(grown), "");
}

// The rows to hash and the rows of repeated hashes are read by one pass over
// the table when they are many, and by look-ups in the hash index when the
// rest of the table is large (here: rows of unique sizes). Both ways must
// find the same rows, including an older row whose hash is NULL.
TEST_F(DBCompareTest, PassAndLookUpsFindTheSameRows) {
  for (const int filler : {0, 60}) {
    SCOPED_TRACE(filler);
    TempDir here;
    IndexFixture db(here.file("index.db"));
    const std::string a1 = here.write("a1.mp4", std::string(300, 'A'));
    const std::string a2 = here.write("a2.mp4", std::string(300, 'A'));
    const std::string a3 = here.write("a3.mp4", std::string(300, 'A'));
    const std::string b1 = here.write("b1.mp4", std::string(500, 'B'));
    const std::string b2 = here.write("b2.mp4", std::string(500, 'B'));
    db.addFile(a1, true);
    for (int i = 0; i < filler; ++i) db.add("/f/" + std::to_string(i), 1000 + i, fmt::format("{:016x}", i));
    db.addFile(a2, false);
    db.addFile(a3, false);
    db.exec("UPDATE files SET file_hash = NULL WHERE file_path = '" + a3 + "'");
    db.addFile(b1, true);
    db.addFile(b2, true);

    const DBDupeOutcome out = FindDBDuplicates({}, config, db.path(), nullptr, realFileSystem());
    ASSERT_TRUE(out.status) << out.status.error();
    EXPECT_EQ(out.phases.headed, 2);
    EXPECT_EQ(out.rowsRead, 5);
    ASSERT_EQ(out.groups.size(), 2u);
    EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{a1, a2, a3}));
    EXPECT_EQ(groupPaths(out.groups[1]), (std::vector<std::string>{b1, b2}));
    EXPECT_EQ(db.hashes().at(a3), *calcHash(a1, 1048576));
  }
}

// Storing hashes can fail (an index on a share mounted read-only, a writer
// holding the lock): the groups still come from the hashes computed now,
// together with the stored ones they match.
TEST_F(DBCompareTest, HashesThatCannotBeStoredStillFormTheirGroups) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  const std::string a3 = dir.write("a3.mp4", std::string(300, 'A'));
  const std::string b = dir.write("b.mp4", std::string(300, 'B'));
  index.addFile(a1, true);
  index.addFile(a2, false);
  index.addFile(a3, false);
  index.addFile(b, false);
  index.exec("CREATE TRIGGER refuse BEFORE UPDATE ON files BEGIN SELECT RAISE(ABORT, 'read-only'); END");

  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status) << out.status.error();
  ASSERT_EQ(out.groups.size(), 1u);
  EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{a1, a2, a3}));
  EXPECT_EQ(index.hashes().at(a2), "");
}

// A row may be replaced by another client's scan while its file is read; its
// place in the table can then hold another path, which must not receive the
// hash of the file read.
TEST_F(DBCompareTest, AHashGoesOnlyToTheRowOfItsOwnPath) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  index.addFile(a1, false);
  index.addFile(a2, false);
  testing::HookFs fs;
  // a2 holds the largest rowid, which a row inserted after its removal takes.
  fs.onRead(a2, [&] {
    index.remove(a2);
    index.add(dir.file("other.mp4"), 300);
  });
  const DBDupeOutcome out = find(nullptr, {}, fs);
  ASSERT_TRUE(out.status) << out.status.error();
  EXPECT_TRUE(out.groups.empty());
  const auto stored = index.hashes();
  EXPECT_EQ(stored.at(a1), *calcHash(a1, 1048576));
  EXPECT_EQ(stored.at(dir.file("other.mp4")), "");
  EXPECT_FALSE(stored.contains(a2));
}

// Files of one size are told apart by their heads first; only files whose
// size and head both collide have their chunk read. The groups must be those
// of size and chunk hash alone, the old definition, computed here directly.
TEST_F(DBCompareTest, HeadsDecideFirstAndTheGroupsStayThoseOfSizeAndChunk) {
  config.HashChunkSize = 3 * kHeadHashBytes;
  const int64_t size = 4 * kHeadHashBytes;  // the chunk ends before the file does
  const std::string base(size, 'x');
  const auto variant = [&](int64_t at, char c) {
    std::string s = base;
    s[at] = c;
    return s;
  };
  struct File {
    const char* name;
    std::string content;
    bool chunkRead;  // its size and head collide with another file's
  };
  const std::vector<File> files = {
      {"same1", base, true},
      {"same2", base, true},
      {"after-head", variant(kHeadHashBytes + 10, 'a'), true},          // differs inside the chunk
      {"after-chunk", variant(3 * kHeadHashBytes + 10, 'b'), true},     // differs after it
      {"in-head", variant(10, 'c'), false},                             // differs in the head
      {"in-head-too", variant(kHeadHashBytes - 1, 'd'), false},
  };
  std::map<std::pair<int64_t, std::string>, std::vector<std::string>> expected;
  for (const File& f : files) {
    const std::string path = dir.write(std::string(f.name) + ".mp4", f.content);
    index.addFile(path, false);
    expected[{size, *calcHash(path, config.HashChunkSize)}].push_back(path);
  }
  const std::string small1 = dir.write("small1.mp4", "tiny");
  const std::string small2 = dir.write("small2.mp4", "tiny");
  index.addFile(small1, false);
  index.addFile(small2, false);
  expected[{4, *calcHash(small1, config.HashChunkSize)}] = {small1, small2};
  std::set<std::vector<std::string>> oldGroups;
  for (auto& [key, paths] : expected) {
    std::sort(paths.begin(), paths.end());
    if (paths.size() > 1) oldGroups.insert(paths);
  }

  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status) << out.status.error();
  std::set<std::vector<std::string>> groups;
  for (const auto& g : out.groups) groups.insert(groupPaths(g));
  EXPECT_EQ(groups, oldGroups);
  ASSERT_EQ(groups.size(), 2u);  // same1 + same2 + after-chunk, small1 + small2
  EXPECT_EQ(out.phases.headed, 8);
  EXPECT_EQ(out.phases.hashed, 4);
  const auto hashes = index.hashes();
  const auto heads = index.heads();
  for (const File& f : files) {
    const std::string path = dir.file(std::string(f.name) + ".mp4");
    SCOPED_TRACE(path);
    EXPECT_EQ(hashes.at(path).empty(), !f.chunkRead);
    EXPECT_TRUE(heads.contains(path));
  }
  EXPECT_EQ(hashes.at(small1), *calcHash(small1, config.HashChunkSize));
  // Read on from its head, a chunk hashes as a read from the start does.
  EXPECT_EQ(hashes.at(dir.file("after-chunk.mp4")),
            *calcHash(dir.file("after-chunk.mp4"), config.HashChunkSize));

  // A second search reads nothing: every head and chunk needed is stored.
  const DBDupeOutcome again = find();
  ASSERT_TRUE(again.status) << again.status.error();
  EXPECT_EQ(again.phases.headed + again.phases.hashed, 0);
  groups.clear();
  for (const auto& g : again.groups) groups.insert(groupPaths(g));
  EXPECT_EQ(groups, oldGroups);

  // A new copy of a file decided by its head: the stored heads find its
  // partner, whose chunk is read now.
  const std::string copy = dir.write("in-head-copy.mp4", files[4].content);
  index.addFile(copy, false);
  const DBDupeOutcome third = find();
  ASSERT_TRUE(third.status) << third.status.error();
  EXPECT_EQ(third.phases.headed, 1);
  EXPECT_EQ(third.phases.hashed, 2);
  EXPECT_EQ(third.groups.size(), 3u);
}

// A row hashed before heads were stored (by a scan, or an older version)
// could share any head: a new file of its size has its chunk read.
TEST_F(DBCompareTest, ARowHashedWithoutHeadLeavesItsSizeOpen) {
  const int64_t size = 2 * kHeadHashBytes;
  const std::string a = dir.write("a.mp4", std::string(size, 'a'));
  const std::string b = dir.write("b.mp4", std::string(size, 'a'));
  index.addFile(a, true);
  index.addFile(b, false);
  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status) << out.status.error();
  EXPECT_EQ(out.phases.hashed, 1);
  ASSERT_EQ(out.groups.size(), 1u);
  EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{a, b}));
}

// A file rewritten between its head and its chunk (same size, its time put
// back) must not get a hash: its chunk no longer goes with its head.
TEST_F(DBCompareTest, AFileChangedBetweenTheStagesGetsNoHash) {
  const int64_t size = 2 * kHeadHashBytes;
  const std::string a = dir.write("a.mp4", std::string(size, 'a'));
  const std::string b = dir.write("b.mp4", std::string(size, 'a'));
  index.addFile(a, false);
  index.addFile(b, false);
  std::atomic<int> opens{0};
  testing::HookFs fs;
  fs.onRead(b, [&] {
    if (++opens != 2) return;  // the head's read passes
    const auto time = std::filesystem::last_write_time(b);
    dir.write("b.mp4", std::string(size, 'z'));
    std::filesystem::last_write_time(b, time);
  });
  const DBDupeOutcome out = find(nullptr, {}, fs);
  ASSERT_TRUE(out.status) << out.status.error();
  EXPECT_EQ(opens.load(), 2);
  EXPECT_EQ(out.changedSinceScan, 1);
  EXPECT_TRUE(out.groups.empty());
  EXPECT_EQ(index.hashes().at(b), "");
  EXPECT_EQ(index.hashes().at(a), *calcHash(a, 1048576));
}

// The chunk is read on from the head the search read before: a file that
// grew or shrank in between gets no hash (its row no longer describes it).
TEST_F(DBCompareTest, AFileResizedBetweenItsHeadAndItsChunkGetsNoHash) {
  const int64_t size = 3 * kHeadHashBytes;
  const std::string same(size, 'a');
  struct Case {
    const char* name;
    std::string later;  // b's content when its chunk is read
  };
  const Case cases[] = {
      {"grown", same + "more"},
      {"shrunk inside the head", std::string(10, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = dir.write("a.mp4", same);
    const std::string b = dir.write("b.mp4", same);
    index.exec("DELETE FROM files");
    index.addFile(a, false);
    index.addFile(b, false);
    std::atomic<int> opens{0};
    testing::HookFs fs;
    fs.onRead(b, [&] {
      if (++opens != 2) return;  // the head's read passes
      const auto time = std::filesystem::last_write_time(b);
      dir.write("b.mp4", c.later);
      std::filesystem::last_write_time(b, time);
    });
    const DBDupeOutcome out = find(nullptr, {}, fs);
    ASSERT_TRUE(out.status) << out.status.error();
    EXPECT_EQ(opens.load(), 2);
    EXPECT_EQ(out.changedSinceScan, 1);
    EXPECT_TRUE(out.groups.empty());
    EXPECT_EQ(index.hashes().at(a), *calcHash(a, 1048576));
    EXPECT_EQ(index.hashes().at(b), "");
  }
}

// Heads taken over another length than today's mean nothing: they are
// cleared, and read again.
TEST_F(DBCompareTest, HeadsOfAnotherLengthAreReadAgain) {
  const int64_t size = 2 * kHeadHashBytes;
  const std::string a = dir.write("a.mp4", std::string(size, 'a'));
  const std::string b = dir.write("b.mp4", std::string(size, 'b'));
  index.addFile(a, false);
  index.addFile(b, false);
  ASSERT_TRUE(find().status);
  EXPECT_EQ(index.heads().size(), 2u);
  index.exec("UPDATE meta SET value = '1' WHERE key = 'head_bytes'");
  const DBDupeOutcome out = find();
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.phases.headed, 2);
  EXPECT_EQ(out.phases.hashed, 0);
}

// An index of the version before heads opens with its rows as they were and
// gets the heads of the files the search reads.
TEST(DBCompareMigration, AnOlderIndexOpensUnchangedAndGetsItsHeads) {
  TempDir dir;
  const std::string path = dir.file("old.db");
  const int64_t size = 2 * kHeadHashBytes;
  const std::string a = dir.write("a.mp4", std::string(size, 'a'));
  const std::string b = dir.write("b.mp4", std::string(size, 'b'));
  const std::string c = dir.write("c.mp4", std::string(size, 'b'));
  {
    auto db = Db::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(fmt::format(
        "CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, "
        "file_size INTEGER NOT NULL, file_hash TEXT, file_created INTEGER, file_mtime INTEGER);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
        "INSERT INTO meta VALUES ('hash_chunk_size', '1048576');"
        "INSERT INTO files VALUES ('a.mp4', '{}', {}, '', 5, 0), ('b.mp4', '{}', {}, '', 5, 0), "
        "('c.mp4', '{}', {}, '', 5, 0);",
        a, size, b, size, c, size)));
  }
  const DBDupeOutcome out = FindDBDuplicates({}, testConfig(), path, nullptr, realFileSystem());
  ASSERT_TRUE(out.status) << out.status.error();
  ASSERT_EQ(out.groups.size(), 1u);
  EXPECT_EQ(groupPaths(out.groups[0]), (std::vector<std::string>{b, c}));
  EXPECT_EQ(out.phases.headed, 3);
  EXPECT_EQ(out.phases.hashed, 2);
  IndexFixture index(path);
  EXPECT_EQ(index.heads().size(), 3u);
  EXPECT_EQ(index.hashes().at(a), "");
  EXPECT_EQ(out.groups[0].Files[0].FileCreated, 5);
}

TEST_F(DBCompareTest, StopDuringHashingWritesNothing) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  index.addFile(a1, false);
  index.addFile(a2, false);
  std::stop_source stop;
  testing::HookFs fs;
  fs.onRead(a1, [&] { stop.request_stop(); });
  fs.onRead(a2, [&] { stop.request_stop(); });
  const DBDupeOutcome out = find(nullptr, stop.get_token(), fs);
  ASSERT_FALSE(out.status);
  EXPECT_EQ(out.status.error(), kCancelled);
  EXPECT_EQ(out.status.error().code(), ErrorCode::Stopped);
  for (const auto& [path, hash] : index.hashes()) EXPECT_EQ(hash, "") << path;
}

TEST_F(DBCompareTest, StopDuringGroupingKeepsTheWrittenHashes) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  index.addFile(a1, false);
  index.addFile(a2, false);
  index.add("/x/1", 7, "1111111111111111");
  index.add("/x/2", 7, "1111111111111111");
  std::stop_source stop;
  // Each report waits out the throttle's interval so that every tick is
  // reported; the first tick after the two heads read and the two rows
  // decided is a grouping tick.
  const auto progress = [&](int64_t done, int64_t) {
    if (done == 5) stop.request_stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(210));
  };
  const DBDupeOutcome out = find(progress, stop.get_token());
  ASSERT_FALSE(out.status);
  EXPECT_EQ(out.status.error(), kCancelled);
  EXPECT_EQ(out.status.error().code(), ErrorCode::Stopped);
  const auto stored = index.hashes();
  EXPECT_EQ(stored.at(a1), *calcHash(a1, 1048576));
  EXPECT_EQ(stored.at(a2), stored.at(a1));
}

TEST_F(DBCompareTest, ProgressCountsHashesAndSizesAndEndsWithTheTotal) {
  const std::string a1 = dir.write("a1.mp4", std::string(300, 'A'));
  const std::string a2 = dir.write("a2.mp4", std::string(300, 'A'));
  index.addFile(a1, false);
  index.addFile(a2, false);
  index.add("/x/1", 7, "1111111111111111");
  index.add("/x/2", 7, "1111111111111111");
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> calls;
  const DBDupeOutcome out = find([&](int64_t done, int64_t total) {
    std::lock_guard lock(mu);
    calls.emplace_back(done, total);
  });
  ASSERT_TRUE(out.status);
  ASSERT_FALSE(calls.empty());
  // Two heads, two rows decided, two sizes.
  EXPECT_EQ(calls.front(), std::make_pair(int64_t{1}, int64_t{6}));
  EXPECT_EQ(calls.back(), std::make_pair(int64_t{6}, int64_t{6}));
}

}  // namespace
}  // namespace dorvane
