// DeleteFiles: deleting files of a compared folder that the last folder
// comparison found in the index. Only the new file of a requested pair is ever
// deleted, never its indexed copy (the reference). The reference must remain:
// it may not be one of the files this call deletes (under any name), and with
// verification on the new file must be proven byte-identical to it; with
// verification off it must still be on disk with its recorded size.
#include "app/app.h"
#include "safedelete/planner.h"

namespace dorvane {

DeleteResult App::DeleteFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                              const std::vector<std::string>& expectedPaths) {
  return disposeFiles(indexes, dbPath, expectedPaths, Disposal::Delete);
}

DeleteResult App::disposeFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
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
  DeletePlan plan =
      planPairDisposal(lastDupes(), indexes, expectedPaths, planSettings(verifyOn, disposal, stop));
  // Stopped while files were being proven: nothing is removed.
  if (plan.stopped) return stoppedBeforeRemoval(static_cast<int64_t>(indexes.size()), verifyOn);
  return carryOutDeletes(std::move(plan), dbPath, disposal, stop);
}

}  // namespace dorvane
