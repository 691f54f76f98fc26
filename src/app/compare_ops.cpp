// The folder comparison as a long operation of App (StartCompare): one run at
// a time, "compare-progress" events, and the last successful result kept for
// the delete and statistics calls.
#include <fmt/printf.h>

#include "app/app.h"
#include "base/log.h"
#include "app/operation.h"

namespace dorvane {
namespace {

CompareResult messageOnly(std::string message) {
  CompareResult r;
  r.Message = std::move(message);
  return r;
}

}  // namespace

CompareResult App::StartCompare(const std::string& dbPath, const std::string& folder,
                                bool includeSubfolders) {
  if (dbPath.empty() || folder.empty()) return messageOnly("Select DB and folder first");
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Compare);
  if (!op) return messageOnly(std::string(kAnotherOperationRunning));

  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  WindowContext* ctx = context();
  ProgressReport progress = [ctx](int64_t done, int64_t total) {
    if (ctx) ctx->emit("compare-progress", nlohmann::json::array({done, total}));
  };
  CompareOutcome outcome = CompareFolderCollect(op->token(), config, folder, dbPath,
                                                includeSubfolders, progress, fileSystem());
  if (op->stopRequested()) return messageOnly("Compare stopped");
  if (!outcome.status) return messageOnly("Error: " + outcome.status.error());

  const auto seconds = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };
  logStages("compare", {{"walk", seconds(outcome.phases.enumerate)},
                        {"query", seconds(outcome.phases.loadRows)},
                        {"hash", seconds(outcome.phases.hash)},
                        {"match", seconds(outcome.phases.match)},
                        {"store", seconds(outcome.phases.store)},
                        {"total", seconds(outcome.stats.Duration)},
                        {"rows", static_cast<double>(outcome.phases.rowsLoaded)},
                        {"hashed", static_cast<double>(outcome.phases.hashed)}});
  CompareResult result;
  result.Duplicates.reserve(outcome.duplicates.size());
  for (size_t i = 0; i < outcome.duplicates.size(); ++i) {
    const Duplicate& d = outcome.duplicates[i];
    result.Duplicates.push_back(
        DuplicateInfo{static_cast<int64_t>(i), shortHash(d.NewFile.FileHash), d.NewFile.FileName,
                      d.NewFile.FilePath, d.NewFile.FileSize, d.ExistingFile.FileName,
                      d.ExistingFile.FilePath, d.ExistingFile.FileSize});
  }
  result.UniqueFiles = std::move(outcome.unique);
  result.FilesPerSecond = outcome.stats.FilesPerSecond();
  result.GBPerSecond = outcome.stats.GBPerSecond();
  result.Message = fmt::sprintf("Found %d duplicates, %d unique files (%.1f files/s, %.2f GB/s)",
                                result.Duplicates.size(), result.UniqueFiles.size(),
                                result.FilesPerSecond, result.GBPerSecond);
  {
    std::lock_guard lock(dataMu);
    compareStats = outcome.stats;
    currentDupes = std::move(outcome.duplicates);
  }
  allowMediaRoot(rootOfIndex(dbPath));
  allowMediaRoot(folder);
  return result;
}

std::vector<Duplicate> App::lastDupes() {
  std::lock_guard lock(dataMu);
  return currentDupes;
}

CompareStats App::lastCompareStats() {
  std::lock_guard lock(dataMu);
  return compareStats;
}

}  // namespace dorvane
