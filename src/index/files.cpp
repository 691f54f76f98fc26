#include "index/files.h"

#include <sqlite3.h>

#include <string>

namespace dorvane {
namespace {

// The page cache of a whole-table pass (see files.h); the usual size is back
// for the writing that may follow on the same connection.
class SinglePassCache {
 public:
  explicit SinglePassCache(Db& db) : db_(db) { (void)db_.exec("PRAGMA cache_size=-2048"); }
  ~SinglePassCache() { (void)db_.exec("PRAGMA cache_size=-65536"); }
  SinglePassCache(const SinglePassCache&) = delete;
  SinglePassCache& operator=(const SinglePassCache&) = delete;

 private:
  Db& db_;
};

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
  sqlite3_stmt* raw = stmt.raw();
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return Err(db.errorText());
    row(raw);
  }
}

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

Status SearchRows::forEach(const std::function<void(const SearchRowView&)>& visit) {
  SearchRowView view;
  return stepAll(*db_, stmt_, [&](sqlite3_stmt* raw) {
    view.name = textColumn(raw, 0);
    view.path = textColumn(raw, 1);
    view.numbersReadable = isInteger(raw, 2) && isInteger(raw, 3);
    view.size = sqlite3_column_int64(raw, 2);
    view.created = sqlite3_column_int64(raw, 3);
    visit(view);
  });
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
    view.path = stmt->textViewAt(0);
    if (!view.path.data()) view.path = std::string_view();
    view.size = stmt->int64At(1);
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
    visit(stmt->textAt(0));
  }
}

Result<PathSizeRows> PathSizeRows::select(Db& db, std::string_view from, std::string_view to) {
  if (from.empty()) {
    auto stmt = db.prepare("SELECT file_path, file_size FROM files");
    if (!stmt) return Err(stmt.error());
    return PathSizeRows(db, std::move(*stmt));
  }
  auto stmt = db.prepare("SELECT file_path, file_size FROM files WHERE file_path >= ? AND file_path < ?");
  if (!stmt) return Err(stmt.error());
  if (auto bound = stmt->bindAll(from, to); !bound) return Err(bound.error());
  return PathSizeRows(db, std::move(*stmt));
}

Status PathSizeRows::forEach(const std::function<void(const PathSizeView&)>& visit) {
  PathSizeView view;
  return stepAll(*db_, stmt_, [&](sqlite3_stmt* raw) {
    view.path = textColumn(raw, 0);
    view.sizeReadable = isInteger(raw, 1);
    view.size = sqlite3_column_int64(raw, 1);
    visit(view);
  });
}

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
  return static_cast<int64_t>(sqlite3_changes(db_.raw()));
}

}  // namespace dorvane
