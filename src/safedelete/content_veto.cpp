/*
 * Vetoes planned deletes using the whole-content hashes stored in the index. current looks up a
 * path's stored row and trusts its hash only while the file's size and modification time still
 * match, and also its device and inode when the file system reports them. It caches each answer
 * per path. provenDifferent and provenSame compare two such hashes, and withoutProvenDifferent
 * drops each planned item proven different from its keeper.
 */
#include "safedelete/content_veto.h"

namespace dorvane {

ContentVeto::ContentVeto(const std::string& dbPath, FileSystem& fs) : fs_(&fs) {
  // An empty path or an unreadable index leaves lookups_ unset, so every query answers nothing and
  // nothing is vetoed.
  if (dbPath.empty()) return;
  auto db = OpenExistingDB(dbPath);
  if (!db) return;
  db_ = std::move(*db);
  auto lookups = ConfirmLookups::prepare(db_);
  if (lookups) lookups_.emplace(std::move(*lookups));
}

std::optional<std::string> ContentVeto::current(const std::string& path) {
  if (!lookups_) return std::nullopt;
  // Misses are cached too, so each path is looked up at most once per object.
  if (auto it = known_.find(path); it != known_.end()) return it->second;
  std::optional<std::string> out;
  auto stored = lookups_->stored(path);
  // Both a failed lookup and a missing row leave out empty.
  if (stored && *stored) {
    const ContentHashRow& row = **stored;
    auto info = fs_->info(path);
    // Without an identity from the file system, size and time decide: a veto
    // on a stale hash only keeps a file, it never removes one.
    if (info && !info->isDirectory && !info->isSymlink && info->size == row.size &&
        info->mtimeSec == row.mtime &&
        (!info->id || (info->id->device == row.device && info->id->inode == row.inode))) {
      out = row.contentHash;
    }
  }
  known_.emplace(path, out);
  return out;
}

bool ContentVeto::provenDifferent(const std::string& path, const std::string& keeper) {
  // An item relying on no keeper is never vetoed.
  if (keeper.empty()) return false;
  const auto mine = current(path);
  if (!mine) return false;
  const auto theirs = current(keeper);
  return theirs && *theirs != *mine;
}

bool ContentVeto::provenSame(const std::string& path, const std::string& keeper) {
  if (keeper.empty()) return false;
  const auto mine = current(path);
  if (!mine) return false;
  const auto theirs = current(keeper);
  return theirs && *theirs == *mine;
}

Problem ContentVeto::refusal(const std::string& path, const std::string& keeper) {
  return Problem::of(
      path, ErrorCode::Differs,
      "kept, its content differs from " + keeper + " (known from the confirmation of the groups)");
}

VetoedPlan withoutProvenDifferent(const std::vector<PlannedDelete>& plan, const std::string& dbPath,
                                  FileSystem& fs) {
  VetoedPlan out;
  ContentVeto veto(dbPath, fs);
  for (const PlannedDelete& item : plan) {
    if (veto.provenDifferent(item.path, item.keeper)) {
      out.problems.push_back(ContentVeto::refusal(item.path, item.keeper));
      ++out.refused;
      // Refused integrity-only items are also counted separately.
      if (item.integrityOnly) ++out.refusedIntegrityOnly;
      continue;
    }
    out.plan.push_back(item);
  }
  return out;
}

}  // namespace dorvane
