/*
 * Reads and writes the files table for scans, searches and the duplicate search. Readers step a
 * single statement and pass each row to a callback as a reused view whose texts point into
 * SQLite's current row, valid only until the next step. Several readers choose between one pass
 * over the whole table, filtering here, and one index look-up per size or hash. They choose by
 * weighing the wanted rows against estimateRows. Writers work in batches: storeHashPairs commits
 * every kStoreHashesBatch items, and FileInserter and PathDeleter keep one full-width statement
 * and prepare a shorter one for a remainder. Whole-table passes shrink the page cache through
 * SinglePassCache while they run.
 */
#include "index/files.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <ranges>
#include <string>

namespace dorvane {
namespace {

// The page cache of a whole-table pass (see files.h); the size before it is
// back for the writing that may follow on the same connection.
class SinglePassCache {
 public:
  // Reads the current cache_size so the destructor can put it back. If the read fails, before_
  // keeps -65536, the size the connection settings give. A negative cache_size counts KiB, so
  // -2048 is about 2 MiB.
  explicit SinglePassCache(Db& db) : db_(db) {
    if (auto stmt = db_.prepare("PRAGMA cache_size"); stmt && stmt->step().value_or(false)) {
      before_ = stmt->int64At(0);
    }
    (void)db_.exec("PRAGMA cache_size=-2048");
  }
  // Runs on every return path of the pass, including error returns, because the object lives on
  // the pass's stack.
  ~SinglePassCache() { (void)db_.exec("PRAGMA cache_size=" + std::to_string(before_)); }
  SinglePassCache(const SinglePassCache&) = delete;
  SinglePassCache& operator=(const SinglePassCache&) = delete;

 private:
  Db& db_;
  // Matches the cache_size=-65536 of the connection settings.
  int64_t before_ = -65536;
};

// Same as Stmt::textViewAt but on the raw handle, for stepAll callbacks. NULL gives an empty view
// with a null data pointer.
std::string_view textColumn(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))};
}

bool isInteger(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_type(stmt, column) == SQLITE_INTEGER;
}

// Steps through stmt, calling row for each; the database's text on failure.
template <class Row>
Status stepAll(Db& db, Stmt& stmt, Row&& row) {
  // Steps the raw handle directly. A failure returns the connection's error text and leaves the
  // statement unreset.
  sqlite3_stmt* raw = stmt.raw();
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return Err(db.errorText());
    row(raw);
  }
}

// For count 3 this gives "DELETE FROM files WHERE file_path IN (?,?,?)", one parameter per path.
std::string deleteSql(size_t count) {
  std::string sql = "DELETE FROM files WHERE file_path IN (";
  for (size_t i = 0; i < count; ++i) sql += i ? ",?" : "?";
  sql += ")";
  return sql;
}

}  // namespace

Result<SearchRows> SearchRows::select(Db& db) {
  // Lowered for good: the search's connection does nothing else.
  (void)db.exec("PRAGMA cache_size=-2048");
  auto stmt = db.prepare(
      "SELECT file_name, file_path, file_size, COALESCE(file_created, 0) FROM files");
  if (!stmt) return Err(stmt.error());
  return SearchRows(db, std::move(*stmt));
}

Status SearchRows::forEach(const std::function<void(const SearchRow&)>& visit) {
  // A single SearchRow, built from the statement, is passed to visit on every step; the lambda
  // ignores the raw handle it receives.
  const SearchRow row(stmt_);
  return stepAll(*db_, stmt_, [&](sqlite3_stmt*) { visit(row); });
}

Status forEachIndexedFile(Db& db, const std::function<void(const IndexedFileView&)>& visit) {
  const SinglePassCache smallCache(db);
  auto stmt = db.prepare(
      "SELECT file_path, file_size, COALESCE(file_hash, ''), COALESCE(file_mtime, 0), "
      "COALESCE(file_created, 0) FROM files");
  if (!stmt) return Err(stmt.error());
  IndexedFileView view;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) return {};
    // The path points into SQLite's row and is valid only until the next step, so visit must copy
    // anything it keeps.
    view.path = stmt->textViewAt(0);
    if (!view.path.data()) view.path = std::string_view();
    view.size = stmt->int64At(1);
    // True when the COALESCEd hash has at least one byte, so both NULL and '' count as unhashed.
    // The hash text itself is never read.
    view.hashed = sqlite3_column_bytes(stmt->raw(), 2) > 0;
    view.mtime = stmt->int64At(3);
    view.created = stmt->int64At(4);
    visit(view);
  }
}

