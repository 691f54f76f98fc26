/*
 * Opens the index for deletes by path and decides, for each path, whether it may go.
 * newDBVerifyContext opens the database and prepares its lookups, and record, siblings and
 * siblingsBySize pass straight through to them. verifyPathAgainstDB first confirms the file's size
 * and stored partial hash still hold, then looks for a remaining copy and proves it with the
 * full-hash cache. It looks among rows of the same size and partial hash, or of the same size when
 * no partial hash is stored. pathsWithoutCopy makes a weaker check across a whole selection that
 * reads no content. Both skip the path itself, candidates that are also selected, and one file
 * under another name.
 */
#include "safedelete/verify.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <memory>

#include "base/unicode.h"
#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

std::string lookupError(const std::string& path, const std::string& error) {
  return "stat " + path + ": " + error;
}

}  // namespace

// --- DBVerifyContext ---

Result<DBVerifyContext> newDBVerifyContext(const std::string& dbPath) {
  auto db = OpenDB(dbPath);
  if (!db) return Err(db.error());
  DBVerifyContext ctx;
  ctx.db = std::move(*db);
  // On failure ctx closes what was prepared, then the database.
  auto lookups = FileLookups::prepare(ctx.db);
  if (!lookups) return Err(lookups.error());
  ctx.lookups = std::move(*lookups);
  return ctx;
}

// Resets the lookups before the database so the prepared statements are finalized while the
// connection they belong to is still open.
void DBVerifyContext::Close() {
  lookups = FileLookups();
  db = Db();
}

Result<DBFileRecord> DBVerifyContext::record(const std::string& path) {
  auto stored = lookups.record(path);
  if (!stored) return Err(stored.error());
  return DBFileRecord{stored->size, std::move(stored->hash), stored->found};
}

Result<std::vector<std::string>> DBVerifyContext::siblings(int64_t size, const std::string& hash,
                                                           const std::string& exclude) {
  return lookups.siblings(size, hash, exclude);
}

Result<std::vector<std::string>> DBVerifyContext::siblingsBySize(int64_t size,
                                                                 const std::string& exclude) {
  return lookups.siblingsBySize(size, exclude);
}

Result<std::vector<std::string>> pathsWithoutCopy(DBVerifyContext& ctx,
                                                  const std::vector<std::string>& paths,
                                                  FileSystem& fs) {
  std::unordered_set<std::string> selected;
  // All keys are built before the loop, so a path later in the list already counts as selected
  // when an earlier one is checked.
  for (const auto& p : paths) selected.insert(selectionKey(p));
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    auto rec = ctx.record(path);
    if (!rec) return Err(rec.error());
    bool copy = false;
    // A path with no row, or a row without a partial hash, keeps copy false and is reported as
    // having no copy.
    if (rec->found && !rec->Hash.empty()) {
      auto candidates = ctx.siblings(rec->Size, rec->Hash, path);
      if (!candidates) return Err(candidates.error());
      // Looked up once per path; when this fails, or either side has no id, the hard-link test
      // below cannot apply and any present regular file counts as a copy.
      const auto self = fs.info(path);
      for (const std::string& candidate : *candidates) {
        if (paths::sameFilePath(path, candidate) || selected.contains(selectionKey(candidate))) {
          continue;
        }
        const auto there = fs.info(candidate);
        // A candidate that has gone, cannot be looked up, or is a folder or symlink is no copy.
        if (!there || there->isDirectory || there->isSymlink) continue;
        if (self && self->id && there->id && *self->id == *there->id) continue;  // a hard link
        copy = true;
        break;
      }
    }
    if (!copy) out.push_back(path);
  }
  return out;
}

// --- verifyPathAgainstDB ---

std::string selectionKey(const std::string& path) {
  // On Windows the key is also lower-cased, so "C:\A\x.txt" and "c:\a\X.TXT" meet as one key;
  // elsewhere case is kept.
  std::string key = paths::clean(path);
  return paths::kNativeStyle == paths::Style::Windows ? toLowerUtf8(key) : key;
}

