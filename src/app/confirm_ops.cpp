// The confirmation of the duplicate groups as a long operation of App
// (ConfirmDBGroups): one run at a time, "confirm-progress" events, and the
// confirmed groups kept in place of the search's for the deletes.
#include <fmt/printf.h>

#include "app/app.h"
#include "app/operation.h"
#include "base/bytesize.h"
#include "base/count_text.h"
#include "find/confirm.h"
#include "platform/paths.h"

namespace dorvane {
namespace {

// Builds a result that carries only the kind and the message, with no groups.
DBDupeResult messageOnly(Outcome kind, std::string message) {
  DBDupeResult r;
  r.Kind = outcomeName(kind);
  r.Message = std::move(message);
  return r;
}

// Starts with the stopped or finished summary, then adds a clause only for each count above zero,
// with "was" for exactly one file and "were" otherwise.
std::string confirmMessage(const ConfirmStats& s) {
  std::string text;
  if (s.stopped) {
    text = fmt::sprintf("Confirmation stopped: %d of %s confirmed, %s read", s.groupsConfirmed,
                        counted(s.groupsOut, "group"), formatByteSize(s.bytesRead));
  } else {
    text = fmt::sprintf("Confirmed %s: %s, %d split off, %s read", counted(s.groupsIn, "group"),
                        counted(s.groupsOut, "true group"), s.groupsSplitOff,
                        formatByteSize(s.bytesRead));
  }
  if (s.filesDiffering > 0) {
    text += s.filesDiffering == 1
                ? std::string("; 1 file that differs from the rest of its group was left out")
                : fmt::sprintf("; %d files that differ from the rest of their group were left out",
                               s.filesDiffering);
  }
  if (s.filesChanged > 0) {
    text += fmt::sprintf("; %s changed or gone since the search %s left out",
                         counted(s.filesChanged, "file"), s.filesChanged == 1 ? "was" : "were");
  }
  if (s.filesUnreadable > 0) {
    text +=
        fmt::sprintf("; %s could not be read and %s left out", counted(s.filesUnreadable, "file"),
                     s.filesUnreadable == 1 ? "was" : "were");
  }
  return text;
}

}  // namespace

DBDupeResult App::ConfirmDBGroups(const std::string& dbPath) {
  // Refused before the guard, so an empty path never blocks other operations.
  if (dbPath.empty()) return messageOnly(Outcome::Refused, "Select database first");
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Confirm);
  if (!op) return messageOnly(Outcome::Busy, std::string(kAnotherOperationRunning));

  std::vector<DBDupeGroup> groups;
  {
    std::lock_guard lock(dataMu);
    // Only groups found in the same database are confirmed. sameFilePath lets two spellings of one
    // path match.
    if (currentDBDupePath.empty() || !paths::sameFilePath(currentDBDupePath, dbPath)) {
      return messageOnly(Outcome::Refused, "Find duplicates first.");
    }
    // The groups are copied and the lock is released before the long reading starts.
    groups = currentDBDupeGroups;
  }

  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  WindowContext* ctx = context();
  ConfirmProgress progress = [ctx](int64_t doneBytes, int64_t totalBytes, int64_t doneFiles,
                                   int64_t totalFiles) {
    if (ctx) {
      ctx->emit("confirm-progress",
                nlohmann::json::array({doneBytes, totalBytes, doneFiles, totalFiles}));
    }
  };
  ConfirmOutcome outcome =
      ConfirmGroups(op->token(), config, dbPath, groups, progress, fileSystem());
  // On error the groups from the search stay in place.
  if (!outcome.status) return messageOnly(Outcome::Failed, "Error: " + outcome.status.error());

  DBDupeResult result;
  // A stopped run still goes on below, so its partial groups replace the search's.
  result.Kind = outcomeName(outcome.stats.stopped ? Outcome::Stopped : Outcome::Done);
  result.Message = confirmMessage(outcome.stats);
  // The reference files are marked before the copy, so the kept groups and the returned groups
  // both carry the marks.
  markReferenceFiles(outcome.groups);
  std::vector<DBDupeGroup> kept = outcome.groups;  // copied outside the lock
  {
    std::lock_guard lock(dataMu);
    currentDBDupeGroups = std::move(kept);
    currentDBDupePath = dbPath;
  }
  result.Groups = std::move(outcome.groups);
  return result;
}

}  // namespace dorvane