Status forEachPath(Db& db, const std::function<void(std::string path)>& visit) {
  auto stmt = db.prepare("SELECT file_path FROM files");
  if (!stmt) return Err(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) return {};
    // textAt copies, so each callback gets its own string and may keep it.
    visit(stmt->textAt(0));
  }
}

// An empty from selects the whole table and ignores to. Otherwise the range is half-open in binary
// text order: from "a/" to "a0" includes "a/x" but not "a0", because '/' sorts just before '0'.
Result<PathSizeRows> PathSizeRows::select(Db& db, std::string_view from, std::string_view to) {
  if (from.empty()) {
    auto stmt = db.prepare("SELECT file_path, file_size FROM files");
    if (!stmt) return Err(stmt.error());
    return PathSizeRows(db, std::move(*stmt), {}, {});
  }
  auto stmt = db.prepare("SELECT file_path, file_size FROM files WHERE file_path >= ? AND file_path < ?");
  if (!stmt) return Err(stmt.error());
  if (auto bound = stmt->bindAll(from, to); !bound) return Err(bound.error());
  // The bounds are kept so count() can apply the same filter.
  return PathSizeRows(db, std::move(*stmt), std::string(from), std::string(to));
}

Status PathSizeRows::forEach(const std::function<void(const PathSizeView&)>& visit) {
  PathSizeView view;
  return stepAll(*db_, stmt_, [&](sqlite3_stmt* raw) {
    view.path = textColumn(raw, 0);
    // sizeReadable is false when the stored size is not an INTEGER, for example NULL. size then
    // holds SQLite's conversion of that value.
    view.sizeReadable = isInteger(raw, 1);
    view.size = sqlite3_column_int64(raw, 1);
    visit(view);
  });
}

Status PathSizeRows::forEach(const std::function<void(const PathSizeView&)>& visit,
                             std::stop_token stop, const std::function<void(int64_t rows)>& read) {
  PathSizeView view;
  sqlite3_stmt* raw = stmt_.raw();
  int64_t rows = 0;
  for (;;) {
    // Stop and progress are checked every kStopGrain visited rows, including before the first row.
    if (rows % kStopGrain == 0) {
      if (stop.stop_requested()) {
        // Reset before returning so the statement drops its read and can start again from the
        // beginning.
        sqlite3_reset(raw);
        return Err(ErrorCode::Stopped, "stopped after " + std::to_string(rows) + " rows");
      }
      // No progress is reported at zero rows; the final total is reported after the loop.
      if (rows > 0 && read) read(rows);
    }
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return Err(db_->errorText());
    view.path = textColumn(raw, 0);
    view.sizeReadable = isInteger(raw, 1);
    view.size = sqlite3_column_int64(raw, 1);
    visit(view);
    ++rows;
  }
  // Reports the total once at the end, so the caller sees a final count that need not be a
  // multiple of kStopGrain.
  if (read) read(rows);
  return {};
}

Result<int64_t> PathSizeRows::count() {
  // Uses a fresh statement with the same range as select, so stmt_ stays where forEach left it.
  auto stmt = from_.empty()
                  ? db_->prepare("SELECT count(*) FROM files")
                  : db_->prepare("SELECT count(*) FROM files WHERE file_path >= ? AND file_path < ?");
  if (!stmt) return Err(stmt.error());
  if (!from_.empty()) {
    if (auto bound = stmt->bindAll(from_, to_); !bound) return Err(bound.error());
  }
  auto row = stmt->step();
  if (!row) return Err(row.error());
  return *row ? stmt->int64At(0) : 0;
}

Result<int64_t> estimateRows(Db& db) {
  // Takes the largest rowid, read from the end of the table's B-tree instead of counting rows.
  // After deletions it can exceed the real row count: 1000 rows with row 5 deleted still give
  // 1000.
  auto stmt = db.prepare("SELECT COALESCE(MAX(rowid), 0) FROM files");
  if (!stmt) return Err(stmt.error());
  auto row = stmt->step();
  if (!row) return Err(row.error());
  return *row ? stmt->int64At(0) : 0;
}

