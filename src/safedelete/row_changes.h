// The index side of one batch of file changes (removals, replacements): a
// connection, a write transaction and the row statements, or nothing when
// any of them could not be had. Without an index the files are still acted
// on; a later scan brings the rows up to date.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/outcome.h"
#include "index/database.h"
#include "index/files.h"

namespace dorvane {

class RowChanges {
 public:
  // An empty dbPath: no index. One that cannot be used adds "database not
  // updated: ..." to problems.
  RowChanges(const std::string& dbPath, Problems& problems) {
    if (dbPath.empty()) return;
    auto db = OpenDB(dbPath);
    if (!db) {
      problems.push_back("database not updated: " + db.error());
      return;
    }
    db_ = std::move(*db);
    // IMMEDIATE takes the write lock at once: a second writer makes this one
    // step wait (and fail after the busy time-out) rather than every row.
    auto tx = Transaction::begin(db_, Transaction::Mode::Immediate);
    if (!tx) {
      problems.push_back("database not updated: " + tx.error());
      return;
    }
    tx_.emplace(std::move(*tx));
    auto rows = RowDeleter::prepare(db_);
    if (!rows) {
      problems.push_back("database not updated: " + rows.error());
      tx_.reset();  // rolls back
      return;
    }
    rows_ = std::move(*rows);
  }

  bool active() const { return rows_.prepared(); }

  // The size and modification time the index records for path; nothing when
  // it has no row (or the index cannot tell).
  std::optional<RecordedStamp> recorded(const std::string& path) { return rows_.recorded(path); }

  Status remove(const std::string& path) { return rows_.remove(path); }

  // path's row takes keeper's data: a link made them one file.
  Status adopt(const std::string& path, const std::string& keeper) {
    return adoptIdentity(db_, path, keeper);
  }

  Status commit() {
    rows_ = RowDeleter();
    return tx_->commit();
  }

 private:
  Db db_;
  std::optional<Transaction> tx_;  // destroyed before db_: rolls back if not committed
  RowDeleter rows_;
};

}  // namespace dorvane
