// The folder scan against real SQLite files: change detection, hashing,
// batching, filters, stops and failures.
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/unicode.h"
#include "platform/paths.h"
#include "scan/scanner_fixture.h"
#include "support/system_text.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::TempDir;
using testing::ScanFolderTest;
using testing::Call;
using testing::Row;
using testing::setMtime;
using testing::fileNotFoundText;


TEST_F(ScanFolderTest, FirstScanAddsAndSecondSkipsEverything) {
  // a.mp4 is 4 bytes and b.MP4 is 2, giving the 6 bytes below. b.MP4 counts despite its upper-case
  // extension, and @Recycle is excluded although the config spells it "@recycle".
  const auto a = dir.write("media/a.mp4", "aaaa");
  const auto b = dir.write("media/sub/b.MP4", "bb");
  dir.write("media/notes.txt", "ignored by extension");
  dir.write("media/@Recycle/c.mp4", "excluded folder");
  setMtime(a, 1'700'000'000);

  auto first = scan(dir.file("media"), false);
  ASSERT_TRUE(first.status) << first.status.error();
  EXPECT_EQ(first.stats.FilesScanned, 2);
  EXPECT_EQ(first.stats.BytesScanned, 6);
  EXPECT_EQ(first.stats.FilesAdded, 2);
  EXPECT_EQ(first.stats.BytesAdded, 6);
  EXPECT_EQ(first.stats.FilesUpdated, 0);
  EXPECT_EQ(first.stats.HashFiles, 0);
  EXPECT_GT(first.stats.Duration.count(), 0);
  // Writing reports its start (0 of 2) and its end (2 of 2).
  EXPECT_EQ(callsOf("write"), (std::vector<Call>{{"write", 0, 2}, {"write", 2, 2}}));
  EXPECT_EQ(callsOf("enumerate").front(), (Call{"enumerate", 1, 0}));
  EXPECT_EQ(callsOf("enumerate").back(), (Call{"enumerate", 2, 0}));
  EXPECT_TRUE(callsOf("hash").empty());

  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.at(a).size, 4);
  EXPECT_EQ(r.at(a).mtime, 1'700'000'000);
  EXPECT_EQ(r.at(a).hash, "");
  EXPECT_EQ(r.at(b).size, 2);
  {
    auto db = OpenDB(dbPath());
    // The chunk size is recorded even when nothing was hashed.
    EXPECT_EQ(GetDBMeta(*db, kMetaHashChunkSize).value(), "1048576");
  }

  // Size and mtime match every row, so all files are skipped and no write phase runs.
  auto second = scan(dir.file("media"), false);
  ASSERT_TRUE(second.status);
  EXPECT_EQ(second.stats.FilesAdded, 0);
  EXPECT_EQ(second.stats.FilesUpdated, 0);
  EXPECT_EQ(second.stats.FilesSkipped, 2);
  EXPECT_EQ(second.stats.FilesScanned, 2);
  EXPECT_TRUE(callsOf("write").empty());
}

TEST_F(ScanFolderTest, ChangeDetection) {
  const auto touched = dir.write("m/touched.mp4", "1234");
  const auto grown = dir.write("m/grown.mp4", "1234");
  const auto same = dir.write("m/same.mp4", "1234");
  for (const auto& p : {touched, grown, same}) setMtime(p, 1'600'000'000);
  ASSERT_TRUE(scan(dir.file("m"), true).status);
  const auto hashed = rows();
  ASSERT_EQ(hashed.at(same).hash, calcHash(same, kDefaultHashChunkSize).value());

  // Only the mtime changes; the size stays at 4.
  setMtime(touched, 1'600'000'100);
  dir.write("m/grown.mp4", "12345");
  // The mtime goes back to the scanned value, so only the size (now 5) marks grown as changed.
  setMtime(grown, 1'600'000'000);
  auto r = scan(dir.file("m"), false);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.stats.FilesUpdated, 2);
  // touched contributes 4 bytes and grown 5, for 9.
  EXPECT_EQ(r.stats.BytesUpdated, 9);
  EXPECT_EQ(r.stats.FilesSkipped, 1);
  auto after = rows();
  // A changed file never keeps its old hash.
  EXPECT_EQ(after.at(touched).hash, "");
  EXPECT_EQ(after.at(touched).mtime, 1'600'000'100);
  EXPECT_EQ(after.at(grown).hash, "");
  EXPECT_EQ(after.at(grown).size, 5);
  EXPECT_EQ(after.at(same).hash, hashed.at(same).hash);

  // Hash now: the two rows without hash are written again with one; the
  // hashed unchanged file is not hashed again.
  r = scan(dir.file("m"), true);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.stats.FilesUpdated, 2);
  // Only the two rows whose hash was cleared are hashed, 4 + 5 bytes. same keeps its hash from the
  // first scan.
  EXPECT_EQ(r.stats.HashFiles, 2);
  EXPECT_EQ(r.stats.HashBytes, 9);
  EXPECT_EQ(callsOf("hash").front(), (Call{"hash", 0, 2}));
  EXPECT_EQ(callsOf("hash").back(), (Call{"hash", 2, 2}));
  after = rows();
  EXPECT_EQ(after.at(touched).hash, calcHash(touched, kDefaultHashChunkSize).value());
  EXPECT_EQ(after.at(grown).hash, calcHash(grown, kDefaultHashChunkSize).value());
}

TEST_F(ScanFolderTest, RowsWithoutTimesAreSkippedAndBackFilled) {
  const auto old = dir.write("m/old.mp4", "abc");
  setMtime(old, 1'500'000'000);
  {
    auto db = OpenDB(dbPath());
    // The row has no mtime, so nothing can show a change while the size still matches.
    auto stmt = db->prepare("INSERT INTO files (file_name, file_path, file_size) VALUES (?, ?, 3)");
    ASSERT_TRUE(stmt->bindAll(std::string("old.mp4"), old));
    ASSERT_TRUE(stmt->run());
  }
  auto r = scan(dir.file("m"), false);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.stats.FilesSkipped, 1);
  // The missing time is filled without a write-phase batch.
  EXPECT_TRUE(callsOf("write").empty());
  const auto row = rows().at(old);
  EXPECT_FALSE(row.mtimeNull);
  EXPECT_EQ(row.mtime, 1'500'000'000);
}

// The index is held in an open-addressing table and read by the walk's
// threads at once: among tens of thousands of other rows, and with listings
// slow enough that the threads overlap, every path must meet its own row.
TEST_F(ScanFolderTest, DecisionsAgainstALargeIndex) {
  // fillerRows is the count of unrelated rows under /elsewhere. listingDelayMs slows every folder
  // listing so the walk's threads overlap.
  struct Case {
    const char* name;
    int fillerRows;
    int listingDelayMs;
  };
  for (const Case& c : {Case{"large index", 60'000, 0}, Case{"slow listings", 5'000, 30}}) {
    SCOPED_TRACE(c.name);
    // A fresh index per case. fresh.mp4 is removed at the end so the next case adds it again.
    std::filesystem::remove(dbPath());
    const auto same = dir.write("m/same.mp4", "1234");
    const auto touched = dir.write("m/touched.mp4", "1234");
    const auto noTime = dir.write("m/no-time.mp4", "123");
    for (const auto& p : {same, touched, noTime}) setMtime(p, 1'600'000'000);
    {
      auto db = OpenDB(dbPath());
      ASSERT_TRUE(db);
      auto tx = Transaction::begin(*db);
      ASSERT_TRUE(tx);
      auto stmt = db->prepare(
          "INSERT INTO files (file_name, file_path, file_size, file_mtime) VALUES (?, ?, ?, ?)");
      ASSERT_TRUE(stmt);
      const auto add = [&](const std::string& path, int64_t size, std::optional<int64_t> mtime) {
        ASSERT_TRUE(stmt->bind(1, std::string("x.mp4")));
        ASSERT_TRUE(stmt->bind(2, path));
        ASSERT_TRUE(stmt->bind(3, size));
        ASSERT_TRUE(mtime ? stmt->bind(4, *mtime) : stmt->bindNull(4));
        ASSERT_TRUE(stmt->run());
      };
      add(same, 4, 1'600'000'000);
      // An older mtime than the file's makes touched an update.
      add(touched, 4, 1'500'000'000);
      // A NULL mtime makes noTime a skip with a back-filled time.
      add(noTime, 3, std::nullopt);
      for (int i = 0; i < c.fillerRows; ++i) add("/elsewhere/" + std::to_string(i), 1, 1);
      ASSERT_TRUE(tx->commit());
    }
    const auto fresh = dir.write("m/sub/fresh.mp4", "12345");
    fs.setListingDelay(std::chrono::milliseconds(c.listingDelayMs));

    SeenSet seen;
    auto r = scan(dir.file("m"), false, &seen);
    fs.setListingDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(r.stats.FilesScanned, 4);
    // same and noTime are skipped, touched is updated (4 bytes) and fresh is added (5 bytes).
    EXPECT_EQ(r.stats.FilesSkipped, 2);
    EXPECT_EQ(r.stats.FilesUpdated, 1);
    EXPECT_EQ(r.stats.BytesUpdated, 4);
    EXPECT_EQ(r.stats.FilesAdded, 1);
    EXPECT_EQ(r.stats.BytesAdded, 5);
    EXPECT_EQ(seen, (SeenSet{same, touched, noTime, fresh}));
    const auto after = rows();
    // The filler rows survive untouched, because scanning m leaves rows outside it alone.
    EXPECT_EQ(after.size(), 4u + c.fillerRows);
    EXPECT_EQ(after.at(touched).mtime, 1'600'000'000);
    EXPECT_EQ(after.at(noTime).mtime, 1'600'000'000);  // back-filled
    EXPECT_EQ(after.at(fresh).size, 5);
    std::filesystem::remove(fresh);
  }
}

TEST_F(ScanFolderTest, ChunkSizeChangeClearsEveryHash) {
  const auto a = dir.write("m/a.mp4", "abc");
  // A hashed row outside the scanned folder, to show that the clearing is not limited to the
  // folder.
  exec("INSERT INTO files VALUES ('x.mp4', '/elsewhere/x.mp4', 3, '0123456789abcdef', 0, 5, NULL)");
  ASSERT_TRUE(scan(dir.file("m"), true).status);
  ASSERT_FALSE(rows().at(a).hash.empty());

  // 65536 differs from the recorded 1048576, so every stored hash no longer fits the chunk.
  config.HashChunkSize = 65536;
  auto r = scan(dir.file("m"), false);
  ASSERT_TRUE(r.status);
  const auto after = rows();
  EXPECT_EQ(after.at(a).hash, "");
  EXPECT_EQ(after.at("/elsewhere/x.mp4").hash, "");  // other folders too
  auto db = OpenDB(dbPath());
  EXPECT_EQ(GetDBMeta(*db, kMetaHashChunkSize).value(), "65536");
}

// The index and its companions lie in the scanned folder: they are never
// rows, however the folder is typed.
TEST_F(ScanFolderTest, TheIndexIsNoContentOfTheFolderItLiesIn) {
  // An empty extension list admits every file, so the journal would be a row if the index files
  // were not recognized.
  config.ValidExtensions = {};
  dir.write("clip.bin", "1234");
  dir.write("Dorvane.db-journal", "12345678");
  const std::string folder = dir.path().string();
  // The same folder, spelled with a doubled separator and a "." element.
  std::vector<std::string> spellings = {folder, folder + "//."};
  if (paths::kNativeStyle == paths::Style::Windows) {
    std::string slashes = toLowerUtf8(folder);
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    spellings.push_back(slashes);
  }
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling);
    ASSERT_TRUE(scan(spelling, false).status);
    // The first scan left -wal and -shm files beside the index, and they too must stay out.
    const auto r = scan(spelling, false);  // now with the -wal and -shm files
    ASSERT_TRUE(r.status);
    for (const auto& [path, row] : rows()) {
      EXPECT_EQ(paths::baseName(path), "clip.bin") << path;
    }
  }
}

TEST_F(ScanFolderTest, WritesInBatchesOfTwentyThousand) {
  fs.addSyntheticFolder("/synthetic", 45'000, 2048, 1'700'000'000);
  SeenSet seen;
  auto r = scan("/synthetic", false, &seen);
  ASSERT_TRUE(r.status) << r.status.error();
  // Each 20000-row batch reports the rows done before it, then one final call reports all 45000.
  EXPECT_EQ(callsOf("write"), (std::vector<Call>{{"write", 0, 45000},
                                                 {"write", 20000, 45000},
                                                 {"write", 40000, 45000},
                                                 {"write", 45000, 45000}}));
  EXPECT_EQ(rows().size(), 45'000u);
  EXPECT_EQ(seen.size(), 45'000u);
  // Walk progress is throttled: the first file, the final count, little between.
  const auto enumerate = callsOf("enumerate");
  EXPECT_EQ(enumerate.front(), (Call{"enumerate", 1, 0}));
  EXPECT_EQ(enumerate.back(), (Call{"enumerate", 45000, 0}));
  EXPECT_LT(enumerate.size(), 50u);
}

TEST_F(ScanFolderTest, StopDuringWritingKeepsCommittedBatches) {
  fs.addSyntheticFolder("/synthetic", 45'000, 2048, 1'700'000'000);
  std::stop_source stopper;
  auto r = scan("/synthetic", false, nullptr, &stopper, [&](const Call& c) {
    // The request lands after the first batch has been committed.
    if (c.phase == "write" && c.done == 20000) stopper.request_stop();
  });
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error(), kCancelled);
  EXPECT_EQ(r.status.error().code(), ErrorCode::Stopped);
  // Exactly the first committed batch of 20000 remains.
  EXPECT_EQ(rows().size(), 20'000u);
  auto db = OpenDB(dbPath());
  EXPECT_EQ(GetDBMeta(*db, kMetaHashChunkSize).value(), "");  // only after all writing
}

TEST_F(ScanFolderTest, StopDuringHashingWritesNothing) {
  for (int i = 0; i < 30; ++i) dir.write("m/f" + std::to_string(i) + ".mp4", std::string(5000, 'x'));
  // With one worker, the stop comes after few files are hashed.
  config.HashWorkers = 1;
  std::stop_source stopper;
  auto r = scan(dir.file("m"), true, nullptr, &stopper, [&](const Call& c) {
    if (c.phase == "hash" && c.done >= 1) stopper.request_stop();
  });
  ASSERT_FALSE(r.status);
  // Hashing comes before writing, so a stop there leaves no rows at all.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(callsOf("write").empty());
}

TEST_F(ScanFolderTest, FaultsOfSingleFilesAndFolders) {
  const auto vanishedBeforeInfo = dir.write("m/v1.mp4", "abc");
  const auto vanishedBeforeHash = dir.write("m/v2.mp4", "abcd");
  const auto brokenRead = dir.write("m/v3.mp4", std::string(3 << 20, 'r'));
  const auto fine = dir.write("m/ok.mp4", "ok");
  const auto grows = dir.write("m/grows.mp4", "12345");
  dir.write("m/locked/x.mp4", "x");
  fs.vanish(vanishedBeforeInfo);
  fs.failReadAfter(brokenRead, 1000);
  // v1 fails its information read, v3 fails after 1000 bytes, and the locked folder cannot be
  // listed.
  fs.failListing(dir.file("m/locked"));
  // v2 vanishes after the walk: its information reads, its content does not.
  // grows.mp4 is still being written: its row records the listed size, which
  // a hash of the longer content read later would not describe.
  auto r = scan(dir.file("m"), true, nullptr, nullptr, [&](const Call& c) {
    // The first hash call, with done at 0, comes before any file is hashed, so these faults hit
    // the hash step only.
    if (c.phase == "hash" && c.done == 0) {
      fs.vanish(vanishedBeforeHash);
      dir.write("m/grows.mp4", "1234567890");
    }
  });
  ASSERT_TRUE(r.status) << r.status.error();
  EXPECT_EQ(r.stats.FailedDirs, std::vector<std::string>{dir.file("m/locked")});
  // v2, v3, ok and grows are scanned. v1 vanished and locked/x.mp4 was never listed.
  EXPECT_EQ(r.stats.FilesScanned, 4);
  EXPECT_EQ(r.stats.HashFiles, 4);
  // All four go through hashing, but only ok.mp4's 2 bytes yield a stored hash.
  EXPECT_EQ(r.stats.HashBytes, 2);
  const auto got = rows();
  EXPECT_FALSE(got.contains(vanishedBeforeInfo));
  EXPECT_EQ(got.at(vanishedBeforeHash).hash, "");
  EXPECT_EQ(got.at(brokenRead).hash, "");
  EXPECT_EQ(got.at(grows).size, 5);
  EXPECT_EQ(got.at(grows).hash, "");
  EXPECT_EQ(got.at(fine).hash, calcHash(fine, kDefaultHashChunkSize).value());
  // A missing hash is the empty text, never NULL.
  auto db = OpenDB(dbPath());
  ASSERT_TRUE(db);
  auto nulls = db->prepare("SELECT COUNT(*) FROM files WHERE file_hash IS NULL");
  ASSERT_TRUE(nulls && *nulls->step());
  EXPECT_EQ(nulls->int64At(0), 0);
}

TEST_F(ScanFolderTest, FailuresOfTheFolderAndTheDatabase) {
  auto missing = scan(dir.file("nope"), false);
  ASSERT_FALSE(missing.status);
  // A missing folder fails with the system's own file-not-found text.
  EXPECT_EQ(missing.status.error(), fileNotFoundText());

  dir.write("m/a.mp4", "abc");
  // Junk bytes where the index belongs, so opening the index fails.
  dir.write("Dorvane.db", std::string(4096, 'z'));
  auto notDb = scan(dir.file("m"), false);
  ASSERT_FALSE(notDb.status);
  EXPECT_EQ(notDb.status.error(), "file is not a database");
}

TEST_F(ScanFolderTest, DatabaseLockedByAnotherWriter) {
  dir.write("m/a.mp4", "abc");
  auto other = OpenDB(dbPath());
  ASSERT_TRUE(other);
  // BEGIN IMMEDIATE takes the write lock, so the scan's insert cannot start.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  auto r = scan(dir.file("m"), false);  // waits out the 5 s busy time-out
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().rfind("inserting files: database is locked", 0), 0u)
      << r.status.error();
  ASSERT_TRUE(other->exec("ROLLBACK"));
  // After the rollback, neither connection has left a row.
  EXPECT_TRUE(rows().empty());
}

TEST(ScanStats, SpeedsAreZeroWithoutDuration) {
  ScanStats s;
  s.FilesScanned = 10;
  s.BytesScanned = 3 * 1073741824LL;
  s.HashBytes = 1048576 * 8;
  // A zero duration yields 0 instead of dividing by zero.
  EXPECT_EQ(s.FilesPerSecond(), 0);
  EXPECT_EQ(s.HashMBPerSecond(), 0);
  s.Duration = std::chrono::milliseconds(500);
  s.HashDuration = std::chrono::seconds(2);
  // 10 files in 0.5 s is 20 per second. 3 GiB in 0.5 s is 6 GB/s, which is 6144 MB/s at 1024 MB
  // per GB.
  EXPECT_DOUBLE_EQ(s.FilesPerSecond(), 20);
  EXPECT_DOUBLE_EQ(s.GBPerSecond(), 6);
  EXPECT_DOUBLE_EQ(s.MBPerSecond(), 6144);
  // 8 MiB hashed in 2 s is 4 MB/s.
  EXPECT_DOUBLE_EQ(s.HashMBPerSecond(), 4);
}

}  // namespace
}  // namespace dorvane