namespace {

// Steps through a statement of the comparisons' columns; keep(size) decides
// before the texts are read.
template <class Keep>
Status visitHashedRows(Stmt& stmt, Keep keep, const std::function<void(const HashedRowView&)>& visit) {
  HashedRowView view;
  // The column count identifies the statement shape: a seventh column adds rowid and an eighth
  // adds head_hash. With six columns, view.rowid keeps whatever it held before.
  const bool withRowid = sqlite3_column_count(stmt.raw()) > 6;
  const bool withHead = sqlite3_column_count(stmt.raw()) > 7;
  for (;;) {
    auto row = stmt.step();
    if (!row) return Err(row.error());
    if (!*row) return {};
    view.size = stmt.int64At(2);
    // keep sees only the size, so rejected rows cost no text reads.
    if (!keep(view.size)) continue;
    view.name = stmt.textViewAt(0);
    view.path = stmt.textViewAt(1);
    view.hash = stmt.textViewAt(3);
    view.created = stmt.int64At(4);
    view.mtime = stmt.int64At(5);
    if (withRowid) view.rowid = stmt.int64At(6);
    if (withHead) {
      // Cleared for each row because the view is reused; otherwise a NULL head would keep the
      // previous row's value.
      view.head.reset();
      if (stmt.isIntegerAt(7)) view.head = static_cast<uint64_t>(stmt.int64At(7));
    }
    visit(view);
  }
}

// True when most rows share their size with another row. Then reading the
// table from start to end beats one index seek per row by about four times;
// when few rows share a size (big media files), the seeks read far less. The
// count runs over the size index alone. Rows of one size arrive in table
// order either way, so the groups and their order do not depend on the choice.
bool mostRowsShareSizes(Db& db) {
  // The first column sums the rows of every size that occurs more than once; the second counts all
  // rows.
  auto stmt = db.prepare(
      "SELECT COALESCE(SUM(n), 0), (SELECT COUNT(*) FROM files) FROM "
      "(SELECT COUNT(*) AS n FROM files GROUP BY file_size HAVING COUNT(*) > 1)");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  // For example, 1000 rows of which 300 share a size gives 1200 > 1000, so true. Any share above a
  // quarter counts.
  return stmt->int64At(0) * 4 > stmt->int64At(1);
}

}  // namespace

Status forEachRowOfSizes(Db& db, const std::vector<int64_t>& sizes,
                         const std::function<void(const HashedRowView&)>& visit) {
  if (sizes.empty()) return {};
  auto totalRows = estimateRows(db);
  if (!totalRows) return Err(totalRows.error());
  constexpr std::string_view kSelect =
      "SELECT file_name, file_path, file_size, COALESCE(file_hash, ''), "
      "COALESCE(file_created, 0), COALESCE(file_mtime, 0), rowid, head_hash FROM files";
  // Example: with 10 sizes and an estimate of 1,000,000 rows, per-size queries are used unless
  // kRowsPerSizeQuery is 100,000 or more.
  const bool perSize = static_cast<int64_t>(sizes.size()) * kRowsPerSizeQuery < *totalRows;
  auto stmt = db.prepare(std::string(kSelect) +
                         (perSize ? " WHERE file_size = ? ORDER BY rowid" : " ORDER BY rowid"));
  if (!stmt) return Err(stmt.error());
  if (perSize) {
    for (const int64_t size : sizes) {
      // The one statement is reset and rebound for each size.
      stmt->reset();
      if (auto st = stmt->bind(1, size); !st) return Err(st.error());
      if (auto st = visitHashedRows(*stmt, [](int64_t) { return true; }, visit); !st) {
        return Err(st.error());
      }
    }
    return {};
  }
  const auto wanted = [&](int64_t size) {
    // binary_search requires sizes sorted ascending. With unsorted input the full pass can miss
    // rows that the per-size path would still find.
    return std::binary_search(sizes.begin(), sizes.end(), size);
  };
  return visitHashedRows(*stmt, wanted, visit);
}

