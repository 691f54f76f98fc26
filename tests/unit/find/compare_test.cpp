// The folder comparison against real files in temporary folders and real
// SQLite files: matching, self-pairs, filters, write-back, faults and stops.
#include "find/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/log.h"
#include "find/dbcompare.h"
#include "find/index_fixture.h"
#include "scan/walk.h"
#include "support/faulty_fs.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::IndexFixture;
using testing::TempDir;
using testing::fileNotFoundText;

std::string bytes(char c, size_t n) { return std::string(n, c); }

std::string hashOf(const std::string& content) {
  TempDir d;
  return *calcHash(d.write("f", content), 1048576);
}

Config testConfig() {
  Config c = DefaultConfig();
  c.ValidExtensions = {".mp4", ".jpg"};
  c.MinFileSize = 4;
  c.HashWorkers = 2;
  c.WalkWorkers = 2;
  c.ExcludeFolders = {"@recycle"};
  return c;
}

std::vector<std::string> pathsOf(const std::vector<FileRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.FilePath);
  return out;
}

// Captures the error log for one test.
class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](std::string_view text) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(text);
    });
  }
  ~LogCapture() { setLogSink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class CompareTest : public ::testing::Test {
 protected:
  CompareTest() : index(dir.file("index.db")) {}

  std::string archive(const std::string& name, const std::string& content) {
    return dir.write("archive/" + name, content);
  }
  std::string import(const std::string& name, const std::string& content) {
    return dir.write("import/" + name, content);
  }
  std::string importDir() const { return dir.file("import"); }

  CompareOutcome compare(const std::string& folder, bool subfolders,
                         const ProgressReport& progress = nullptr, std::stop_token stop = {},
                         FileSystem& fs = realFileSystem()) {
    return CompareFolderCollect(stop, config, folder, index.path(), subfolders, progress, fs);
  }

  TempDir dir;
  IndexFixture index;
  Config config = testConfig();
};

TEST_F(CompareTest, CameraImportSplitsIntoStoredAndNewFiles) {
  const std::string a = archive("a.mp4", bytes('A', 100));
  const std::string b = archive("b.mp4", bytes('B', 200));
  const std::string c = archive("c.mp4", bytes('C', 300));
  const std::string d = archive("d.mp4", bytes('D', 400));
  index.addFile(a, true);
  index.addFile(b, false);
  index.addFile(c, false);
  index.addFile(d, false);

  const std::string i1 = import("1.mp4", bytes('A', 100));
  const std::string i2 = import("2.MP4", bytes('A', 100));  // extension in capitals
  const std::string i3 = import("3.jpg", bytes('B', 200));
  const std::string x = import("x.mp4", bytes('X', 300));  // size of c, other content
  const std::string y = import("y.mp4", bytes('Y', 500));  // size not in the index
  import("tiny.mp4", "abc");                               // below min_file_size
  import("note.txt", bytes('A', 100));                     // extension not admitted
  import("sub/s.mp4", bytes('A', 100));                    // below the folder

  const CompareOutcome out = compare(importDir(), false);
  ASSERT_TRUE(out.status) << out.status.error();

  const std::string hashA = hashOf(bytes('A', 100));
  const std::string hashB = hashOf(bytes('B', 200));
  const std::vector<Duplicate> expected = {
      {{"1.mp4", i1, 100, hashA, 0}, {"a.mp4", a, 100, hashA, 0}},
      {{"2.MP4", i2, 100, hashA, 0}, {"a.mp4", a, 100, hashA, 0}},
      // The stored copy as read: its hash was only computed now.
      {{"3.jpg", i3, 200, hashB, 0}, {"b.mp4", b, 200, "", 0}},
  };
  EXPECT_EQ(out.duplicates, expected);
  // Unmatched sizes first (no hash), then hashed candidates without a match.
  ASSERT_EQ(out.unique.size(), 2u);
  EXPECT_EQ(out.unique[0], (FileRecord{"y.mp4", y, 500, "", 0}));
  EXPECT_EQ(out.unique[1], (FileRecord{"x.mp4", x, 300, hashOf(bytes('X', 300)), 0}));
  EXPECT_EQ(out.stats.FilesCompared, 5);
  EXPECT_EQ(out.stats.BytesCompared, 100 + 100 + 200 + 300);

  // Rows of the candidates' sizes gained their hash; others stay without.
  const auto stored = index.hashes();
  EXPECT_EQ(stored.at(b), hashB);
  EXPECT_EQ(stored.at(c), hashOf(bytes('C', 300)));
  EXPECT_EQ(stored.at(d), "");
}

TEST_F(CompareTest, SubfoldersAreWalkedExceptExcludedNames) {
  const std::string a = archive("a.mp4", bytes('A', 100));
  index.addFile(a, true);
  const std::string top = import("1.mp4", bytes('A', 100));
  const std::string deep = import("sub/deeper/s.mp4", bytes('A', 100));
  import("@Recycle/r.mp4", bytes('A', 100));
  const std::string fresh = import("sub/new.mp4", bytes('N', 50));

  const CompareOutcome out = compare(importDir(), true);
  ASSERT_TRUE(out.status) << out.status.error();
  std::set<std::string> found;
  for (const auto& d : out.duplicates) found.insert(d.NewFile.FilePath);
  EXPECT_EQ(found, (std::set<std::string>{top, deep}));
  EXPECT_EQ(pathsOf(out.unique), std::vector<std::string>{fresh});
  EXPECT_EQ(out.stats.FilesCompared, 3);
}

TEST_F(CompareTest, EmptyIndexHashesNothing) {
  import("1.mp4", bytes('A', 100));
  import("2.mp4", bytes('B', 100));
  const CompareOutcome out = compare(importDir(), false);
  ASSERT_TRUE(out.status);
  EXPECT_TRUE(out.duplicates.empty());
  ASSERT_EQ(out.unique.size(), 2u);
  for (const auto& u : out.unique) EXPECT_EQ(u.FileHash, "");
  EXPECT_EQ(out.stats.BytesCompared, 0);
  EXPECT_EQ(out.phases.hashed, 0);
}

TEST_F(CompareTest, EveryIdenticalStoredCopyGivesOnePairInRowOrder) {
  const std::string second = archive("z/copy.mp4", bytes('A', 100));
  const std::string first = archive("a/orig.mp4", bytes('A', 100));
  const std::string mine = import("1.mp4", bytes('A', 100));
  index.addFile(second, false);  // arrives first
  // A small index is read in one pass, a large one by looking up the
  // folder's sizes; both must give the rows of a size in table order.
  for (const int filler : {0, 500}) {
    SCOPED_TRACE(filler);
    for (int i = 0; i < filler; ++i) index.add("/other/" + std::to_string(i), 1000 + i, "x");
    index.addFile(first, true);

    const CompareOutcome out = compare(importDir(), false);
    ASSERT_EQ(out.duplicates.size(), 2u);
    EXPECT_EQ(out.duplicates[0].NewFile.FilePath, mine);
    EXPECT_EQ(out.duplicates[1].NewFile.FilePath, mine);
    EXPECT_EQ(out.duplicates[0].ExistingFile.FilePath, second);
    EXPECT_EQ(out.duplicates[1].ExistingFile.FilePath, first);
    EXPECT_TRUE(out.unique.empty());
    EXPECT_EQ(out.phases.rowsLoaded, 2);
    index.remove(first);
  }
}

TEST_F(CompareTest, FolderInsideTheIndexNeverPairsAFileWithItself) {
  const std::string a = archive("a.mp4", bytes('A', 100));
  const std::string copy = archive("a-copy.mp4", bytes('A', 100));
  const std::string solo = archive("solo.mp4", bytes('S', 70));
  const std::string root = dir.file("archive");
  // The index spells the same files with a doubled separator, a ".." and a
  // "." element. (Other letter case names another file here.)
  index.add(root + "//a.mp4", 100, hashOf(bytes('A', 100)));
  index.add(root + "/sub/../a-copy.mp4", 100, hashOf(bytes('A', 100)));
  index.add(root + "/./solo.mp4", 70);

  const CompareOutcome out = compare(root, false);
  ASSERT_TRUE(out.status) << out.status.error();
  ASSERT_EQ(out.duplicates.size(), 2u);
  EXPECT_EQ(out.duplicates[0].NewFile.FilePath, copy);
  EXPECT_EQ(out.duplicates[0].ExistingFile.FilePath, root + "//a.mp4");
  EXPECT_EQ(out.duplicates[1].NewFile.FilePath, a);
  EXPECT_EQ(out.duplicates[1].ExistingFile.FilePath, root + "/sub/../a-copy.mp4");
  // A file whose only same-size row is itself is new, and that row's hash,
  // skipped as its own, is not written.
  ASSERT_EQ(out.unique.size(), 1u);
  EXPECT_EQ(out.unique[0].FilePath, solo);
  EXPECT_EQ(index.hashes().at(root + "/./solo.mp4"), "");
}

TEST_F(CompareTest, TheIndexDatabaseItselfIsNeverListed) {
  config.ValidExtensions.clear();  // admit every file
  const std::string file = import("1.mp4", bytes('A', 100));
  IndexFixture inside(dir.file("import/Dorvane.db"));
  // While the comparison has it open, the "-wal" and "-shm" files exist too.
  ASSERT_TRUE(std::filesystem::exists(inside.path()));
  const CompareOutcome out = CompareFolderCollect({}, config, importDir(), inside.path(), false,
                                                  nullptr, realFileSystem());
  ASSERT_TRUE(out.status) << out.status.error();
  EXPECT_EQ(pathsOf(out.unique), std::vector<std::string>{file});
}

TEST_F(CompareTest, FilesThatVanishArePassedOver) {
  const std::string a = archive("a.mp4", bytes('A', 100));
  const std::string b = archive("b.mp4", bytes('B', 200));
  index.addFile(a, true);
  index.addFile(b, false);
  const std::string gone = import("1.mp4", bytes('A', 100));
  const std::string other = import("3.jpg", bytes('B', 200));
  const std::string noInfo = import("5.mp4", bytes('A', 100));
  testing::FaultyFs fs;
  fs.vanish(noInfo);  // its information cannot be read during the listing

  // Between listing and hashing a folder file and an unhashed row disappear.
  const auto progress = [&](int64_t done, int64_t) {
    if (done == 0) {
      std::filesystem::remove(gone);
      std::filesystem::remove(b);
    }
  };
  const CompareOutcome out = compare(importDir(), false, progress, {}, fs);
  ASSERT_TRUE(out.status) << out.status.error();
  EXPECT_TRUE(out.duplicates.empty());
  // The vanished folder file is in neither list but was compared; the row
  // that could not be hashed is not compared and keeps no hash.
  EXPECT_EQ(pathsOf(out.unique), std::vector<std::string>{other});
  EXPECT_EQ(out.stats.FilesCompared, 2);
  EXPECT_EQ(out.stats.BytesCompared, 200);
  EXPECT_EQ(index.hashes().at(b), "");
}

TEST_F(CompareTest, UnlistableFolderIsAnError) {
  const CompareOutcome missing = compare(dir.file("nope"), false);
  ASSERT_FALSE(missing.status);
  EXPECT_EQ(missing.status.error(),
            "reading folder " + dir.file("nope") + ": " + fileNotFoundText());
  const CompareOutcome walked = compare(dir.file("nope"), true);
  ASSERT_FALSE(walked.status);
  EXPECT_NE(walked.status.error().find(fileNotFoundText()), std::string::npos);
}

TEST_F(CompareTest, FailedWriteBackIsLoggedAndTheResultStands) {
  const std::string b = archive("b.mp4", bytes('B', 200));
  index.addFile(b, false);
  import("3.jpg", bytes('B', 200));
  index.exec(
      "CREATE TRIGGER frozen BEFORE UPDATE OF file_hash ON files "
      "BEGIN SELECT RAISE(ABORT, 'archive is read-only'); END");
  LogCapture log;
  const CompareOutcome out = compare(importDir(), false);
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.duplicates.size(), 1u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"storing hashes in " + index.path() + ": " + b +
                                                  ": archive is read-only"});
}

