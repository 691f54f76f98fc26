// The whole-file SHA-256 that proves two files identical: before a file is
// deleted, or the source of a move removed, its copy is read completely and the
// digests and byte counts are compared. FullHashCache makes every file be read
// at most once within one operation.
//
// Thread safety: a FullHashCache belongs to one operation and is used from its
// thread only. FullFileHash may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/result.h"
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
class FullHashCache {
 public:
  explicit FullHashCache(FileSystem& fs = realFileSystem()) : fs_(fs) {}
  FullHashCache(const FullHashCache&) = delete;
  FullHashCache& operator=(const FullHashCache&) = delete;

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
Status verifyIdenticalFullHash(FullHashCache& cache, const std::string& candidate,
                               const std::string& reference);

}  // namespace dorvane
