/*
 * Unit tests for the SQLite index: OpenDB creates or upgrades the schema in WAL mode with a 5000
 * ms busy timeout, and OpenExistingDB reports a missing file with the NotFound code. Other helpers
 * cover meta values, hash invalidation, bound parameters and transactions. Two tests take the
 * write lock on one connection with BEGIN IMMEDIATE to check how a second connection behaves. The
 * DeleteAllDBsTest fixture starts an App on a fake context, pointing scan_root at the temp folder
 * and naming the database x.db. It then checks how DeleteAllDBs removes files, refuses while
 * quarantine records exist, and reports failures.
 */
#include "index/database.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "index/quarantine_records.h"
#include "support/fake_context.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;
using testing::isAFolderText;

// Collects the first column of every row as text; step yields true while a row is available.
std::vector<std::string> names(Db& db, const char* sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error();
  while (*stmt->step()) out.push_back(stmt->textAt(0));
  return out;
}

TEST(OpenDB, NewFileGetsSchemaAndSettings) {
  TempDir dir;
  const std::string path = dir.file("index.db");
  auto db = OpenDB(path);
  ASSERT_TRUE(db) << db.error();
  // sqlite_sequence appears because SQLite creates it for any AUTOINCREMENT table.
  EXPECT_EQ(names(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            (std::vector<std::string>{"content_hashes", "files", "ignored", "image_fingerprints", "meta", "quarantine",
                                      "sqlite_sequence"}));
  // Automatic indexes for primary keys have NULL sql, so this filter lists only the explicitly
  // created ones.
  EXPECT_EQ(names(*db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                       "ORDER BY name"),
            (std::vector<std::string>{"idx_hash", "idx_size"}));
  EXPECT_EQ(names(*db, "SELECT name FROM pragma_table_info('files') ORDER BY cid"),
            (std::vector<std::string>{"file_name", "file_path", "file_size", "file_hash",
                                      "file_created", "file_mtime", "head_hash"}));
  EXPECT_EQ(names(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(names(*db, "PRAGMA busy_timeout"), std::vector<std::string>{"5000"});
  auto meta = GetDBMeta(*db, kMetaHashChunkSize);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(*meta, "");
  auto count = GetDBCount(path);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(count->files, 0);
  EXPECT_EQ(count->bytes, 0);
}

TEST(OpenDB, OldDatabaseGainsTimeColumnsOnceAndKeepsRows) {
  TempDir dir;
  const std::string path = dir.file("old.db");
  {
    auto db = Db::open(path);
    ASSERT_TRUE(db->exec("CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY "
                         "KEY, file_size INTEGER NOT NULL, file_hash TEXT);"
                         "INSERT INTO files VALUES ('a.mp4', '/x/a.mp4', 10, NULL);"));
  }
  // Opening twice shows the upgrade adds the three columns once and a second open neither fails
  // nor duplicates them.
  for (int round = 0; round < 2; ++round) {
    auto db = OpenDB(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(names(*db, "SELECT name FROM pragma_table_info('files') ORDER BY cid").size(), 7u);
  }
  auto db = OpenDB(path);
  auto stmt = db->prepare("SELECT file_hash, file_created, file_mtime FROM files");
  ASSERT_TRUE(*stmt->step());
  // The old row keeps its values; the added time columns read 0, and the byte total still sums
  // file_size to 10.
  EXPECT_EQ(stmt->textAt(0), "");  // NULL reads as empty
  EXPECT_EQ(stmt->int64At(1), 0);
  EXPECT_EQ(stmt->int64At(2), 0);
  EXPECT_EQ(GetDBCount(path)->bytes, 10);
}

TEST(OpenDB, Failures) {
  TempDir dir;
  // 4096 bytes of 'x' fill a whole page, so SQLite rejects the file as not a database; the
  // unchanged content shows OpenDB never writes a schema into it.
  const std::string notDb = dir.write("not.db", std::string(4096, 'x'));
  auto a = OpenDB(notDb);
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().find("not a database"), std::string::npos) << a.error();
  EXPECT_EQ(TempDir::read(notDb), std::string(4096, 'x'));  // untouched

  auto b = OpenDB(dir.file("no/such/folder/x.db"));
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().find("unable to open"), std::string::npos) << b.error();
  EXPECT_FALSE(GetDBCount(dir.file("no/such/folder/x.db")));

  // An index that is not there is told apart by its code, not its text.
  auto c = OpenExistingDB(dir.file("missing.db"));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "database not found: " + dir.file("missing.db"));
  EXPECT_EQ(c.error().code(), ErrorCode::NotFound);
  EXPECT_NE(a.error().code(), ErrorCode::NotFound);
}

TEST(Database, MetaAndHashInvalidation) {
  TempDir dir;
  auto db = OpenDB(dir.file("i.db"));
  // A second SetDBMeta on the same key replaces the value.
  ASSERT_TRUE(SetDBMeta(*db, kMetaHashChunkSize, "1048576"));
  ASSERT_TRUE(SetDBMeta(*db, kMetaHashChunkSize, "4096"));
  EXPECT_EQ(*GetDBMeta(*db, kMetaHashChunkSize), "4096");
  // Column order is name, path, size, hash, created, mtime, head, so mtime is 2 and head_hash is
  // 77.
  ASSERT_TRUE(db->exec("INSERT INTO files VALUES ('a', '/a', 5, '0123456789abcdef', 1, 2, 77)"));
  // Only the hashes are cleared: file_hash reads empty and head_hash becomes NULL, while size and
  // mtime stay.
  ASSERT_TRUE(InvalidateHashes(*db));
  auto stmt = db->prepare("SELECT file_hash, file_size, file_mtime, head_hash FROM files");
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->textAt(0), "");
  EXPECT_EQ(stmt->int64At(1), 5);
  EXPECT_EQ(stmt->int64At(2), 2);
  EXPECT_TRUE(stmt->isNullAt(3));  // a head goes with the partial hashes
}

