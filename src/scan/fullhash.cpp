#include "scan/fullhash.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (unsigned i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

Result<FullHash> FullFileHash(const std::string& path, FileSystem& fs) {
  auto file = fs.openRead(path);
  if (!file) return Err("open " + path + ": " + file.error());
  (*file)->adviseSequential();
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    return Err("sha256: cannot start digest");
  }
  BufferLease buffer;  // one 1 MiB buffer, reused across files
  FullHash out;
  out.id = (*file)->identity();
  for (;;) {
    auto n = (*file)->read(buffer.data(), buffer.size());
    if (!n) return Err("read " + path + ": " + n.error());
    if (*n == 0) break;
    if (EVP_DigestUpdate(md.get(), buffer.data(), *n) != 1) return Err("sha256: update failed");
    out.size += static_cast<int64_t>(*n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &length) != 1) return Err("sha256: final failed");
  out.digest = hex(digest, length);
  return out;
}

// --- fullHashCache ---

const FullHash* fullHashCache::find(const std::string& path) const {
  const auto it = entries_.find(paths::clean(path));
  return it == entries_.end() ? nullptr : &it->second;
}

Result<FullHash> fullHashCache::get(const std::string& path) {
  std::string key = paths::clean(path);
  if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
  auto hashed = FullFileHash(path, fs_);
  if (!hashed) return hashed;
  ++reads_;
  entries_.emplace(std::move(key), *hashed);
  return hashed;
}

Result<bool> fullHashCache::identical(const std::string& a, const std::string& b) {
  auto ha = get(a);
  if (!ha) return Err(ha.error());
  auto hb = get(b);
  if (!hb) return Err(hb.error());
  return ha->size == hb->size && ha->digest == hb->digest;
}

bool fullHashCache::sameIdentity(const std::string& a, const std::string& b) const {
  const FullHash* ha = find(a);
  const FullHash* hb = find(b);
  return ha && hb && ha->id && hb->id && *ha->id == *hb->id;
}

Status verifyIdenticalFullHash(fullHashCache& cache, const std::string& candidate,
                               const std::string& reference) {
  if (trimmed(candidate).empty()) return Err("empty candidate path");
  if (trimmed(reference).empty()) return Err("no reference file available for verification");
  if (paths::sameFilePath(candidate, reference)) {
    return Err("candidate and reference are the same file");
  }
  auto same = cache.identical(candidate, reference);
  if (!same) return Err("full-hash verification failed: " + same.error());
  // Two names of one file (a link, a folder mounted or linked twice) read the
  // same bytes, but deleting one would lose both.
  if (cache.sameIdentity(candidate, reference)) {
    return Err("candidate and reference are the same file");
  }
  if (!*same) return Err("full-hash mismatch: files are not identical");
  return {};
}

}  // namespace dorvane
