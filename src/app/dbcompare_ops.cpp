// The duplicate search as a long operation of App (StartDBCompare): one run at
// a time, "dbcompare-progress" events, and the last successful groups kept for
// the delete and statistics calls.
#include <fmt/printf.h>

#include "app/app.h"
#include "app/operation.h"
#include "base/count_text.h"
#include "base/log.h"
#include "find/confirm.h"

namespace dorvane {
namespace {

// Builds a result that carries just the outcome name and a message, used by each early return of
// StartDBCompare.
DBDupeResult messageOnly(Outcome kind, std::string message) {
  DBDupeResult r;
  r.Kind = outcomeName(kind);
  r.Message = std::move(message);
  return r;
}

}  // namespace

DBDupeResult App::StartDBCompare(const std::string& dbPath) {
  // An empty path is refused before any operation is begun, so nothing is searched and no earlier
  // groups are replaced.
  if (dbPath.empty()) return messageOnly(Outcome::Refused, "Select database first");
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::DBCompare);
  // An empty guard means another operation is running; the call returns Busy without searching.
  if (!op) return messageOnly(Outcome::Busy, std::string(kAnotherOperationRunning));

  const auto snapshot = conf();
  // Without a stored configuration the defaults are used; the copy fixes the settings for the
  // whole run.
  const Config config = snapshot ? *snapshot : DefaultConfig();
  WindowContext* ctx = context();
  // The callback holds the window context pointer and does nothing when there is no window; each
  // report is a two-element array such as [120, 4000], done first.
  ProgressReport progress = [ctx](int64_t done, int64_t total) {
    if (ctx) ctx->emit("dbcompare-progress", nlohmann::json::array({done, total}));
  };
  DBDupeOutcome outcome = FindDBDuplicates(op->token(), config, dbPath, progress, fileSystem());
  // The stop is checked before the status, so a stopped run reports Stopped even when the search
  // also failed.
  if (op->stopRequested()) return messageOnly(Outcome::Stopped, "DB compare stopped");
  if (!outcome.status) return messageOnly(Outcome::Failed, "Error: " + outcome.status.error());

  // Turns a phase duration into seconds as a fraction, so 1500 ms is logged as 1.5.
  const auto seconds = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };
  logStages("dbcompare", {{"query", seconds(outcome.phases.query)},
                          {"head", seconds(outcome.phases.head)},
                          {"decide", seconds(outcome.phases.decide)},
                          {"hash", seconds(outcome.phases.hash)},
                          {"store", seconds(outcome.phases.store)},
                          {"group", seconds(outcome.phases.group)},
                          {"order", seconds(outcome.phases.order)},
                          {"total", seconds(outcome.elapsed)},
                          {"rows", static_cast<double>(outcome.rowsRead)},
                          {"headed", static_cast<double>(outcome.phases.headed)},
                          {"hashed", static_cast<double>(outcome.phases.hashed)},
                          {"read", static_cast<double>(outcome.phases.bytesRead)}});
  // What earlier confirmations stored still holds for files unchanged since:
  // those groups come back confirmed (or split) without a read.
  ConfirmOutcome known =
      ConfirmFromStored(op->token(), config, dbPath, outcome.groups, fileSystem());
  // A stop during the confirmation drops the search's groups as well, and the groups kept from an
  // earlier run stay as they were.
  if (op->stopRequested()) return messageOnly(Outcome::Stopped, "DB compare stopped");
  // When the confirmation fails, the groups of the search are kept as they are and the error is
  // only logged, so the run still succeeds.
  if (known.status) {
    outcome.groups = std::move(known.groups);
  } else {
    logErrorf("duplicate search: stored whole-content hashes not used: %s", known.status.error());
  }
  // What the user said are meant to be copies stays out of sight.
  const int64_t ignoredGroups = withoutIgnored(outcome.groups, dbPath);
  const DBDupeStats stats{outcome.rowsRead, outcome.elapsed};
  DBDupeResult result;
  result.FilesPerSecond = stats.FilesPerSecond();
  size_t files = 0;
  // The file count runs over the groups left after the ignore list has hidden some.
  for (const auto& g : outcome.groups) files += g.Files.size();
  result.Message =
      fmt::sprintf("Found %s (%s, %.1f files/s)",
                   counted(static_cast<int64_t>(outcome.groups.size()), "duplicate group"),
                   counted(static_cast<int64_t>(files), "file"), result.FilesPerSecond);
  // The verb follows the count: 1 file was left out, 3 files were.
  if (outcome.changedSinceScan > 0) {
    result.Message += fmt::sprintf(
        "; %s changed since the scan %s left out (scan again to include them)",
        counted(outcome.changedSinceScan, "file"), outcome.changedSinceScan == 1 ? "was" : "were");
  }
  if (ignoredGroups > 0) {
    result.Message += fmt::sprintf("; %s not shown",
                                   counted(ignoredGroups, "ignored group", "ignored groups"));
  }
  markReferenceFiles(outcome.groups);
  // The copy is made before dataMu is taken, so the lock is held only while the groups and the
  // path are moved in; the kept groups and the returned ones have the same content.
  std::vector<DBDupeGroup> kept = outcome.groups;  // copied outside the lock
  dbCompareSlot.keep(stats);
  {
    std::lock_guard lock(dataMu);
    currentDBDupeGroups = std::move(kept);
    currentDBDupePath = dbPath;
  }
  allowMediaRoot(rootOfIndex(dbPath));
  result.Groups = std::move(outcome.groups);
  return result;
}

// Returns a copy taken under dataMu, so the caller can use it while a new search replaces the
// stored groups.
std::vector<DBDupeGroup> App::lastDBDupeGroups() {
  std::lock_guard lock(dataMu);
  return currentDBDupeGroups;
}

// Gives back what StartDBCompare last handed to dbCompareSlot.keep, which happens only after a
// successful run.
DBDupeStats App::lastDBCompareStats() { return dbCompareSlot.last(); }

}  // namespace dorvane