TEST_F(CompareTest, StopAfterHashingWritesNothing) {
  const std::string b = archive("b.mp4", bytes('B', 200));
  index.addFile(b, false);
  import("3.jpg", bytes('B', 200));
  std::stop_source stop;
  // The last hashed file is always reported; stopping there leaves the match
  // loop at its first check.
  const auto progress = [&](int64_t done, int64_t total) {
    if (done == total) stop.request_stop();
  };
  const CompareOutcome out = compare(importDir(), false, progress, stop.get_token());
  ASSERT_FALSE(out.status);
  EXPECT_EQ(out.status.error(), kCancelled);
  EXPECT_EQ(out.status.error().code(), ErrorCode::Stopped);
  EXPECT_EQ(index.hashes().at(b), "");
}

TEST_F(CompareTest, ProgressStartsAtZeroAndEndsWithTheTotal) {
  for (int i = 0; i < 5; ++i) {
    const std::string f = archive("a" + std::to_string(i) + ".mp4", bytes('a' + i, 100 + i));
    index.addFile(f, false);
    import("n" + std::to_string(i) + ".mp4", bytes('a' + i, 100 + i));
  }
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> calls;
  const CompareOutcome out = compare(importDir(), false, [&](int64_t done, int64_t total) {
    std::lock_guard lock(mu);
    calls.emplace_back(done, total);
  });
  ASSERT_TRUE(out.status);
  ASSERT_GE(calls.size(), 2u);
  // Ten heads, then ten files hashed or decided by their heads.
  EXPECT_EQ(calls.front(), std::make_pair(int64_t{0}, int64_t{20}));
  EXPECT_EQ(calls.back(), std::make_pair(int64_t{20}, int64_t{20}));
  EXPECT_EQ(out.duplicates.size(), 5u);
}

