// The quarantine as App's methods: the three moves share the deletes' bodies
// and checks (delete_groups.cpp, delete_pairs.cpp, delete_paths.cpp) and end
// in carryOutQuarantine; listing, restoring and deleting held files hold the
// file-changes lock like every change of files.
#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "safedelete/quarantine.h"

namespace dorvane {
namespace {

// The refusal that restore and delete give when no database is named.
QuarantineResult noDatabase() {
  return quarantineResultOf(Outcome::Refused, "Select database first");
}

}  // namespace

DeleteResult App::QuarantineDBDupeFiles(const std::vector<int64_t>& indexes,
                                        const std::string& dbPath,
                                        const std::vector<std::string>& expectedPaths) {
  return disposeDBDupeFiles(indexes, dbPath, expectedPaths, Disposal::Quarantine);
}

DeleteResult App::QuarantineFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                                  const std::vector<std::string>& expectedPaths) {
  return disposeFiles(indexes, dbPath, expectedPaths, Disposal::Quarantine);
}

DeleteResult App::QuarantineFilesByPaths(const std::vector<std::string>& paths,
                                         const std::string& dbPath) {
  return disposeFilesByPaths(paths, dbPath, Disposal::Quarantine);
}

// Moves the plan in batches and folds each batch's moved files, problems, bytes and refusal counts
// into one outcome. newQuarantineDeleteResult turns that outcome into the answer, together with
// the tally and the earlier problems.
DeleteResult App::carryOutQuarantine(const std::vector<PlannedDelete>& plan,
                                     const std::string& dbPath, DeleteTally tally,
                                     Problems problems, std::stop_token stop) {
  // Taken once, in whole seconds since the epoch, and passed to every batch of this run.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  QuarantineMoveOutcome moved;
  const size_t total = plan.size();
  const size_t done = inBatches(plan, stop, [&](const std::vector<PlannedDelete>& batch) {
    QuarantineMoveOutcome part = quarantineFilesAndRecords(batch, dbPath, fileSystem(), now);
    moved.moved.insert(moved.moved.end(), part.moved.begin(), part.moved.end());
    addProblems(moved.problems, std::move(part.problems));
    moved.bytes += part.bytes;
    moved.refused += part.refused;
    moved.refusedIntegrityOnly += part.refusedIntegrityOnly;
  });
  // Entries from done onward were never handed to a batch. Example: 10 planned and a stop after 6
  // gives left = 4; any integrity-only entries among those 4 are counted as such too, and one
  // stopped problem is added.
  if (done < total) {
    // Counted like refusals: skipped, and out of the verified figures.
    int64_t left = 0;
    for (size_t i = done; i < total; ++i, ++left) {
      if (plan[i].integrityOnly) ++moved.refusedIntegrityOnly;
    }
    moved.refused += left;
    moved.problems.push_back(stoppedText(left, "moved"));
  }
  // Files left their folders, so the cached extension figures are dropped, stopped or not.
  invalidateExtStats();
  return newQuarantineDeleteResult(std::move(moved), tally, std::move(problems));
}

QuarantineListing App::ListQuarantine(const std::string& dbPath) {
  if (dbPath.empty()) {
    QuarantineListing none;
    none.Error = "Select database first";
    return none;
  }
  // Held until return, as in restore and delete below.
  const auto changing = lockFileChanges();
  const auto snapshot = conf();
  // No config or an empty format falls back to the default layout.
  const std::string layout = snapshot && !snapshot->DateTimeFormat.empty()
                                 ? snapshot->DateTimeFormat
                                 : std::string(kDefaultDateTimeFormat);
  QuarantineListing listing = listQuarantine(dbPath, layout, fileSystem());
  // A listing that succeeds adds the index's root as a media root, so held files can get
  // thumbnails; a failed one adds none.
  if (listing.Error.empty()) allowMediaRoot(rootOfIndex(dbPath));
  return listing;
}

QuarantineResult App::RestoreFromQuarantine(const std::vector<int64_t>& ids,
                                            const std::string& dbPath) {
  if (dbPath.empty()) return noDatabase();
  const auto changing = lockFileChanges();
  // Refused only when holdIndex returns an error (another process holds the index); a null holder
  // still proceeds.
  const auto indexHeld = holdIndex(dbPath);
  if (!indexHeld) return refusedIndexHeld<QuarantineResult>();
  // The job forwards each done/total pair as a file-progress event.
  const FileJob job{beginFileJob(), [this](int64_t done, int64_t total) { emitFileProgress(done, total); }};
  QuarantineResult result = restoreFromQuarantine(ids, dbPath, fileSystem(), job);
  // Restored files change the folders under the index, so the cached extension figures are
  // dropped.
  invalidateExtStats();
  return result;
}

QuarantineResult App::DeleteFromQuarantine(const std::vector<int64_t>& ids,
                                           const std::string& dbPath) {
  if (dbPath.empty()) return noDatabase();
  const auto changing = lockFileChanges();
  // Same order as restore: the file-changes lock first, then the index.
  const auto indexHeld = holdIndex(dbPath);
  if (!indexHeld) return refusedIndexHeld<QuarantineResult>();
  const FileJob job{beginFileJob(), [this](int64_t done, int64_t total) { emitFileProgress(done, total); }};
  return deleteFromQuarantine(ids, dbPath, fileSystem(), job);
}

}  // namespace dorvane