Status forEachRowOfSharedSize(Db& db, const std::function<void(const HashedRowView&)>& visit) {
  // "+file_size" keeps SQLite from using the size index for the outer rows.
  auto stmt = db.prepare(
      mostRowsShareSizes(db)
          ? "SELECT file_name, file_path, file_size, COALESCE(file_hash, ''), "
            "COALESCE(file_created, 0), COALESCE(file_mtime, 0), rowid\n"
            "FROM files\n"
            "WHERE +file_size IN (SELECT file_size FROM files GROUP BY file_size HAVING COUNT(*) > 1)"
          : "SELECT file_name, file_path, file_size, COALESCE(file_hash, ''), "
            "COALESCE(file_created, 0), COALESCE(file_mtime, 0), rowid\n"
            "FROM files\n"
            "WHERE file_size IN (SELECT file_size FROM files GROUP BY file_size HAVING COUNT(*) > 1)");
  if (!stmt) return Err(stmt.error());
  // No keep filter is needed, since SQL has already kept only shared sizes.
  return visitHashedRows(*stmt, [](int64_t) { return true; }, visit);
}

Result<SharedSizes> findSharedSizes(Db& db) {
  // Returns each size held by more than one row; rows sums the counts of those sizes.
  auto stmt = db.prepare("SELECT file_size, COUNT(*) FROM files GROUP BY file_size HAVING COUNT(*) > 1");
  if (!stmt) return Err(stmt.error());
  SharedSizes out;
  if (auto st = stepAll(db, *stmt, [&](sqlite3_stmt* raw) {
        out.sizes.push_back(sqlite3_column_int64(raw, 0));
        out.rows += sqlite3_column_int64(raw, 1);
      });
      !st) {
    return Err(st.error());
  }
  return out;
}

Status forEachUnhashedRowOfSizes(Db& db, const std::vector<int64_t>& sizes,
                                 const std::function<void(const UnhashedRowView&)>& visit) {
  if (sizes.empty()) return {};
  const SinglePassCache smallCache(db);
  auto totalRows = estimateRows(db);
  if (!totalRows) return Err(totalRows.error());
  // Counted up to a quarter of the table, the empty texts and the NULLs (of
  // older rows) apart: each count is then a range of the hash index, where
  // one count of both took a set of every rowid.
  const int64_t enough = *totalRows / 4 + 1;
  int64_t unhashed = 0;
  for (const char* sql : {"SELECT COUNT(*) FROM (SELECT 1 FROM files WHERE file_hash = '' LIMIT ?)",
                          "SELECT COUNT(*) FROM (SELECT 1 FROM files WHERE file_hash IS NULL LIMIT ?)"}) {
    auto count = db.prepare(sql);
    if (!count) return Err(count.error());
    if (auto st = count->bind(1, enough); !st) return Err(st.error());
    auto row = count->step();
    if (!row) return Err(row.error());
    // The sum of the two capped counts, so it ranges from 0 to 2 × enough.
    if (*row) unhashed += count->int64At(0);
  }
  // With nothing unhashed, returns at once without reading any rows, whatever the sizes.
  if (unhashed == 0) return {};
  const auto wanted = [&](int64_t size) { return std::binary_search(sizes.begin(), sizes.end(), size); };
  UnhashedRowView view;
  const auto read = [&](Stmt& stmt) {
    return stepAll(db, stmt, [&](sqlite3_stmt* raw) {
      view.size = sqlite3_column_int64(raw, 2);
      // Rows of unwanted sizes are skipped before their texts are read; sizes must be sorted.
      if (!wanted(view.size)) return;
      view.rowid = sqlite3_column_int64(raw, 0);
      view.path = textColumn(raw, 1);
      view.mtime = sqlite3_column_int64(raw, 3);
      // Reset on each row because the view is reused across rows.
      view.head.reset();
      if (isInteger(raw, 4)) view.head = static_cast<uint64_t>(sqlite3_column_int64(raw, 4));
      visit(view);
    });
  };
  constexpr std::string_view kColumns =
      "SELECT rowid, file_path, file_size, COALESCE(file_mtime, 0), head_hash FROM files WHERE ";
  // Many (after a scan without hashing): one pass, "+" keeping SQLite off
  // the hash index; the sizes are checked here, which costs less than
  // SQLite's own test against a list.
  if (unhashed >= enough) {
    auto stmt = db.prepare(std::string(kColumns) + "+file_hash = '' OR +file_hash IS NULL");
    if (!stmt) return Err(stmt.error());
    return read(*stmt);
  }
  // Few unhashed rows: two hash-index ranges, first the empty texts and then the NULLs, each with
  // the size check done here.
  for (const char* where : {"file_hash = ''", "file_hash IS NULL"}) {
    auto stmt = db.prepare(std::string(kColumns) + where);
    if (!stmt) return Err(stmt.error());
    if (auto st = read(*stmt); !st) return st;
  }
  return {};
}

