// What the features ask of the `files` table when they read it whole: the
// search, the scan's load of the index, the stale-entry cleanup and the
// statistics. Each reader lowers the connection's page cache for the pass:
// every page is read once, and filling the usual 64 MiB with fresh memory
// page-faults on each page, which costs more than the read.
//
// The views passed to a visitor are valid until it returns. A NULL text reads
// as a view with a null data pointer. Errors are the database's own texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

// The columns of the search.
struct SearchRowView {
  std::string_view name;
  std::string_view path;
  int64_t size = 0;
  int64_t created = 0;           // 0 when not recorded
  bool numbersReadable = false;  // size and created hold integers
};
// Every row with file name, path, size and creation time, in table order:
// select() prepares the query, forEach() reads it once.
class SearchRows {
 public:
  static Result<SearchRows> select(Db& db);
  Status forEach(const std::function<void(const SearchRowView&)>& visit);

 private:
  SearchRows(Db& db, Stmt stmt) : db_(&db), stmt_(std::move(stmt)) {}
  Db* db_;
  Stmt stmt_;
};

// The columns the scan compares a walked file with.
struct IndexedFileView {
  std::string_view path;  // empty for NULL
  int64_t size = 0;
  int64_t mtime = 0;    // 0 when not recorded
  int64_t created = 0;  // 0 when not recorded
  bool hashed = false;  // a partial hash is stored
};
Status forEachIndexedFile(Db& db, const std::function<void(const IndexedFileView&)>& visit);

// Every stored path, as a copy the visitor may keep.
Status forEachPath(Db& db, const std::function<void(std::string path)>& visit);

struct PathSizeView {
  std::string_view path;
  int64_t size = 0;
  bool sizeReadable = false;  // the size holds an integer
};
// The paths and sizes of the rows whose path lies in [from, to) in byte
// order, or of every row when from is empty: select() prepares the query,
// forEach() reads it once.
class PathSizeRows {
 public:
  static Result<PathSizeRows> select(Db& db, std::string_view from, std::string_view to);
  Status forEach(const std::function<void(const PathSizeView&)>& visit);

 private:
  PathSizeRows(Db& db, Stmt stmt) : db_(&db), stmt_(std::move(stmt)) {}
  Db* db_;
  Stmt stmt_;
};

// Removes the rows of these paths in one statement (up to kMaxPathsPerDelete);
// the number of rows this connection removed, not counting rows another
// connection removed meanwhile.
inline constexpr size_t kMaxPathsPerDelete = 500;
class PathDeleter {
 public:
  explicit PathDeleter(Db& db) : db_(db) {}
  Result<int64_t> remove(const std::string* paths, size_t count);

 private:
  Db& db_;
  Stmt full_;  // prepared for kMaxPathsPerDelete paths at the first full chunk
};

}  // namespace dorvane
