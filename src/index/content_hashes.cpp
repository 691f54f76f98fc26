/*
 * Reads and writes the content_hashes table. ConfirmLookups prepares its two look-ups once and
 * reuses them for each path, resetting each one before binding and again after reading a row.
 * storeContentHashes writes a whole batch under one immediate transaction, so a failure on any row
 * leaves none of the batch stored. removeContentHash deletes the row of a single path.
 */
#include "index/content_hashes.h"

namespace dorvane {

// If either prepare fails, the half-built object is dropped and only the error is returned.
Result<ConfirmLookups> ConfirmLookups::prepare(Db& db) {
  ConfirmLookups out;
  auto stored = db.prepare(
      "SELECT file_size, file_mtime, file_device, file_inode, content_hash FROM content_hashes "
      "WHERE file_path = ?");
  if (!stored) return Err(stored.error());
  out.stored_ = std::move(*stored);
  auto mtime = db.prepare("SELECT COALESCE(file_mtime, 0) FROM files WHERE file_path = ?");
  if (!mtime) return Err(mtime.error());
  out.mtime_ = std::move(*mtime);
  return out;
}

Result<std::optional<ContentHashRow>> ConfirmLookups::stored(const std::string& path) {
  stored_.reset();
  if (auto st = stored_.bind(1, path); !st) return Err(st.error());
  auto row = stored_.step();
  if (!row) return Err(row.error());
  // A path without a stored row gives an empty optional, not an error.
  if (!*row) return std::optional<ContentHashRow>();
  ContentHashRow out;
  out.path = path;
  out.size = stored_.int64At(0);
  out.mtime = stored_.int64At(1);
  // Device and inode are written as signed 64-bit values by storeContentHashes; casting back
  // restores the same unsigned bit pattern.
  out.device = static_cast<uint64_t>(stored_.int64At(2));
  out.inode = static_cast<uint64_t>(stored_.int64At(3));
  out.contentHash = stored_.textAt(4);
  // Resetting after the read means the statement does not keep an open read between look-ups.
  stored_.reset();
  return std::optional<ContentHashRow>(std::move(out));
}

Result<std::optional<int64_t>> ConfirmLookups::recordedMtime(const std::string& path) {
  mtime_.reset();
  if (auto st = mtime_.bind(1, path); !st) return Err(st.error());
  auto row = mtime_.step();
  if (!row) return Err(row.error());
  // A missing files row gives nothing. A row whose file_mtime is NULL gives 0 through the
  // COALESCE.
  if (!*row) return std::optional<int64_t>();
  const int64_t mtime = mtime_.int64At(0);
  mtime_.reset();
  return std::optional<int64_t>(mtime);
}

Status storeContentHashes(Db& db, const std::vector<ContentHashRow>& rows) {
  // An empty batch succeeds without opening a transaction.
  if (rows.empty()) return {};
  // Immediate mode takes the write lock before the first row, so any busy wait happens before any
  // work is done.
  auto tx = Transaction::begin(db, Transaction::Mode::Immediate);
  if (!tx) return Err(tx.error());
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO content_hashes "
      "(file_path, file_size, file_mtime, file_device, file_inode, content_hash) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  if (!stmt) return Err(stmt.error());
  for (const ContentHashRow& r : rows) {
    if (auto st = stmt->bindAll(r.path, r.size, r.mtime, static_cast<int64_t>(r.device),
                                static_cast<int64_t>(r.inode), r.contentHash);
        !st) {
      // Every failure returns before commit; the Transaction destructor then rolls back the rows
      // already written in this batch.
      return Err(r.path + ": " + st.error());
    }
    if (auto st = stmt->run(); !st) return Err(r.path + ": " + st.error());
  }
  return tx->commit();
}

Status removeContentHash(Db& db, const std::string& path) {
  auto stmt = db.prepare("DELETE FROM content_hashes WHERE file_path = ?");
  if (!stmt) return Err(stmt.error());
  // Deleting a path that has no row still succeeds.
  if (auto st = stmt->bind(1, path); !st) return st;
  return stmt->run();
}

}  // namespace dorvane