Result<PathVerdict> verifyPathAgainstDB(const Config& config, DBVerifyContext& ctx,
                                        FullHashCache& cache, const std::string& path,
                                        FileSystem& fs,
                                        const std::unordered_set<std::string>* selected,
                                        std::string* provenBy) {
  auto rec = ctx.record(path);
  if (!rec) return Err("database lookup failed: " + rec.error());
  if (!rec->found) return Err("file is not present in the database");

  auto info = fs.info(path);
  if (!info) return Err(lookupError(path, info.error()));
  // The cheap size test runs before any content is read; a mismatch is reported as Changed.
  if (info->size != rec->Size) {
    return Err(ErrorCode::Changed,
               fmt::sprintf("file size changed since scan (%d != %d)", info->size, rec->Size));
  }

  const auto isSelected = [&](const std::string& candidate) {
    return selected && selected->contains(selectionKey(candidate));
  };

  if (!rec->Hash.empty()) {
    // Re-hashes the first HashChunkSize bytes, the same span the stored partial hash covers, to
    // catch edits that kept the size.
    auto partial = calcHash(path, config.HashChunkSize, fs);
    if (!partial) return Err("could not re-hash file: " + partial.error());
    if (*partial != rec->Hash) {
      return Err(ErrorCode::Changed, "content changed since scan (partial hash mismatch)");
    }
    auto candidates = ctx.siblings(rec->Size, rec->Hash, path);
    if (!candidates) return Err("could not query duplicate candidates: " + candidates.error());
    // No row shares size and partial hash: the file is unchanged but nothing proves a copy, which
    // is not an error.
    if (candidates->empty()) return PathVerdict::IntegrityOnly;

    int compared = 0;
    int alsoSelected = 0;
    std::string lastError;
    // Differs only while every copy compared was read and found different.
    ErrorCode lastCode = ErrorCode::Differs;
    for (const std::string& candidate : *candidates) {
      if (paths::sameFilePath(path, candidate)) continue;
      // A copy that this operation deletes too is no remaining copy.
      if (isSelected(candidate)) {
        ++alsoSelected;
        continue;
      }
      // A candidate that cannot be looked up leaves its content unknown, so the final reason
      // becomes LastCopy rather than Differs.
      if (auto ci = fs.info(candidate); !ci) {
        lastError = lookupError(candidate, ci.error());
        lastCode = ErrorCode::LastCopy;
        continue;
      }
      ++compared;
      // identical must run before sameIdentity, since sameIdentity reads only the entries that
      // identical's hashing put in the cache.
      auto same = cache.identical(path, candidate);
      if (!same) {
        lastError = same.error();
        lastCode = ErrorCode::LastCopy;
      } else if (cache.sameIdentity(path, candidate)) {
        lastError = candidate + " is the same file under another name";
        lastCode = ErrorCode::LastCopy;
      } else if (*same) {
        if (provenBy) *provenBy = candidate;
        return PathVerdict::FullHashVerified;
      } else {
        lastError = "full hash differs from " + candidate;
      }
    }
    if (compared == 0) {
      // An empty lastError means no candidate was skipped for an error, so every other row was one
      // of the selected paths.
      if (alsoSelected > 0 && lastError.empty()) {
        return Err(ErrorCode::LastCopy, "every duplicate copy is also selected for deletion");
      }
      return Err(ErrorCode::LastCopy,
                 "no readable duplicate copy available for full-hash verification");
    }
    // With two candidates, one unreadable and one whose digest differs, the code is LastCopy; it
    // stays Differs only when every compared copy was read and differed.
    return Err(lastCode, "no duplicate copy matched the full hash: " + lastError);
  }

  // Without a partial hash, same-size rows are full-hashed one by one; any hashing failure is
  // passed over, and no match falls back to IntegrityOnly instead of an error.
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
