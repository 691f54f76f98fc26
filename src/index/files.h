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
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

// One row of the search. The columns are read when asked for: most rows are
// looked at only by name and path, and the search is bound by the reading.
class SearchRow {
 public:
  std::string_view name() const { return stmt_.textViewAt(0); }
  std::string_view path() const { return stmt_.textViewAt(1); }
  // True when size and creation time hold integers.
  bool numbersReadable() const { return stmt_.isIntegerAt(2) && stmt_.isIntegerAt(3); }
  int64_t size() const { return stmt_.int64At(2); }
  int64_t created() const { return stmt_.int64At(3); }  // 0 when not recorded

 private:
  friend class SearchRows;
  explicit SearchRow(const Stmt& stmt) : stmt_(stmt) {}
  const Stmt& stmt_;
};

// Every row with file name, path, size and creation time, in table order:
// select() prepares the query, forEach() reads it once.
class SearchRows {
 public:
  static Result<SearchRows> select(Db& db);
  Status forEach(const std::function<void(const SearchRow&)>& visit);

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
  // The same read, ended with ErrorCode::Stopped soon after stop is requested
  // (it is looked at every kStopGrain rows); read(rows) hears of the rows read
  // so far every kStopGrain rows and once at the end.
  Status forEach(const std::function<void(const PathSizeView&)>& visit, std::stop_token stop,
                 const std::function<void(int64_t rows)>& read);
  // How many rows forEach visits: one pass over the path index alone, far
  // cheaper than the read itself, so a progress bar can know its total.
  Result<int64_t> count();

  static constexpr int64_t kStopGrain = 4096;

 private:
  PathSizeRows(Db& db, Stmt stmt, std::string from, std::string to)
      : db_(&db), stmt_(std::move(stmt)), from_(std::move(from)), to_(std::move(to)) {}
  Db* db_;
  Stmt stmt_;
  std::string from_;
  std::string to_;
};

// The columns of the comparisons: name, path, size, partial hash (empty when
// none) and creation time (0 when not recorded).
struct HashedRowView {
  std::string_view name;
  std::string_view path;
  int64_t size = 0;
  std::string_view hash;
  int64_t created = 0;
  int64_t mtime = 0;  // modification time the scan saw, 0 when not recorded
  int64_t rowid = 0;  // filled by the duplicate search's readers only
  std::optional<uint64_t> head;  // the stored head hash (forEachRowOfSizes only)
};

// The rows of the given sizes (ascending, unique), each size's rows in table
// order. A few indexed look-ups per size, unless there are so many sizes that
// one pass over the table is cheaper (more than one size per
// kRowsPerSizeQuery rows).
inline constexpr int64_t kRowsPerSizeQuery = 16;
Status forEachRowOfSizes(Db& db, const std::vector<int64_t>& sizes,
                         const std::function<void(const HashedRowView&)>& visit);

// The rows whose size another row shares, in table order.
Status forEachRowOfSharedSize(Db& db, const std::function<void(const HashedRowView&)>& visit);

// An estimate of the number of rows (exact unless rows were deleted), at the
// cost of one look at the end of the table.
Result<int64_t> estimateRows(Db& db);

// The sizes that more than one row has (ascending), and how many rows have
// them; read from the size index alone.
struct SharedSizes {
  int64_t rows = 0;
  std::vector<int64_t> sizes;
};
Result<SharedSizes> findSharedSizes(Db& db);

// The rows of the given sizes (ascending) that hold no partial hash (empty or
// NULL), in no particular order; only the columns that hashing needs. Counted
// first through the hash index: an index whose rows are all hashed answers at
// once, a few such rows are looked up there, many are read in one pass.
struct UnhashedRowView {
  int64_t rowid = 0;
  std::string_view path;
  int64_t size = 0;
  int64_t mtime = 0;  // 0 when not recorded
  std::optional<uint64_t> head;  // the stored head hash
};
Status forEachUnhashedRowOfSizes(Db& db, const std::vector<int64_t>& sizes,
                                 const std::function<void(const UnhashedRowView&)>& visit);

// The head hashes of the rows of the given sizes (ascending) that hold a
// partial hash: visit(size, head), head empty where none is stored (rows
// hashed by a scan or an older version). One indexed look-up per size when
// the sizes are few against the table, else one pass.
Status forEachHashedHeadOfSizes(Db& db, const std::vector<int64_t>& sizes,
                                const std::function<void(int64_t, std::optional<uint64_t>)>& visit);