TEST(Database, BoundParametersCarryAnyText) {
  TempDir dir;
  auto db = OpenDB(dir.file("i.db"));
  // A quote, SQL text, a newline and invalid UTF-8: bound text must round-trip byte for byte.
  const std::string evil = "x'); DROP TABLE files; --\n\xff\xfe";
  auto ins = db->prepare("INSERT INTO files (file_name, file_path, file_size) VALUES (?, ?, ?)");
  // bindAll binds its arguments to parameters 1, 2 and 3 in order.
  ASSERT_TRUE(ins->bindAll(evil, evil, int64_t{3}));
  ASSERT_TRUE(ins->run());
  auto sel = db->prepare("SELECT file_path FROM files WHERE file_path = ?");
  ASSERT_TRUE(sel->bind(1, evil));
  ASSERT_TRUE(*sel->step());
  EXPECT_EQ(sel->textAt(0), evil);
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  auto db = OpenDB(dir.file("i.db"));
  {
    // A Transaction destroyed without commit rolls back, so the row inserted here is gone.
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->exec("INSERT INTO files VALUES ('a', '/a', 5, '', 0, 0, NULL)"));
  }
  EXPECT_EQ(GetDBCount(dir.file("i.db"))->files, 0);
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(db->exec("INSERT INTO files VALUES ('a', '/a', 5, '', 0, 0, NULL)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(GetDBCount(dir.file("i.db"))->files, 1);
}

TEST(Database, WriterLockedByAnotherConnectionTimesOutWithBusyError) {
  TempDir dir;
  const std::string path = dir.file("i.db");
  auto holder = OpenDB(path);
  // BEGIN IMMEDIATE takes the write lock at once, so the other connection's insert must wait.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
  auto other = OpenDB(path);  // opening and reading still work beside a writer
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(other->exec("PRAGMA busy_timeout=50"));  // keep the test short
  auto st = other->exec("INSERT INTO files VALUES ('a', '/a', 5, '', 0, 0, NULL)");
  ASSERT_FALSE(st);
  // After the 50 ms timeout the insert fails with SQLite's busy text containing "locked".
  EXPECT_NE(st.error().find("locked"), std::string::npos) << st.error();
  // Releasing the lock before the connections close ends the transaction explicitly.
  ASSERT_TRUE(holder->exec("ROLLBACK"));
}

// A first scan into an empty index drops the secondary indexes and writes its
// rows in long transactions; an open beside it must neither wait for that
// writer nor fail, and must leave the indexes to whoever can build them.
TEST(Database, OpeningBesideAWriterOfAnUnindexedIndexNeitherWaitsNorFails) {
  TempDir dir;
  const std::string path = dir.file("i.db");
  auto holder = OpenDB(path);
  ASSERT_TRUE(holder) << holder.error();
  // With the secondary indexes dropped, an open would normally rebuild them, which needs the write
  // lock this holder keeps.
  ASSERT_TRUE(DropSecondaryIndexes(*holder));
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
  // Both openers share one signature, so the list can hold them as function pointers.
  for (auto open : {OpenDB, OpenExistingDB}) {
    auto other = open(path);  // waiting for the writer would end in "database is locked"
    ASSERT_TRUE(other) << other.error();
    EXPECT_TRUE(names(*other, "SELECT file_path FROM files").empty());
  }
  ASSERT_TRUE(holder->exec("ROLLBACK"));
  // Once the lock is released, a plain OpenExistingDB rebuilds both indexes.
  auto later = OpenExistingDB(path);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(names(*later, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                          "ORDER BY name"),
            (std::vector<std::string>{"idx_hash", "idx_size"}));
}

class DeleteAllDBsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Config is saved to the temp folder so DeleteAllDBs looks for x.db and its companions there;
    // an ASSERT failure in SetUp stops the test.
    app.startup(&ctx, dir.file("cfg.yaml"));
    ASSERT_TRUE(app.SaveConfigText("scan_root: " + dir.path().string() + "\nroot_db_name: x.db\n"));
  }
  testing::TempDir dir;
  testing::FakeContext ctx;
  App app;
};

