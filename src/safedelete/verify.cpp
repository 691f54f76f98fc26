#include "safedelete/verify.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <openssl/evp.h>

#include <memory>

#include "base/unicode.h"
#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

constexpr const char* kRecordSql =
    "SELECT file_size, COALESCE(file_hash, '') FROM files WHERE file_path = ?";
constexpr const char* kSiblingSql =
    "SELECT file_path FROM files WHERE file_size = ? AND COALESCE(file_hash, '') = ? AND "
    "file_path <> ?";
constexpr const char* kSiblingBySizeSql =
    "SELECT file_path FROM files WHERE file_size = ? AND file_path <> ? LIMIT 25";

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

Result<std::vector<std::string>> collectPaths(Stmt& stmt) {
  std::vector<std::string> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) {
      stmt.reset();
      return Err(row.error());
    }
    if (!*row) break;
    out.push_back(stmt.textAt(0));
  }
  stmt.reset();
  return out;
}

std::string lookupError(const std::string& path, const std::string& error) {
  return "stat " + path + ": " + error;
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

// --- dbVerifyContext ---

Result<dbVerifyContext> newDBVerifyContext(const std::string& dbPath) {
  auto db = OpenDB(dbPath);
  if (!db) return Err(db.error());
  dbVerifyContext ctx;
  ctx.db = std::move(*db);
  // On failure ctx closes what was prepared, then the database.
  auto record = ctx.db.prepare(kRecordSql);
  if (!record) return Err(record.error());
  ctx.recordStmt = std::move(*record);
  auto sibling = ctx.db.prepare(kSiblingSql);
  if (!sibling) return Err(sibling.error());
  ctx.siblingStmt = std::move(*sibling);
  auto bySize = ctx.db.prepare(kSiblingBySizeSql);
  if (!bySize) return Err(bySize.error());
  ctx.siblingBySizeStmt = std::move(*bySize);
  return ctx;
}

void dbVerifyContext::Close() {
  recordStmt = Stmt();
  siblingStmt = Stmt();
  siblingBySizeStmt = Stmt();
  db = Db();
}

Result<dbFileRecord> dbVerifyContext::record(const std::string& path) {
  if (!recordStmt.raw()) return Err("database closed");
  recordStmt.reset();
  if (auto st = recordStmt.bind(1, path); !st) return Err(st.error());
  auto row = recordStmt.step();
  dbFileRecord out;
  if (row && *row) out = {recordStmt.int64At(0), recordStmt.textAt(1), true};
  recordStmt.reset();
  if (!row) return Err(row.error());
  return out;
}

Result<std::vector<std::string>> dbVerifyContext::siblings(int64_t size, const std::string& hash,
                                                           const std::string& exclude) {
  if (!siblingStmt.raw()) return Err("database closed");
  siblingStmt.reset();
  if (auto st = siblingStmt.bindAll(size, hash, exclude); !st) return Err(st.error());
  return collectPaths(siblingStmt);
}

Result<std::vector<std::string>> dbVerifyContext::siblingsBySize(int64_t size,
                                                                 const std::string& exclude) {
  if (!siblingBySizeStmt.raw()) return Err("database closed");
  siblingBySizeStmt.reset();
  if (auto st = siblingBySizeStmt.bindAll(size, exclude); !st) return Err(st.error());
  return collectPaths(siblingBySizeStmt);
}

// --- verifyPathAgainstDB ---

std::string selectionKey(const std::string& path) {
  std::string key = paths::clean(path);
  return paths::kNativeStyle == paths::Style::Windows ? toLowerUtf8(key) : key;
}

Result<PathVerdict> verifyPathAgainstDB(const Config& config, dbVerifyContext& ctx,
                                        fullHashCache& cache, const std::string& path,
                                        FileSystem& fs,
                                        const std::unordered_set<std::string>* selected,
                                        std::string* provenBy) {
  auto rec = ctx.record(path);
  if (!rec) return Err("database lookup failed: " + rec.error());
  if (!rec->found) return Err("file is not present in the database");

  auto info = fs.info(path);
  if (!info) return Err(lookupError(path, info.error()));
  if (info->size != rec->Size) {
    return Err(fmt::sprintf("file size changed since scan (%d != %d)", info->size, rec->Size));
  }

  const auto isSelected = [&](const std::string& candidate) {
    return selected && selected->contains(selectionKey(candidate));
  };

  if (!rec->Hash.empty()) {
    auto partial = calcHash(path, config.HashChunkSize, fs);
    if (!partial) return Err("could not re-hash file: " + partial.error());
    if (*partial != rec->Hash) return Err("content changed since scan (partial hash mismatch)");
    auto candidates = ctx.siblings(rec->Size, rec->Hash, path);
    if (!candidates) return Err("could not query duplicate candidates: " + candidates.error());
    if (candidates->empty()) return PathVerdict::IntegrityOnly;

    int compared = 0;
    int alsoSelected = 0;
    std::string lastError;
    for (const std::string& candidate : *candidates) {
      if (paths::sameFilePath(path, candidate)) continue;
      // A copy that this operation deletes too is no remaining copy.
      if (isSelected(candidate)) {
        ++alsoSelected;
        continue;
      }
      if (auto ci = fs.info(candidate); !ci) {
        lastError = lookupError(candidate, ci.error());
        continue;
      }
      ++compared;
      auto same = cache.identical(path, candidate);
      if (!same) {
        lastError = same.error();
      } else if (cache.sameIdentity(path, candidate)) {
        lastError = candidate + " is the same file under another name";
      } else if (*same) {
        if (provenBy) *provenBy = candidate;
        return PathVerdict::FullHashVerified;
      } else {
        lastError = "full hash differs from " + candidate;
      }
    }
    if (compared == 0) {
      if (alsoSelected > 0 && lastError.empty()) {
        return Err("every duplicate copy is also selected for deletion");
      }
      return Err("no readable duplicate copy available for full-hash verification");
    }
    return Err("no duplicate copy matched the full hash: " + lastError);
  }

  auto candidates = ctx.siblingsBySize(rec->Size, path);
  if (!candidates) return Err("could not query same-size candidates: " + candidates.error());
  for (const std::string& candidate : *candidates) {
    if (paths::sameFilePath(path, candidate) || isSelected(candidate)) continue;
    if (!fs.info(candidate)) continue;
    auto same = cache.identical(path, candidate);
    if (same && *same && !cache.sameIdentity(path, candidate)) {
      if (provenBy) *provenBy = candidate;
      return PathVerdict::FullHashVerified;
    }
  }
  return PathVerdict::IntegrityOnly;
}

}  // namespace dorvane