Status forEachHashedHeadOfSizes(Db& db, const std::vector<int64_t>& sizes,
                                const std::function<void(int64_t, std::optional<uint64_t>)>& visit) {
  if (sizes.empty()) return {};
  auto totalRows = estimateRows(db);
  if (!totalRows) return Err(totalRows.error());
  const bool perSize = static_cast<int64_t>(sizes.size()) * kRowsPerSizeQuery < *totalRows;
  const SinglePassCache smallCache(db);
  auto stmt = db.prepare(perSize
                             ? "SELECT file_size, head_hash FROM files WHERE file_size = ? AND file_hash > ''"
                             : "SELECT file_size, head_hash FROM files WHERE +file_hash > ''");
  if (!stmt) return Err(stmt.error());
  const auto row = [&](sqlite3_stmt* raw) {
    const int64_t size = sqlite3_column_int64(raw, 0);
    // The per-size statement filters by size in SQL; only the full pass checks the sorted list.
    if (!perSize && !std::binary_search(sizes.begin(), sizes.end(), size)) return;
    std::optional<uint64_t> head;
    if (isInteger(raw, 1)) head = static_cast<uint64_t>(sqlite3_column_int64(raw, 1));
    visit(size, head);
  };
  if (!perSize) return stepAll(db, *stmt, row);
  for (const int64_t size : sizes) {
    stmt->reset();
    if (auto st = stmt->bind(1, size); !st) return Err(st.error());
    if (auto st = stepAll(db, *stmt, row); !st) return st;
  }
  return {};
}

Status forEachRowOfRepeatedHash(Db& db, const std::function<void(const HashedRowView&)>& visit) {
  const SinglePassCache smallCache(db);
  auto repeated = db.prepare(
      "SELECT file_hash, COUNT(*) FROM files WHERE file_hash > '' GROUP BY file_hash "
      "HAVING COUNT(*) > 1");
  if (!repeated) return Err(repeated.error());
  std::vector<std::string> hashes;
  int64_t rows = 0;
  if (auto st = stepAll(db, *repeated, [&](sqlite3_stmt* raw) {
        hashes.emplace_back(textColumn(raw, 0));
        rows += sqlite3_column_int64(raw, 1);
      });
      !st) {
    return st;
  }
  if (hashes.empty()) return {};
  auto total = estimateRows(db);
  if (!total) return Err(total.error());
  constexpr std::string_view kColumns =
      "SELECT file_name, file_path, file_size, file_hash, COALESCE(file_created, 0), "
      "COALESCE(file_mtime, 0), rowid FROM files";
  // A look-up costs about four rows of a plain pass (see mostRowsShareSizes).
  if (rows * 4 > *total) {
    // Sorted so wanted can use binary_search.
    std::sort(hashes.begin(), hashes.end());
    auto stmt = db.prepare(kColumns);
    if (!stmt) return Err(stmt.error());
    const auto wanted = [&](std::string_view hash) {
      // An empty view (from a NULL or '' hash) is never wanted, even if the list held an empty
      // text.
      return !hash.empty() && std::binary_search(hashes.begin(), hashes.end(), hash);
    };
    HashedRowView view;
    return stepAll(db, *stmt, [&](sqlite3_stmt* raw) {
      view.hash = textColumn(raw, 3);
      if (!wanted(view.hash)) return;
      view.name = textColumn(raw, 0);
      view.path = textColumn(raw, 1);
      view.size = sqlite3_column_int64(raw, 2);
      view.created = sqlite3_column_int64(raw, 4);
      view.mtime = sqlite3_column_int64(raw, 5);
      view.rowid = sqlite3_column_int64(raw, 6);
      visit(view);
    });
  }
  // Few repeated rows: one hash-index look-up per hash, each with its own reset and bind.
  auto stmt = db.prepare(std::string(kColumns) + " WHERE file_hash = ?");
  if (!stmt) return Err(stmt.error());
  for (const std::string& hash : hashes) {
    stmt->reset();
    if (auto st = stmt->bind(1, hash); !st) return Err(st.error());
    if (auto st = visitHashedRows(*stmt, [](int64_t) { return true; }, visit); !st) return st;
  }
  return {};
}

