// The index database: one SQLite file per scan root with the tables `files`
// (one row per indexed file) and `meta` (key/value, today only
// "hash_chunk_size"). RAII owners for the connection, prepared statements and
// transactions, and the small helpers every feature uses to reach the index.
//
// Thread safety: a Db and its statements belong to one thread at a time. Every
// operation opens its own connection with OpenDB and closes it when it ends;
// concurrency between connections is SQLite's (write-ahead log, 5 s busy wait).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace dorvane {

inline constexpr std::string_view kMetaHashChunkSize = "hash_chunk_size";
// How many first bytes the stored head hashes cover.
inline constexpr std::string_view kMetaHeadBytes = "head_bytes";

class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Stmt(Stmt&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are numbered from 1, as in SQL.
  Status bind(int index, int64_t value);
  Status bind(int index, std::string_view text);
  Status bindNull(int index);

  // Binds all values in order, starting at parameter 1.
  template <class... Values>
  Status bindAll(const Values&... values) {
    int index = 0;
    Status status;
    ((status = status ? bind(++index, values) : status), ...);
    return status;
  }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done (for statements that return no rows) and resets.
  Status run();
  // Makes the statement ready to run again and clears its parameters.
  void reset();

  int64_t int64At(int column) const;
  // NULL reads as the empty text.
  std::string textAt(int column) const;
  // The column's text without a copy, valid until the next step or reset;
  // empty (with a null data pointer) for NULL.
  std::string_view textViewAt(int column) const;
  bool isNullAt(int column) const;
  bool isIntegerAt(int column) const;

  bool prepared() const { return stmt_ != nullptr; }
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  std::string error() const;
  sqlite3_stmt* stmt_ = nullptr;
};

class Db {
 public:
  Db() = default;
  Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Opens (and, with create, creates when missing) the file, nothing else.
  static Result<Db> open(const std::string& path, bool create = true);

  Result<Stmt> prepare(std::string_view sql);
  // Runs one or more statements that return no rows.
  Status exec(const std::string& sql);
  std::string errorText() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// BEGIN on construction; ROLLBACK on destruction unless committed.
class Transaction {
 public:
  // Deferred takes the write lock at the first write; Immediate at once.
  enum class Mode { Deferred, Immediate };
  static Result<Transaction> begin(Db& db, Mode mode = Mode::Deferred);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Db* db) : db_(db) {}
  Db* db_;
};

// Opens the index database with the connection settings and the schema (both
// tables and indexes; older databases gain the two time columns and the
// tables of the confirmation and the quarantine).
Result<Db> OpenDB(const std::string& path);
// The same for an index that must exist already: reading never creates one at
// a mistyped path. "database not found: <path>" when there is no file.
Result<Db> OpenExistingDB(const std::string& path);
Result<Db> openIndex(const std::string& path, bool create);

// The value stored under key, or the empty text when the key is missing.
Result<std::string> GetDBMeta(Db& db, std::string_view key);
Status SetDBMeta(Db& db, std::string_view key, std::string_view value);
// Clears the partial and head hashes of every row; sizes, paths and times stay.
Status InvalidateHashes(Db& db);
// Clears the head hash of every row (they were taken over another length).
Status ClearHeadHashes(Db& db);

// The size and hash indexes, dropped while a first scan fills an empty table
// and built once after it: one sort instead of a random B-tree insert per row.
// Every open recreates missing ones, so an index left without them by a kill
// heals at its next use.
Status DropSecondaryIndexes(Db& db);
// The hash index alone, for writing many hashes into existing rows (their
// sizes do not change, so the size index stays).
Status DropHashIndex(Db& db);
Status CreateSecondaryIndexes(Db& db);

struct DBCount {
  int64_t files = 0;
  int64_t bytes = 0;
};
Result<DBCount> GetDBCount(const std::string& path);

}  // namespace dorvane
