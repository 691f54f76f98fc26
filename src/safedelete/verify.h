// Verification against the index before a file is deleted by its path:
// verifyPathAgainstDB checks against the index that the file is unchanged since
// the scan and looks for a copy in the index to prove identical with the
// whole-file hash (scan/fullhash.h, whose comparison of a candidate with one
// named reference, verifyIdenticalFullHash, the other deletes use directly).
//
// Thread safety: a DBVerifyContext belongs to one operation and is used from
// its thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "index/database.h"
#include "index/files.h"
#include "platform/fs.h"
#include "scan/fullhash.h"

namespace dorvane {

struct DBFileRecord {
  int64_t Size = 0;
  std::string Hash;  // the stored partial hash, empty when none
  bool found = false;
};

// An open index with the three lookups of path-based verification, prepared
// once per operation.
class DBVerifyContext {
 public:
  DBVerifyContext(DBVerifyContext&&) = default;
  DBVerifyContext& operator=(DBVerifyContext&&) = default;

  Result<DBFileRecord> record(const std::string& path);
  // Paths of all other rows with that size and partial hash, in database order.
  Result<std::vector<std::string>> siblings(int64_t size, const std::string& hash,
                                            const std::string& exclude);
  // Paths of at most 25 other rows with that size.
  Result<std::vector<std::string>> siblingsBySize(int64_t size, const std::string& exclude);
  // Closes the statements, then the database; later calls do nothing.
  void Close();

 private:
  friend Result<DBVerifyContext> newDBVerifyContext(const std::string& dbPath);
  DBVerifyContext() = default;

  // Declared before the look-ups, so it is closed after them.
  Db db;
  FileLookups lookups;
};

Result<DBVerifyContext> newDBVerifyContext(const std::string& dbPath);

enum class PathVerdict { FullHashVerified, IntegrityOnly };

// Decides whether path may be deleted: an error (the reason) when it must not;
// otherwise whether a copy was proven identical or only the file's integrity
// since the scan was confirmed. Candidates in selected (cleaned paths, folded
// case on Windows) are about to be deleted in the same operation and never serve as the
// remaining copy. provenBy, when given, receives the copy that proved it.
Result<PathVerdict> verifyPathAgainstDB(const Config& config, DBVerifyContext& ctx,
                                        FullHashCache& cache, const std::string& path,
                                        FileSystem& fs = realFileSystem(),
                                        const std::unordered_set<std::string>* selected = nullptr,
                                        std::string* provenBy = nullptr);

// The key under which selected paths are compared with candidates.
std::string selectionKey(const std::string& path);

// Of paths, those that have no copy in the index that would remain if all of
// paths went: no other row of the same size and partial hash that is not in
// paths, whose file is there and is not the same file under another name. A
// path the index does not hold, or holds without a partial hash, has no known
// copy either. Reads no file content: this is what a question before a
// delete can say, not a proof (the delete makes its own).
// The answer of App::PathsWithoutCopy: the paths, or why they are not known.
struct CopyCheck {
  std::vector<std::string> WithoutCopy;
  std::string Error;  // empty when WithoutCopy is the answer
};
DORVANE_JSON_TYPE(CopyCheck, WithoutCopy, Error)

Result<std::vector<std::string>> pathsWithoutCopy(DBVerifyContext& ctx,
                                                  const std::vector<std::string>& paths,
                                                  FileSystem& fs = realFileSystem());

}  // namespace dorvane
