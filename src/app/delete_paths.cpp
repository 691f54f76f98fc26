// DeleteFilesByPaths: deleting files chosen by path in the search tab, where no
// reference copy is known. With verification on, each path must be unchanged
// since the scan, and a copy in the index is proven identical where there is
// one; a file without a known copy goes as integrity-only.
#include "app/app.h"
#include "safedelete/planner.h"
#include "safedelete/verify.h"

namespace dorvane {

DeleteResult App::DeleteFilesByPaths(const std::vector<std::string>& paths,
                                     const std::string& dbPath) {
  return disposeFilesByPaths(paths, dbPath, Disposal::Delete);
}

CopyCheck App::PathsWithoutCopy(const std::vector<std::string>& paths,
                                 const std::string& dbPath) {
  CopyCheck out;
  if (paths.empty()) return out;
  FileSystem& fs = fileSystem();
  // Opening would create a missing database, which would then know no file.
  if (dbPath.empty() || !fs.info(dbPath)) {
    out.Error = "database not found: " + dbPath;
    return out;
  }
  auto ctx = newDBVerifyContext(dbPath);
  if (!ctx) {
    out.Error = "cannot open database: " + ctx.error();
    return out;
  }
  auto without = pathsWithoutCopy(*ctx, paths, fs);
  if (!without) {
    out.Error = "database lookup failed: " + without.error();
    return out;
  }
  out.WithoutCopy = std::move(*without);
  return out;
}

DeleteResult App::disposeFilesByPaths(const std::vector<std::string>& paths,
                                      const std::string& dbPath, Disposal disposal) {
  const auto changing = lockFileChanges();
  const auto indexHeld = holdIndex(dbPath);
  if (!indexHeld) return refusedIndexHeld<DeleteResult>();
  const std::stop_token stop = beginFileJob();
  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  const bool verifyOn = ShouldVerifyBeforeDelete(snapshot.get());
  FileSystem& fs = fileSystem();

  std::optional<DBVerifyContext> db;
  if (verifyOn) {
    if (dbPath.empty()) {
      return deleteResultOf(
          Outcome::Refused,
          "Deletion refused: full-hash verification is enabled but no database is selected");
    }
    // Opening would create a missing database, which would then know no file.
    if (!fs.info(dbPath)) {
      return deleteResultOf(Outcome::Failed, "Deletion refused: database not found: " + dbPath);
    }
    auto opened = newDBVerifyContext(dbPath);
    if (!opened) {
      return deleteResultOf(
          Outcome::Failed,
          "Deletion refused: cannot open database for verification: " + opened.error());
    }
    db.emplace(std::move(*opened));
  }

  // The index and the quarantine are never the target of a by-path removal.
  const std::string indexPath = dbPath.empty() ? defaultDBPath(config) : dbPath;
  PlanSettings settings = planSettings(verifyOn, disposal, stop);
  settings.refs = ReferenceFolders(config.ReferenceFolders);
  DeletePlan plan = planPathDisposal(paths, config, db ? &*db : nullptr, indexPath, settings);
  if (db) db->Close();
  // Stopped while files were being proven: nothing is removed.
  if (plan.stopped) return stoppedBeforeRemoval(static_cast<int64_t>(paths.size()), verifyOn);

  // The search lists indexed files only, so a path is never outside the scan
  // root of its index (the configured one when none is given), whatever a
  // caller sends.
  const std::string root = rootOfIndex(indexPath);
  return carryOutDeletes(std::move(plan), dbPath, disposal, stop, root);
}

}  // namespace dorvane
