// DeleteDBDupeFiles: deleting the copies selected in the duplicate groups of
// the last duplicate search. A group never loses its last copy: a selected file
// goes only if a file of its group stays unselected and, with verification on,
// is proven byte-identical to it; with verification off one of the files that
// stay must still be on disk with its recorded size. Every group is decided
// before anything is removed, so a kept file is still there when it is read.
#include "app/app.h"
#include "safedelete/planner.h"

namespace dorvane {

DeleteResult App::DeleteDBDupeFiles(const std::vector<int64_t>& indexes,
                                    const std::string& dbPath,
                                    const std::vector<std::string>& expectedPaths) {
  return disposeDBDupeFiles(indexes, dbPath, expectedPaths, Disposal::Delete);
}

DeleteResult App::disposeDBDupeFiles(const std::vector<int64_t>& indexes,
                                     const std::string& dbPath,
                                     const std::vector<std::string>& expectedPaths,
                                     Disposal disposal) {
  const auto changing = lockFileChanges();
  const auto indexHeld = holdIndex(dbPath);
  if (!indexHeld) return refusedIndexHeld<DeleteResult>();
  const std::stop_token stop = beginFileJob();
  const bool verifyOn = ShouldVerifyBeforeDelete(conf().get());
  if (auto refused = unpairedPathsRefusal(indexes.size(), expectedPaths.size(), verifyOn)) {
    return *refused;
  }
  DeletePlan plan = planGroupDisposal(lastDBDupeGroups(), indexes, expectedPaths, dbPath,
                                      planSettings(verifyOn, disposal, stop));
  // Stopped while files were being proven: nothing is removed.
  if (plan.stopped) return stoppedBeforeRemoval(static_cast<int64_t>(indexes.size()), verifyOn);
  return carryOutDeletes(std::move(plan), dbPath, disposal, stop);
}

}  // namespace dorvane
