// The whole-content hashes of the confirmation of duplicate groups, in the
// table `content_hashes`: the XXH3-128 hash of a file's whole content with the size, modification
// time and identity it was computed for. A stored hash counts only while the
// file still has all three; a changed file is read again.
//
// Thread safety: like every index object, one connection per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

struct ContentHashRow {
  std::string path;
  int64_t size = 0;
  int64_t mtime = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string contentHash;  // XXH3-128 of the whole file, 32 lower-case hex digits
};

// The look-ups of a confirmation, prepared once per connection.
class ConfirmLookups {
 public:
  static Result<ConfirmLookups> prepare(Db& db);
  // The stored whole-content hash of path, whatever it was computed for.
  Result<std::optional<ContentHashRow>> stored(const std::string& path);
  // The modification time the files row of path records (0 when not recorded);
  // nothing when the index has no row for path.
  Result<std::optional<int64_t>> recordedMtime(const std::string& path);

 private:
  Stmt stored_;
  Stmt mtime_;
};

// Stores (or replaces) the rows in one transaction.
Status storeContentHashes(Db& db, const std::vector<ContentHashRow>& rows);

// Forgets the whole-content hash of path (a file moved away).
Status removeContentHash(Db& db, const std::string& path);

}  // namespace dorvane