namespace {

// Binds the hash first and the path second, the order storeHashes uses.
constexpr const char* kByPath = "UPDATE files SET file_hash = ? WHERE file_path = ?";

// Runs sql once per item, kStoreHashesBatch items to a transaction.
template <class Pairs, class Path, class Bind>
Status storeHashPairs(Db& db, const Pairs& hashes, const char* sql, Path pathOf, Bind bind) {
  if (hashes.empty()) return {};
  // A transaction and its statement are created lazily on the first item of each batch. The
  // statement is finalized by assigning an empty Stmt before each commit.
  std::optional<Transaction> tx;
  Stmt stmt;
  size_t inBatch = 0;
  for (const auto& item : hashes) {
    const std::string_view path = pathOf(item);
    if (!tx) {
      auto begun = Transaction::begin(db);
      if (!begun) return Err(begun.error());
      tx.emplace(std::move(*begun));
      auto prepared = db.prepare(sql);
      if (!prepared) return Err(prepared.error());  // the transaction rolls back
      stmt = std::move(*prepared);
    }
    Status st = bind(stmt, item);
    if (st) st = stmt.run();
    // The error is prefixed with the item's path. Returning destroys tx, which rolls back the
    // current batch only; earlier batches stay committed.
    if (!st) return Err(std::string(path) + ": " + st.error());
    if (++inBatch == kStoreHashesBatch) {
      stmt = Stmt();  // finalized before the commit
      if (auto c = tx->commit(); !c) return c;
      tx.reset();
      inBatch = 0;
    }
  }
  // Commits the last, partly filled batch, if there is one.
  if (tx) {
    stmt = Stmt();
    if (auto c = tx->commit(); !c) return c;
  }
  return {};
}

}  // namespace

Status storeHashes(Db& db, const std::unordered_map<std::string, std::string>& hashes) {
  // Items are written in the map's iteration order, with the hash bound before the path to match
  // kByPath.
  return storeHashPairs(
      db, hashes, kByPath, [](const auto& kv) { return std::string_view(kv.first); },
      [](Stmt& stmt, const auto& kv) { return stmt.bindAll(kv.second, kv.first); });
}

Status storeHeads(Db& db, const std::vector<std::pair<std::string, uint64_t>>& heads) {
  return storeHashPairs(db, heads, "UPDATE files SET head_hash = ? WHERE file_path = ?",
                        [](const auto& h) { return std::string_view(h.first); },
                        [](Stmt& stmt, const auto& h) {
                          // A head above INT64_MAX is stored as a negative integer with the same
                          // bits; readers cast back to uint64_t.
                          return stmt.bindAll(static_cast<int64_t>(h.second), h.first);
                        });
}

Status storeRowHashes(Db& db, size_t count, const std::function<RowHashRef(size_t)>& item) {
  // Made one at a time: a million items held at once would cost tens of MB.
  return storeHashPairs(db, std::views::iota(size_t{0}, count) | std::views::transform(item),
                        "UPDATE files SET file_hash = COALESCE(?, file_hash), "
                        "head_hash = COALESCE(?, head_hash) WHERE rowid = ? AND file_path = ?",
                        [](const RowHashRef& r) { return r.path; },
                        [](Stmt& stmt, const RowHashRef& r) {
                          // An empty hash or an absent head binds NULL, and the COALESCE then
                          // keeps the stored value. Both rowid and path must match, so the update
                          // never lands on a different row holding the same path.
                          Status st = r.hash.empty() ? stmt.bindNull(1) : stmt.bind(1, r.hash);
                          if (st) st = r.head ? stmt.bind(2, static_cast<int64_t>(*r.head)) : stmt.bindNull(2);
                          if (st) st = stmt.bind(3, r.rowid);
                          if (st) st = stmt.bind(4, r.path);
                          return st;
                        });
}

namespace {

// Steps until done and resets on both exits, so the prepared look-up can be reused.
Result<std::vector<std::string>> collectPaths(Stmt& stmt) {
  std::vector<std::string> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) {
      stmt.reset();
      return Err(row.error());
    }
    if (!*row) break;
    out.push_back(stmt.textAt(0));
  }
  stmt.reset();
  return out;
}

std::string insertSql(size_t rows) {
  std::string sql =
      "INSERT OR REPLACE INTO files (file_name, file_path, file_size, file_hash, file_created, "
      "file_mtime) VALUES ";
  // For rows = 2 this gives "VALUES (?,?,?,?,?,?),(?,?,?,?,?,?)": six parameters per row.
  for (size_t i = 0; i < rows; ++i) sql += i ? ",(?,?,?,?,?,?)" : "(?,?,?,?,?,?)";
  return sql;
}

}  // namespace

