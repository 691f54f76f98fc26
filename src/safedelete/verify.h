// Full-hash verification: the proof, before a file is deleted (or the source of
// a move removed), that an identical copy remains. Both files are read
// completely and their SHA-256 digests and byte counts compared.
//
// verifyIdenticalFullHash compares a candidate with one named reference;
// verifyPathAgainstDB takes a bare path, checks against the index that the file
// is unchanged since the scan and looks for a copy in the index to prove.
// fullHashCache makes every file be read at most once within one operation.
//
// Thread safety: a fullHashCache and a dbVerifyContext belong to one operation
// and are used from its thread only. FullFileHash may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "base/result.h"
#include "index/database.h"
#include "platform/fs.h"

namespace dorvane {

struct FullHash {
  std::string digest;  // 64 lower-case hexadecimal characters
  int64_t size = 0;    // bytes read and hashed
  std::optional<FileId> id;
};

// SHA-256 of the whole file, streamed through one 1 MiB buffer. Errors name
// the step and the path: "open /a/b: No such file or directory".
Result<FullHash> FullFileHash(const std::string& path, FileSystem& fs = realFileSystem());

// Digests of one operation, keyed by the cleaned path with its letter case.
// Failures are not stored: a file whose read failed is read again next time.
class fullHashCache {
 public:
  explicit fullHashCache(FileSystem& fs = realFileSystem()) : fs_(fs) {}
  fullHashCache(const fullHashCache&) = delete;
  fullHashCache& operator=(const fullHashCache&) = delete;

  Result<FullHash> get(const std::string& path);
  // True when both files have equal byte counts and equal digests; the first
  // hashing error otherwise.
  Result<bool> identical(const std::string& a, const std::string& b);
  // True when both paths were hashed and opened the same file (one file under
  // two names, not two copies).
  bool sameIdentity(const std::string& a, const std::string& b) const;
  // Complete reads so far (each cleaned path at most once).
  int reads() const { return reads_; }

 private:
  const FullHash* find(const std::string& path) const;

  FileSystem& fs_;
  std::unordered_map<std::string, FullHash> entries_;
  int reads_ = 0;
};

// No error only when candidate and reference are two files proven identical.
Status verifyIdenticalFullHash(fullHashCache& cache, const std::string& candidate,
                               const std::string& reference);

struct dbFileRecord {
  int64_t Size = 0;
  std::string Hash;  // the stored partial hash, empty when none
  bool found = false;
};

// An open index with the three lookups of path-based verification, prepared
// once per operation.
class dbVerifyContext {
 public:
  dbVerifyContext(dbVerifyContext&&) = default;
  dbVerifyContext& operator=(dbVerifyContext&&) = default;

  Result<dbFileRecord> record(const std::string& path);
  // Paths of all other rows with that size and partial hash, in database order.
  Result<std::vector<std::string>> siblings(int64_t size, const std::string& hash,
                                            const std::string& exclude);
  // Paths of at most 25 other rows with that size.
  Result<std::vector<std::string>> siblingsBySize(int64_t size, const std::string& exclude);
  // Closes the statements, then the database; later calls do nothing.
  void Close();

 private:
  friend Result<dbVerifyContext> newDBVerifyContext(const std::string& dbPath);
  dbVerifyContext() = default;

  // Declared before the statements, so it is closed after them.
  Db db;
  Stmt recordStmt;
  Stmt siblingStmt;
  Stmt siblingBySizeStmt;
};

Result<dbVerifyContext> newDBVerifyContext(const std::string& dbPath);

enum class PathVerdict { FullHashVerified, IntegrityOnly };

// Decides whether path may be deleted: an error (the reason) when it must not;
// otherwise whether a copy was proven identical or only the file's integrity
// since the scan was confirmed. Candidates in selected (cleaned paths, folded
// case) are about to be deleted in the same operation and never serve as the
// remaining copy.
Result<PathVerdict> verifyPathAgainstDB(const Config& config, dbVerifyContext& ctx,
                                        fullHashCache& cache, const std::string& path,
                                        FileSystem& fs = realFileSystem(),
                                        const std::unordered_set<std::string>* selected = nullptr);

// The key under which selected paths are compared with candidates.
std::string selectionKey(const std::string& path);

}  // namespace dorvane
