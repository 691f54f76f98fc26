// DeleteFilesByPaths: deleting files chosen by path in the search tab, where no
// reference copy is known. With verification on, each path must be unchanged
// since the scan, and a copy in the index is proven identical where there is
// one; a file without a known copy goes as integrity-only.
#include <unordered_set>

#include "app/app.h"
#include "safedelete/remaining.h"
#include "safedelete/remove.h"
#include "safedelete/verify.h"

namespace dorvane {
namespace {

}  // namespace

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

  std::optional<dbVerifyContext> db;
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

  // Every requested path is about to go: none of them may serve as the copy
  // that proves another one redundant.
  std::unordered_set<std::string> selected;
  for (const auto& p : paths) selected.insert(selectionKey(p));

  fullHashCache cache(fs);
  std::vector<plannedDelete> plan;
  Problems problems;
  int64_t verified = 0, integrityOnly = 0, skipped = 0;
  const auto total = static_cast<int64_t>(paths.size());
  // The index and the quarantine are never the target of a by-path removal:
  // a moved index takes the quarantine's records with it, and held files go
  // through the quarantine's own list.
  const std::string indexPath = dbPath.empty() ? defaultDBPath(config) : dbPath;
  const ReferenceFolders refs(config.ReferenceFolders);
  for (int64_t i = 0; i < total; ++i) {
    // Stopped while files were being proven: nothing is removed.
    if (stop.stop_requested()) return stoppedBeforeRemoval(total, verifyOn);
    const std::string& path = paths[static_cast<size_t>(i)];
    std::optional<Problem> why = refs.refusal(path, disposalVerb(disposal));
    if (!why) {
      if (std::string text = protectedPathRefusal(path, indexPath, fs); !text.empty()) {
        why = Problem::said(path, ErrorCode::Refused, std::move(text));
      }
    }
    if (why) {
      problems.push_back(std::move(*why));
      ++skipped;
      if (verifyOn) emitVerifyProgress(i + 1, total);
      continue;
    }
    if (!verifyOn) {
      plannedDelete item{path};
      item.checkRecorded = true;
      plan.push_back(std::move(item));
      continue;
    }
    std::string provenBy;
    auto verdict = verifyPathAgainstDB(config, *db, cache, path, fs, &selected, &provenBy);
    if (!verdict) {
      problems.push_back(Problem::of(path, verdict.error().code(), verdict.error()));
      ++skipped;
    } else if (*verdict == PathVerdict::FullHashVerified) {
      ++verified;
      plan.push_back(relyingOn(path, provenBy, fs));
    } else {
      ++integrityOnly;
      plannedDelete item{path};
      item.integrityOnly = true;
      plan.push_back(std::move(item));
    }
    if (verifyOn) emitVerifyProgress(i + 1, total);
  }
  if (db) db->Close();

  // The search lists indexed files only, so a path is never outside the scan
  // root of its index (the configured one when none is given), whatever a
  // caller sends.
  const std::string root = rootOfIndex(indexPath);
  return carryOutDeletes(plan, dbPath, verified, integrityOnly, skipped, verifyOn,
                         std::move(problems), disposal, stop, root);
}

}  // namespace dorvane
