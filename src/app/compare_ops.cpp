// The folder comparison as a long operation of App (StartCompare): one run at
// a time, "compare-progress" events, and the last successful result kept for
// the delete and statistics calls.
#include <fmt/printf.h>

#include <unordered_map>

#include "app/app.h"
#include "app/operation.h"
#include "base/count_text.h"
#include "base/log.h"

namespace dorvane {
namespace {

// Builds a result that carries only the kind and the message, with empty lists.
CompareResult messageOnly(Outcome kind, std::string message) {
  CompareResult r;
  r.Kind = outcomeName(kind);
  r.Message = std::move(message);
  return r;
}

}  // namespace

CompareResult App::StartCompare(const std::string& dbPath, const std::string& folder,
                                bool includeSubfolders) {
  // Refused before the guard, so empty input never blocks or counts as an operation.
  if (dbPath.empty() || folder.empty())
    return messageOnly(Outcome::Refused, "Select DB and folder first");
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Compare);
  if (!op) return messageOnly(Outcome::Busy, std::string(kAnotherOperationRunning));

  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  WindowContext* ctx = context();
  // The context is read once. Without a window the progress reports are dropped.
  ProgressReport progress = [ctx](int64_t done, int64_t total) {
    if (ctx) ctx->emit("compare-progress", nlohmann::json::array({done, total}));
  };
  CompareOutcome outcome = CompareFolderCollect(op->token(), config, folder, dbPath,
                                                includeSubfolders, progress, fileSystem());
  // The stop is checked before the status, so a run whose stop also caused an error reports
  // Stopped.
  if (op->stopRequested()) return messageOnly(Outcome::Stopped, "Compare stopped");
  if (!outcome.status) return messageOnly(Outcome::Failed, "Error: " + outcome.status.error());

  const auto seconds = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };
  logStages("compare", {{"walk", seconds(outcome.phases.enumerate)},
                        {"query", seconds(outcome.phases.loadRows)},
                        {"hash", seconds(outcome.phases.hash)},
                        {"match", seconds(outcome.phases.match)},
                        {"store", seconds(outcome.phases.store)},
                        {"total", seconds(outcome.stats.Duration)},
                        {"rows", static_cast<double>(outcome.phases.rowsLoaded)},
                        {"headed", static_cast<double>(outcome.phases.headed)},
                        {"hashed", static_cast<double>(outcome.phases.hashed)}});
  CompareResult result;
  result.Duplicates.reserve(outcome.duplicates.size());
  for (size_t i = 0; i < outcome.duplicates.size(); ++i) {
    const Duplicate& d = outcome.duplicates[i];
    // Each Id is the duplicate's position in outcome.duplicates, the same order that is kept in
    // currentDupes below.
    result.Duplicates.push_back(
        DuplicateInfo{static_cast<int64_t>(i), shortHash(d.NewFile.FileHash), d.NewFile.FileName,
                      d.NewFile.FilePath, d.NewFile.FileSize, d.ExistingFile.FileName,
                      d.ExistingFile.FilePath, d.ExistingFile.FileSize});
  }
  // The partial hashes of the compared folder's files, so that a copy of one
  // into the scan root enters the index without being read again.
  std::unordered_map<std::string, FileRecord> hashes;
  for (const FileRecord& f : outcome.unique) {
    // emplace keeps the first record for a path, and the unique files go in before the duplicates.
    if (!f.FileHash.empty()) hashes.emplace(f.FilePath, f);
  }
  for (const Duplicate& d : outcome.duplicates) {
    if (!d.NewFile.FileHash.empty()) hashes.emplace(d.NewFile.FilePath, d.NewFile);
  }
  result.UniqueFiles = std::move(outcome.unique);
  result.FilesPerSecond = outcome.stats.FilesPerSecond();
  result.GBPerSecond = outcome.stats.GBPerSecond();
  result.Message =
      fmt::sprintf("Found %s, %s (%.1f files/s, %.2f GB/s)",
                   counted(static_cast<int64_t>(result.Duplicates.size()), "duplicate"),
                   counted(static_cast<int64_t>(result.UniqueFiles.size()), "unique file"),
                   result.FilesPerSecond, result.GBPerSecond);
  // A copy is kept, because result itself is returned by value.
  auto kept = std::make_shared<const CompareResult>(result);
  compareSlot.keep(outcome.stats);
  {
    // All four fields are replaced under one lock, so readers never see the duplicates of one
    // compare paired with the hashes of another.
    std::lock_guard lock(dataMu);
    lastCompared = std::move(kept);
    currentDupes = std::move(outcome.duplicates);
    compareHashes = std::move(hashes);
    // CopyFiles reuses compareHashes only while the chunk size in force still equals this one.
    compareChunkSize = config.HashChunkSize;
  }
  allowMediaRoot(rootOfIndex(dbPath));
  allowMediaRoot(folder);
  return result;
}

std::vector<Duplicate> App::lastDupes() {
  std::lock_guard lock(dataMu);
  // Returns a copy, so the caller can use it after the lock is released.
  return currentDupes;
}

CompareStats App::lastCompareStats() { return compareSlot.last(); }

}  // namespace dorvane