Result<FileLookups> FileLookups::prepare(Db& db) {
  FileLookups out;
  auto record = db.prepare("SELECT file_size, COALESCE(file_hash, '') FROM files WHERE file_path = ?");
  if (!record) return Err(record.error());
  out.record_ = std::move(*record);
  auto siblings = db.prepare(
      "SELECT file_path FROM files WHERE file_size = ? AND COALESCE(file_hash, '') = ? AND "
      "file_path <> ?");
  if (!siblings) return Err(siblings.error());
  out.siblings_ = std::move(*siblings);
  // Returns at most 25 other paths of the size, in no set order.
  auto bySize = db.prepare("SELECT file_path FROM files WHERE file_size = ? AND file_path <> ? LIMIT 25");
  if (!bySize) return Err(bySize.error());
  out.bySize_ = std::move(*bySize);
  return out;
}

Result<StoredFile> FileLookups::record(const std::string& path) {
  if (!record_.prepared()) return Err("database closed");
  record_.reset();
  if (auto st = record_.bind(1, path); !st) return Err(st.error());
  auto row = record_.step();
  StoredFile out;
  // A found row sets the found flag; otherwise the default StoredFile is returned. The statement
  // is reset before the error check, so it is reset either way.
  if (row && *row) out = {record_.int64At(0), record_.textAt(1), true};
  record_.reset();
  if (!row) return Err(row.error());
  return out;
}

Result<std::vector<std::string>> FileLookups::siblings(int64_t size, const std::string& hash,
                                                       const std::string& exclude) {
  if (!siblings_.prepared()) return Err("database closed");
  siblings_.reset();
  if (auto st = siblings_.bindAll(size, hash, exclude); !st) return Err(st.error());
  return collectPaths(siblings_);
}

Result<std::vector<std::string>> FileLookups::siblingsBySize(int64_t size,
                                                             const std::string& exclude) {
  if (!bySize_.prepared()) return Err("database closed");
  bySize_.reset();
  if (auto st = bySize_.bindAll(size, exclude); !st) return Err(st.error());
  return collectPaths(bySize_);
}

Result<RowDeleter> RowDeleter::prepare(Db& db) {
  auto stmt = db.prepare("DELETE FROM files WHERE file_path = ?");
  if (!stmt) return Err(stmt.error());
  auto stamp = db.prepare("SELECT file_size, COALESCE(file_mtime, 0) FROM files WHERE file_path = ?");
  if (!stamp) return Err(stamp.error());
  return RowDeleter(std::move(*stmt), std::move(*stamp));
}

// Any failure to bind or step reads as "no row" and returns nullopt, not an error.
std::optional<RecordedStamp> RowDeleter::recorded(const std::string& path) {
  if (!stamp_.prepared()) return std::nullopt;
  stamp_.reset();
  if (!stamp_.bind(1, path)) return std::nullopt;
  auto row = stamp_.step();
  std::optional<RecordedStamp> out;
  if (row && *row) out = RecordedStamp{stamp_.int64At(0), stamp_.int64At(1)};
  stamp_.reset();
  return out;
}

Status RowDeleter::remove(const std::string& path) {
  if (auto st = stmt_.bind(1, path); !st) return st;
  // run steps to the end and resets, on failure too.
  return stmt_.run();
}

Status FileInserter::insert(const std::vector<FileRowRef>& rows) {
  // Rows are inserted in groups of kRowsPerInsert. Full groups reuse full_, prepared once per
  // inserter; a shorter remainder gets its own statement, finalized at the end of its iteration.
  // Example: 2 × kRowsPerInsert + 3 rows run full_ twice, then a three-row statement.
  for (size_t g = 0; g < rows.size(); g += kRowsPerInsert) {
    const size_t count = std::min(kRowsPerInsert, rows.size() - g);
    Stmt partial;
    if (count == kRowsPerInsert && !full_.prepared()) {
      auto prepared = db_.prepare(insertSql(kRowsPerInsert));
      if (!prepared) return Err(prepared.error());
      full_ = std::move(*prepared);
    } else if (count != kRowsPerInsert) {
      auto prepared = db_.prepare(insertSql(count));
      if (!prepared) return Err(prepared.error());
      partial = std::move(*prepared);
    }
    Stmt& stmt = count == kRowsPerInsert ? full_ : partial;
    int p = 0;
    for (size_t i = g; i < g + count; ++i) {
      const FileRowRef& f = rows[i];
      Status st = stmt.bind(++p, f.name);
      if (st) st = stmt.bind(++p, f.path);
      if (st) st = stmt.bind(++p, f.size);
      if (st) st = stmt.bind(++p, f.hash);
      if (st) st = stmt.bind(++p, f.created);
      if (st) st = stmt.bind(++p, f.mtime);
      if (!st) return st;
    }
    // INSERT OR REPLACE replaces the row of an existing path. head_hash is not in the column list,
    // so a replaced row's head hash becomes NULL.
    if (auto st = stmt.run(); !st) return st;
  }
  return {};
}

