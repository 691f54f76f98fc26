// An index written by the previous version (files and meta only) opens with
// its rows untouched and gains the tables of the confirmation and the
// quarantine, and the fingerprints of pictures.
#include <gtest/gtest.h>

#include "index/content_hashes.h"
#include "index/database.h"
#include "index/fingerprints.h"
#include "index/quarantine_records.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

TEST(Migration, AnIndexOfThePreviousVersionOpensUnchangedAndGainsTheNewTables) {
  testing::TempDir dir;
  const std::string path = dir.file("old.db");
  {
    auto db = Db::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, "
        "file_size INTEGER NOT NULL, file_hash TEXT, file_created INTEGER, file_mtime INTEGER);"
        "CREATE INDEX idx_size ON files(file_size);"
        "CREATE INDEX idx_hash ON files(file_hash);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
        "INSERT INTO meta VALUES ('hash_chunk_size', '4096');"
        "INSERT INTO files VALUES ('a.mp4', '/r/a.mp4', 10, 'abc', 5, 6);"));
  }
  auto db = OpenExistingDB(path);
  ASSERT_TRUE(db) << db.error();
  auto row = db->prepare("SELECT file_name, file_size, file_hash, file_created, file_mtime FROM files");
  ASSERT_TRUE(row);
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(row->textAt(0), "a.mp4");
  EXPECT_EQ(row->int64At(1), 10);
  EXPECT_EQ(row->textAt(2), "abc");
  EXPECT_EQ(row->int64At(4), 6);
  EXPECT_EQ(*GetDBMeta(*db, kMetaHashChunkSize), "4096");

  ASSERT_TRUE(storeContentHashes(*db, {ContentHashRow{"/r/a.mp4", 10, 6, 1, 2, "ff"}}));
  auto lookups = ConfirmLookups::prepare(*db);
  ASSERT_TRUE(lookups) << lookups.error();
  auto stored = lookups->stored("/r/a.mp4");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->contentHash, "ff");
  EXPECT_EQ(**lookups->recordedMtime("/r/a.mp4"), 6);

  QuarantineRecord r;
  r.originalPath = "/r/a.mp4";
  r.heldPath = "/r/Dorvane-Quarantine/a.mp4";
  ASSERT_TRUE(copyFileRow(*db, r.originalPath, r));
  auto id = insertMovingRecord(*db, r);
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(settleHeld(*db, *id, r.originalPath));
  auto listed = listQuarantineRecords(*db);
  ASSERT_TRUE(listed && listed->size() == 1u);
  EXPECT_TRUE((*listed)[0].held);
  EXPECT_EQ((*listed)[0].rowHash, "abc");
  EXPECT_FALSE(lookups->stored("/r/a.mp4")->has_value());

  // The fingerprints of pictures, with hashes whose top bit is set (stored
  // as negative integers).
  FingerprintRow print;
  print.path = "/r/b.jpg";
  print.size = 7;
  print.mtime = 8;
  print.dctHash = 0xfedcba9876543210ULL;
  print.diffHash = 1;
  ASSERT_TRUE(storeFingerprints(*db, {print}));
  std::vector<FingerprintRow> read;
  ASSERT_TRUE(forEachFingerprint(*db, [&](FingerprintRow&& r) { read.push_back(std::move(r)); }));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].dctHash, 0xfedcba9876543210ULL);
  // Without a files row it goes with the next pruning.
  ASSERT_TRUE(pruneFingerprints(*db));
  read.clear();
  ASSERT_TRUE(forEachFingerprint(*db, [&](FingerprintRow&& r) { read.push_back(std::move(r)); }));
  EXPECT_TRUE(read.empty());
}

}  // namespace
}  // namespace dorvane