// The guard and the open failures are shared by the comparison and the
// duplicate search; both must refuse alike.
TEST(IndexGuards, ChunkSizeAndUnusableDatabases) {
  struct Case {
    const char* name;
    const char* meta;           // stored chunk size, or null for none
    const char* notADatabase;   // file content instead of a database, or null
    std::string expectedError;  // empty: accepted
  } cases[] = {
      {"no key", nullptr, nullptr, ""},
      {"same size", "1048576", nullptr, ""},
      {"other size", "65536", nullptr,
       "hash_chunk_size changed (65536 -> 1048576). DB hashes are invalid. Please re-scan the "
       "database first"},
      {"not a database", nullptr, "this is a text file, long enough to be read as a header",
       "file is not a database"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    const std::string dbPath = dir.file("i.db");
    if (tc.notADatabase) {
      dir.write("i.db", tc.notADatabase);
    } else {
      IndexFixture index(dbPath);
      if (tc.meta) {
        index.exec(std::string("INSERT INTO meta (key, value) VALUES ('hash_chunk_size', '") +
                   tc.meta + "')");
      }
    }
    dir.write("folder/1.mp4", bytes('A', 100));
    const Config config = testConfig();
    const auto compared =
        CompareFolderCollect({}, config, dir.file("folder"), dbPath, false, nullptr);
    const auto grouped = FindDBDuplicates({}, config, dbPath, nullptr);
    if (tc.expectedError.empty()) {
      EXPECT_TRUE(compared.status) << compared.status.error();
      EXPECT_TRUE(grouped.status) << grouped.status.error();
    } else {
      ASSERT_FALSE(compared.status);
      ASSERT_FALSE(grouped.status);
      EXPECT_EQ(compared.status.error(), tc.expectedError);
      EXPECT_EQ(grouped.status.error(), tc.expectedError);
    }
  }
}

TEST(StoreHashes, CommitsEveryTwentyThousandAndKeepsCommittedBatches) {
  TempDir dir;
  IndexFixture index(dir.file("i.db"));
  HashMap hashes;
  {
    auto db = OpenDB(index.path());
    auto tx = Transaction::begin(*db);
    auto stmt = db->prepare(
        "INSERT INTO files (file_name, file_path, file_size, file_hash) VALUES ('n', ?, 1, '')");
    for (int i = 0; i < 45'000; ++i) {
      const std::string path = "/p/" + std::to_string(i);
      ASSERT_TRUE(stmt->bindAll(path));
      ASSERT_TRUE(stmt->run());
      hashes[path] = fmt::sprintf("%016x", i);
    }
    stmt = Stmt();
    ASSERT_TRUE(tx->commit());
  }
  // The update of one path fails; where it falls in the visiting order
  // decides how many whole batches were committed before it.
  const std::string bad = "/p/31000";
  index.exec(
      "CREATE TRIGGER one_bad BEFORE UPDATE ON files WHEN old.file_path = '/p/31000' "
      "BEGIN SELECT RAISE(ABORT, 'bad row'); END");
  size_t position = 0;
  for (const auto& [path, hash] : hashes) {
    if (path == bad) break;
    ++position;
  }
  auto db = OpenDB(index.path());
  const Status st = storeHashes(*db, hashes);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), bad + ": bad row");
  size_t written = 0;
  for (const auto& [path, hash] : index.hashes()) {
    if (!hash.empty()) {
      ++written;
      EXPECT_EQ(hash, hashes.at(path));
    }
  }
  EXPECT_EQ(written, position / kStoreHashesBatch * kStoreHashesBatch);

  index.exec("DROP TRIGGER one_bad");
  ASSERT_TRUE(storeHashes(*db, hashes));
  for (const auto& [path, hash] : index.hashes()) EXPECT_EQ(hash, hashes.at(path));
  EXPECT_TRUE(storeHashes(*db, {}));
}

}  // namespace
}  // namespace dorvane