Status setFileTimes(Db& db, const std::vector<FileTimesRef>& rows) {
  auto stmt = db.prepare(
      "UPDATE files SET file_mtime = ?, file_created = CASE WHEN ? <> 0 THEN ? ELSE "
      "file_created END WHERE file_path = ?");
  if (!stmt) return Err(stmt.error());
  for (const FileTimesRef& f : rows) {
    // A path with no row updates nothing and is not reported.
    Status st = stmt->bindAll(f.mtime, f.created, f.created, f.path);
    if (st) st = stmt->run();
    if (!st) return Err("updating file times: " + st.error());
  }
  return {};
}

// paths must hold count entries. Only the kMaxPathsPerDelete width is kept across calls; any other
// count prepares a one-off statement.
Result<int64_t> PathDeleter::remove(const std::string* paths, size_t count) {
  Stmt partial;
  if (count == kMaxPathsPerDelete && !full_.prepared()) {
    auto prepared = db_.prepare(deleteSql(kMaxPathsPerDelete));
    if (!prepared) return Err(prepared.error());
    full_ = std::move(*prepared);
  } else if (count != kMaxPathsPerDelete) {
    auto prepared = db_.prepare(deleteSql(count));
    if (!prepared) return Err(prepared.error());
    partial = std::move(*prepared);
  }
  Stmt& stmt = count == kMaxPathsPerDelete ? full_ : partial;
  Status st;
  for (size_t i = 0; i < count && st; ++i) st = stmt.bind(static_cast<int>(i + 1), paths[i]);
  if (st) st = stmt.run();
  if (!st) return Err(st.error());
  // Counts only the rows this statement actually deleted: 3 paths with one not in the table give
  // 2.
  return static_cast<int64_t>(sqlite3_changes(db_.raw()));
}

Status adoptIdentity(Db& db, const std::string& path, const std::string& keeper) {
  // The subquery supplies the keeper's row; if the keeper has none, nothing is updated. Times and
  // size always come from the keeper, while the hash and head come from the keeper only where it
  // has them.
  auto times = db.prepare(
      "UPDATE files SET file_created = k.file_created, file_mtime = k.file_mtime, "
      "file_size = k.file_size, file_hash = COALESCE(k.file_hash, files.file_hash), "
      "head_hash = COALESCE(k.head_hash, files.head_hash) "
      "FROM (SELECT file_created, file_mtime, file_size, file_hash, head_hash FROM files "
      "WHERE file_path = ?2) AS k WHERE files.file_path = ?1");
  if (!times) return Err(times.error());
  if (auto st = times->bindAll(path, keeper); !st) return st;
  if (auto st = times->run(); !st) return st;
  // The stored whole-content hash of the old file no longer fits the name;
  // the kept file's one does, with its identity.
  auto drop = db.prepare("DELETE FROM content_hashes WHERE file_path = ?");
  if (!drop) return Err(drop.error());
  if (auto st = drop->bindAll(path); !st) return st;
  if (auto st = drop->run(); !st) return st;
  // Copies the keeper's content-hash row under path. If the keeper has none, path is left without
  // one. The three statements run without a transaction of their own here.
  auto copy = db.prepare(
      "INSERT INTO content_hashes (file_path, file_size, file_mtime, file_device, file_inode, "
      "content_hash) SELECT ?1, file_size, file_mtime, file_device, file_inode, content_hash "
      "FROM content_hashes WHERE file_path = ?2");
  if (!copy) return Err(copy.error());
  if (auto st = copy->bindAll(path, keeper); !st) return st;
  return copy->run();
}

}  // namespace dorvane
