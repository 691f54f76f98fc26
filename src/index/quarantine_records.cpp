/*
 * Reads and writes the records of the table `quarantine`. readRecord maps one row selected with
 * kColumns into a QuarantineRecord, so the listing and the single lookup both select exactly those
 * columns in that order. copyFileRow fills a record's snapshot of the files row.
 * insertMovingRecord writes the record in state "moving" and answers its rowid. settleHeld then
 * marks it "held" and drops the original's files row and content hash. removeQuarantineRecord
 * deletes a record.
 */
#include "index/quarantine_records.h"

#include "index/content_hashes.h"

namespace dorvane {
namespace {

// readRecord reads these columns by position, so adding or reordering one means changing its
// indexes too.
constexpr const char* kColumns =
    "id, original_path, held_path, file_size, quarantined_at, state, has_row, row_name, "
    "row_hash, row_created, row_mtime";

QuarantineRecord readRecord(const Stmt& s) {
  QuarantineRecord r;
  r.id = s.int64At(0);
  r.originalPath = s.textAt(1);
  r.heldPath = s.textAt(2);
  r.size = s.int64At(3);
  r.quarantinedAt = s.int64At(4);
  // Any state other than "held", such as "moving", reads as held false.
  r.held = s.textViewAt(5) == "held";
  r.hasRow = s.int64At(6) != 0;
  r.rowName = s.textAt(7);
  r.rowHash = s.textAt(8);
  r.rowCreated = s.int64At(9);
  r.rowMtime = s.int64At(10);
  return r;
}

}  // namespace

Result<std::vector<QuarantineRecord>> listQuarantineRecords(Db& db) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM quarantine ORDER BY quarantined_at DESC, id DESC");
  if (!stmt) return Err(stmt.error());
  std::vector<QuarantineRecord> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) break;
    out.push_back(readRecord(*stmt));
  }
  return out;
}

Result<std::optional<QuarantineRecord>> quarantineRecord(Db& db, int64_t id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM quarantine WHERE id = ?");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bind(1, id); !st) return Err(st.error());
  auto row = stmt->step();
  if (!row) return Err(row.error());
  // A missing id is an empty optional, not an error.
  if (!*row) return std::optional<QuarantineRecord>();
  return std::optional<QuarantineRecord>(readRecord(*stmt));
}

Result<int64_t> insertMovingRecord(Db& db, const QuarantineRecord& r) {
  auto stmt = db.prepare(
      "INSERT INTO quarantine (original_path, held_path, file_size, quarantined_at, state, "
      "has_row, row_name, row_hash, row_created, row_mtime) "
      "VALUES (?, ?, ?, ?, 'moving', ?, ?, ?, ?, ?)");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bindAll(r.originalPath, r.heldPath, r.size, r.quarantinedAt,
                              int64_t{r.hasRow ? 1 : 0}, r.rowName, r.rowHash, r.rowCreated,
                              r.rowMtime);
      !st) {
    return Err(st.error());
  }
  if (auto st = stmt->run(); !st) return Err(st.error());
  // The rowid is read from the same connection right after the insert; a later insert on that
  // connection would change what this returns.
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db.raw()));
}

Status settleHeld(Db& db, int64_t id, const std::string& originalPath) {
  // An immediate transaction takes the write lock at its start. The state change, the row deletion
  // and the hash removal commit together.
  auto tx = Transaction::begin(db, Transaction::Mode::Immediate);
  if (!tx) return Err(tx.error());
  auto held = db.prepare("UPDATE quarantine SET state = 'held' WHERE id = ?");
  if (!held) return Err(held.error());
  if (auto st = held->bind(1, id); !st) return st;
  if (auto st = held->run(); !st) return st;
  auto row = db.prepare("DELETE FROM files WHERE file_path = ?");
  if (!row) return Err(row.error());
  if (auto st = row->bind(1, originalPath); !st) return st;
  if (auto st = row->run(); !st) return st;
  if (auto st = removeContentHash(db, originalPath); !st) return st;
  return tx->commit();
}

Status removeQuarantineRecord(Db& db, int64_t id) {
  auto stmt = db.prepare("DELETE FROM quarantine WHERE id = ?");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bind(1, id); !st) return st;
  return stmt->run();
}

// COALESCE turns a NULL hash into "" and a NULL created or mtime time into 0. With no row, hasRow
// becomes false and the record's other row fields keep their previous values.
Status copyFileRow(Db& db, const std::string& path, QuarantineRecord& record) {
  auto stmt = db.prepare(
      "SELECT file_name, COALESCE(file_hash, ''), COALESCE(file_created, 0), "
      "COALESCE(file_mtime, 0) FROM files WHERE file_path = ?");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bind(1, path); !st) return st;
  auto row = stmt->step();
  if (!row) return Err(row.error());
  record.hasRow = *row;
  if (!*row) return {};
  record.rowName = stmt->textAt(0);
  record.rowHash = stmt->textAt(1);
  record.rowCreated = stmt->int64At(2);
  record.rowMtime = stmt->int64At(3);
  return {};
}

}  // namespace dorvane
