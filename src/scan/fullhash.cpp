/*
 * Computes whole-file SHA-256 digests and compares files by them. FullFileHash streams one open
 * file through a pooled buffer, counting the bytes it reads and taking the file's identity from
 * the handle it reads. FullHashCache::get keeps each successful result under the cleaned path,
 * identical compares two such results, and sameIdentity consults only what get has stored.
 * verifyIdenticalFullHash puts these together into the check a delete needs before removing a
 * candidate.
 */
#include "scan/fullhash.h"

#include <memory>

#include "platform/paths.h"
#include "platform/sha256.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For "  ab " first is 2 and the last non-space is 3, giving a length of 3 - 2 + 1 = 2.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Result<FullHash> FullFileHash(const std::string& path, FileSystem& fs) {
  auto file = fs.openRead(path);
  if (!file) return Err("open " + path + ": " + file.error());
  (*file)->adviseSequential();
  auto md = platform::Sha256::create();
  if (!md) return Err(md.error());
  BufferLease buffer;  // one 1 MiB buffer, reused across files
  FullHash out;
  // The identity comes from the same handle that is read, so it names the file whose bytes the
  // digest covers.
  out.id = (*file)->identity();
  for (;;) {
    auto n = (*file)->read(buffer.data(), buffer.size());
    if (!n) return Err("read " + path + ": " + n.error());
    // A read of zero bytes ends the file; size counts the bytes actually hashed, not a size seen
    // beforehand.
    if (*n == 0) break;
    if (auto st = (*md)->update(buffer.data(), *n); !st) return Err(st.error());
    out.size += static_cast<int64_t>(*n);
  }
  auto digest = (*md)->finishHex();
  if (!digest) return Err(digest.error());
  out.digest = std::move(*digest);
  return out;
}

// --- FullHashCache ---

const FullHash* FullHashCache::find(const std::string& path) const {
  const auto it = entries_.find(paths::clean(path));
  return it == entries_.end() ? nullptr : &it->second;
}

Result<FullHash> FullHashCache::get(const std::string& path) {
  std::string key = paths::clean(path);
  // A hit returns the stored result without reading again and leaves reads_ unchanged.
  if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
  auto hashed = FullFileHash(path, fs_);
  // Errors return before emplace, so a failed path is read again on its next get.
  if (!hashed) return hashed;
  ++reads_;
  entries_.emplace(std::move(key), *hashed);
  return hashed;
}

Result<bool> FullHashCache::identical(const std::string& a, const std::string& b) {
  auto ha = get(a);
  if (!ha) return Err(ha.error());
  auto hb = get(b);
  if (!hb) return Err(hb.error());
  return ha->size == hb->size && ha->digest == hb->digest;
}

bool FullHashCache::sameIdentity(const std::string& a, const std::string& b) const {
  const FullHash* ha = find(a);
  const FullHash* hb = find(b);
  // False when either path was never hashed successfully or its handle gave no identity.
  return ha && hb && ha->id && hb->id && *ha->id == *hb->id;
}

Status verifyIdenticalFullHash(FullHashCache& cache, const std::string& candidate,
                               const std::string& reference) {
  if (trimmed(candidate).empty()) return Err("empty candidate path");
  if (trimmed(reference).empty()) return Err("no reference file available for verification");
  // Two spellings of one path are refused before any bytes are read.
  if (paths::sameFilePath(candidate, reference)) {
    return Err(ErrorCode::LastCopy, "candidate and reference are the same file");
  }
  auto same = cache.identical(candidate, reference);
  if (!same) return Err("full-hash verification failed: " + same.error());
  // Two names of one file (a link, a folder mounted or linked twice) read the
  // same bytes, but deleting one would lose both.
  if (cache.sameIdentity(candidate, reference)) {
    return Err(ErrorCode::LastCopy, "candidate and reference are the same file");
  }
  if (!*same) return Err(ErrorCode::Differs, "full-hash mismatch: files are not identical");
  return {};
}

}  // namespace dorvane