TEST_F(DeleteAllDBsTest, RemovesDatabaseAndCompanionsThenFindsNone) {
  dir.write("x.db", "db");
  dir.write("x.db-wal", "wal");
  dir.write("keep.mp4", "video");
  // Deletes the database and its -wal companion but leaves unrelated files; a second call finds
  // nothing to delete.
  EXPECT_EQ(app.DeleteAllDBs().Message, "Database deleted");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.db-wal")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("keep.mp4")));
  EXPECT_EQ(app.DeleteAllDBs().Message, "No database files found");
}

// The records of held files live in the database: deleting it would leave
// them in the quarantine with no way back from the page.
TEST_F(DeleteAllDBsTest, KeptWhileTheQuarantineHoldsFiles) {
  const std::string db = dir.file("x.db");
  int64_t id = 0;
  {
    auto opened = OpenDB(db);
    ASSERT_TRUE(opened) << opened.error();
    QuarantineRecord r;
    r.originalPath = dir.file("a/clip.mp4");
    r.heldPath = dir.file("Dorvane-Quarantine/1/a/clip.mp4");
    r.size = 5;
    // insertMovingRecord followed by settleHeld leaves one record of a file held in quarantine.
    auto inserted = insertMovingRecord(*opened, r);
    ASSERT_TRUE(inserted) << inserted.error();
    id = *inserted;
    ASSERT_TRUE(settleHeld(*opened, id, r.originalPath));
  }
  // The refusal names the held-file count and the quarantine folder, and leaves the database file
  // in place.
  const ActionResult kept = app.DeleteAllDBs();
  EXPECT_EQ(kept.Kind, "refused");
  const std::string refused = kept.Message;
  EXPECT_EQ(refused, "Error deleting database: the quarantine holds 1 file (" +
                         dir.file("Dorvane-Quarantine") +
                         "), and the records to restore it live in this database. Restore or "
                         "delete it in the Quarantine section first; the database is kept.");
  EXPECT_TRUE(std::filesystem::exists(db));
  {
    auto opened = OpenDB(db);
    ASSERT_TRUE(opened);
    // With the only record removed, deletion goes ahead.
    ASSERT_TRUE(removeQuarantineRecord(*opened, id));
  }
  EXPECT_EQ(app.DeleteAllDBs().Message, "Database deleted");
  EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(DeleteAllDBsTest, ReportsEachFailureAndRemovesTheRest) {
  dir.write("x.db", "db");
  // A non-empty folder under a companion's name cannot be unlinked.
  dir.write("x.db-shm/inside", "");
  const ActionResult failed = app.DeleteAllDBs();
  EXPECT_EQ(failed.Kind, "failed");
  const std::string msg = failed.Message;
  // The message names only the companion that failed, with the system's folder error text, while
  // x.db itself is still removed.
  EXPECT_EQ(msg, "Error deleting database: " + dir.file("x.db-shm") + ": " + isAFolderText());
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.db")));
}

}  // namespace
}  // namespace dorvane