// The rows whose non-empty partial hash another row holds too (whatever
// their sizes), with their rowid. The repeated hashes come from the hash
// index alone; their rows are then read by one look-up per hash, or by one
// pass over the table when they are a large part of it.
Status forEachRowOfRepeatedHash(Db& db, const std::function<void(const HashedRowView&)>& visit);

// Stores head hashes by path, in one transaction.
Status storeHeads(Db& db, const std::vector<std::pair<std::string, uint64_t>>& heads);

// Stores the partial hash of each path (path -> hash), in transactions of
// kStoreHashesBatch rows; a failure names the path.
inline constexpr size_t kStoreHashesBatch = 20'000;
Status storeHashes(Db& db, const std::unordered_map<std::string, std::string>& hashes);
// The same by rowid, for rows read moments before: a look-up in the table
// itself rather than in the path index, and in table order when the list is.
// A row whose rowid now holds another path (replaced meanwhile) is left as it
// is. item(i) gives the i-th of count; its texts stay valid during the call.
// An empty hash or head leaves the stored one as it is.
struct RowHashRef {
  int64_t rowid = 0;
  std::string_view path;
  std::string_view hash;
  std::optional<uint64_t> head;
};
Status storeRowHashes(Db& db, size_t count, const std::function<RowHashRef(size_t)>& item);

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

// The three look-ups of a deletion by path, prepared once per connection.
struct StoredFile {
  int64_t size = 0;
  std::string hash;  // the stored partial hash, empty when none
  bool found = false;
};
class FileLookups {
 public:
  FileLookups() = default;  // closed: every look-up answers "database closed"
  static Result<FileLookups> prepare(Db& db);
  Result<StoredFile> record(const std::string& path);
  // Paths of all other rows with that size and partial hash, in table order.
  Result<std::vector<std::string>> siblings(int64_t size, const std::string& hash,
                                            const std::string& exclude);
  // Paths of at most 25 other rows with that size.
  Result<std::vector<std::string>> siblingsBySize(int64_t size, const std::string& exclude);

 private:
  Stmt record_;
  Stmt siblings_;
  Stmt bySize_;
};

// Removes the row of one path per call; the statement is prepared once.
// What a row records of its file's state: size and modification time (0 when
// not recorded, as in rows of older versions).
struct RecordedStamp {
  int64_t size = 0;
  int64_t mtime = 0;
};
class RowDeleter {
 public:
  RowDeleter() = default;
  static Result<RowDeleter> prepare(Db& db);
  bool prepared() const { return stmt_.prepared(); }
  Status remove(const std::string& path);
  // The row's size and time, nothing when there is no row (or no answer).
  std::optional<RecordedStamp> recorded(const std::string& path);

 private:
  RowDeleter(Stmt stmt, Stmt stamp) : stmt_(std::move(stmt)), stamp_(std::move(stamp)) {}
  Stmt stmt_;
  Stmt stamp_;
};

// A row to write; the texts must stay valid during the call.
struct FileRowRef {
  std::string_view name;
  std::string_view path;
  int64_t size = 0;
  std::string_view hash;  // empty when none
  int64_t created = 0;
  int64_t mtime = 0;
};
// Inserts or replaces rows, kRowsPerInsert to a statement; the statement for
// a full group is prepared once per inserter.
inline constexpr size_t kRowsPerInsert = 100;
class FileInserter {
 public:
  explicit FileInserter(Db& db) : db_(db) {}
  Status insert(const std::vector<FileRowRef>& rows);

 private:
  Db& db_;
  Stmt full_;
};

// Records modification and creation time of known paths (a creation time of
// 0 keeps the stored one). One statement for the call; the caller holds the
// transaction.
struct FileTimesRef {
  std::string_view path;
  int64_t created = 0;
  int64_t mtime = 0;
};
Status setFileTimes(Db& db, const std::vector<FileTimesRef>& rows);

// After path was made a second name of keeper (a hard link), its row takes
// keeper's times and its stored whole-content hash keeper's identity, so the
// index describes the file the name now leads to. Rows of other paths are
// untouched; a path without a row stays without one. The caller holds the
// transaction.
Status adoptIdentity(Db& db, const std::string& path, const std::string& keeper);

}  // namespace dorvane
