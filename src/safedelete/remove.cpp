/*
 * Carries out approved delete plans and builds the page's answer from them. removeFilesAndRecords
 * checks each PlannedDelete at its own moment, through the scan root and refusalAtRemoval, removes
 * the file, then drops its index row through one RowChanges committed at the end.
 * protectedPathRefusal guards the index database, its companion files and its quarantine folder.
 * The formatting helpers turn counts and Problems into the Message and Summary texts, and
 * capProblems bounds the list before newDeleteResult sets the result's kind.
 */
#include "safedelete/remove.h"

#include <fmt/printf.h>

#include <optional>

#include "base/count_text.h"
#include "index/database.h"
#include "index/files.h"
#include "index/quarantine_records.h"
#include "platform/paths.h"
#include "safedelete/row_changes.h"

namespace dorvane {
namespace {

// Only the first five row failures get a problem each; the rest are counted into one line after
// the loop, so a broken database cannot flood the answer.
constexpr int kReportedRowFailures = 5;

}  // namespace

std::optional<Problem> refusalAtRemoval(const PlannedDelete& item, FileSystem& fs,
                                        const RecordedLookup& recorded, std::string_view done) {
  // Every refusal below names the path and reads "not <done>, <why>", e.g. "not deleted, the file
  // changed since the scan".
  const auto kept = [&](ErrorCode code, std::string why) {
    return Problem::of(item.path, code, fmt::format("not {}, {}", done, why));
  };
  if (!item.keeper.empty()) {
    auto keeper = fs.info(item.keeper);
    // The keeper must still be a regular file; a keeperSize of -1 or an unknown keeperId skips
    // that part of the check, so a plan made without a lookup relies on existence alone.
    if (!keeper || keeper->isDirectory || keeper->isSymlink ||
        (item.keeperSize >= 0 && keeper->size != item.keeperSize) ||
        (item.keeperId && keeper->id && *keeper->id != *item.keeperId)) {
      return kept(ErrorCode::LastCopy,
                  fmt::format("the remaining copy {} changed or vanished meanwhile", item.keeper));
    }
    // This runs only when both identities are known: if path now is the keeper itself (a hard
    // link, or a folder reached twice), removing it would remove the last copy.
    if (item.keeperId && keeper->id) {
      if (auto self = fs.info(item.path); self && self->id && *self->id == *keeper->id) {
        return kept(ErrorCode::LastCopy, fmt::format("it is the same file as {}", item.keeper));
      }
    }
  }
  if (item.checkRecorded && recorded) {
    if (auto rec = recorded(item.path)) {
      auto now = fs.info(item.path);
      // A time of 0 means not recorded.
      if (now && (now->size != rec->size || (rec->mtime != 0 && now->mtimeSec != rec->mtime))) {
        return kept(ErrorCode::Changed, "the file changed since the scan");
      }
    }
  }
  return std::nullopt;
}

// An index at the top of a volume (C:\Dorvane.db) has the volume's root, C:\,
// as its root; "C:" alone would name the drive's current folder.
std::string rootOfIndex(const std::string& dbPath) { return paths::parent(paths::clean(dbPath)); }

std::string protectedPathRefusal(const std::string& path, const std::string& dbPath,
                                 FileSystem& fs) {
  if (dbPath.empty()) return {};
  const auto target = fs.info(path);
  // The empty suffix checks the database file itself. For each name, a path match counts, and
  // otherwise the device and inode of both files are compared, which catches a hard link or
  // another spelling.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string name = dbPath + suffix;
    bool same = paths::sameFilePath(path, name);
    if (!same && target && target->id) {
      const auto file = fs.info(name);
      same = file && file->id && *file->id == *target->id;
    }
    if (same) {
      return fmt::sprintf("%s is the index database%s; it is never deleted or moved by path", path,
                          *suffix ? " (its " + std::string(suffix + 1) + " file)" : "");
    }
  }
  const std::string folder = paths::join(rootOfIndex(dbPath), kQuarantineFolder);
  if (paths::within(path, folder)) {
    return fmt::sprintf(
        "%s is in the quarantine folder; held files are restored or deleted from the quarantine "
        "list only",
        path);
  }
  return {};
}

RemovalOutcome removeFilesAndRecords(const std::vector<PlannedDelete>& plan,
                                     const std::string& dbPath, FileSystem& fs,
                                     const std::string& root) {
  RemovalOutcome out;

  std::optional<RowChanges> rows;
  // RowChanges is given out.problems; when it is not active() the files are still removed, but no
  // rows are touched.
  if (!dbPath.empty() && !plan.empty()) rows.emplace(dbPath, out.problems);
  const bool useDb = rows && rows->active();

  int rowFailures = 0;
  for (const PlannedDelete& item : plan) {
    RecordedLookup recorded;
    // Recorded sizes and times are read through the same RowChanges that removes the rows. Without
    // a database the lookup stays empty and refusalAtRemoval skips that check.
    if (useDb) recorded = [&rows](const std::string& path) { return rows->recorded(path); };
    std::optional<Problem> refusal;
    // A path equal to the root is refused too, so the scan root itself is never removed; an empty
    // root turns this check off.
    if (!root.empty() && (!paths::within(item.path, root) || paths::sameFilePath(item.path, root))) {
      refusal = Problem::said(
          item.path, ErrorCode::Refused,
          fmt::sprintf("%s is outside the scan root %s; not deleted", item.path, root));
    } else {
      refusal = refusalAtRemoval(item, fs, recorded);
    }
    if (refusal) {
      out.problems.push_back(std::move(*refusal));
      ++out.refused;
      if (item.integrityOnly) ++out.refusedIntegrityOnly;
      continue;
    }
    // The file goes first; a row is never removed for a file still on disk.
    if (auto st = fs.remove(item.path); !st) {
      out.problems.push_back(Problem::of(item.path, st.error().code(), st.error()));
      // A failed removal is no refusal: the item is counted neither as refused nor as deleted, and
      // its row stays.
      continue;
    }
    out.deleted.push_back(item.path);
    if (!useDb) continue;
    if (auto st = rows->remove(item.path); !st) {
      if (++rowFailures <= kReportedRowFailures) {
        out.problems.push_back(Problem::of(
            item.path, ErrorCode::Other, "deleted, but database entry not removed: " + st.error()));
      }
    }
  }
  if (rowFailures > kReportedRowFailures) {
    out.problems.push_back(counted(rowFailures - kReportedRowFailures, "more database entry",
                                   "more database entries") +
                           " not removed");
  }
  if (useDb) {
    // A failed commit leaves the rows of this call in place, so the message counts every deleted
    // file, e.g. "2 entries for deleted files remain".
    if (auto st = rows->commit(); !st) {
      out.problems.push_back(
          fmt::sprintf("database update failed, %s for deleted files %s: %s",
                       counted(static_cast<int64_t>(out.deleted.size()), "entry", "entries"),
                       out.deleted.size() == 1 ? "remains" : "remain", st.error()));
    }
  }
  return out;
}

std::string messageWithProblems(std::string summary, const Problems& problems) {
  if (!problems.empty()) {
    summary += " | ";
    for (size_t i = 0; i < problems.size(); ++i) summary += (i ? "; " : "") + problems[i].text();
  }
  return summary;
}

void capProblems(Problems& problems) {
  // E.g. with 1003 problems, the first 1000 stay and a 1001st says "3 more problems not listed".
  if (problems.size() <= kMaxListedProblems) return;
  const size_t rest = problems.size() - kMaxListedProblems;
  problems.resize(kMaxListedProblems);
  problems.emplace_back(counted(static_cast<int64_t>(rest), "more problem", "more problems") +
                        " not listed");
}

std::string formatDeleteMessage(int64_t deleted, int64_t verified, int64_t integrityOnly,
                                int64_t skipped, bool verifyOn, const Problems& problems) {
  std::string text = "Deleted " + counted(deleted, "file");
  if (verifyOn) {
    text += fmt::sprintf(" (full-hash verified: %d", verified);
    if (integrityOnly > 0) text += fmt::sprintf(", integrity-only: %d", integrityOnly);
    text += fmt::sprintf(", skipped: %d)", skipped);
  } else if (skipped > 0) {
    text += fmt::sprintf(" (skipped: %d)", skipped);
  }
  return messageWithProblems(std::move(text), problems);
}

DeleteResult deleteResultOf(Outcome kind, std::string text) {
  DeleteResult r;
  r.Kind = outcomeName(kind);
  r.Summary = text;
  r.Message = std::move(text);
  return r;
}

DeleteResult newDeleteResult(std::vector<std::string> deleted, int64_t verified,
                             int64_t integrityOnly, int64_t skipped, bool verifyOn,
                             Problems problems) {
  DeleteResult r;
  capProblems(problems);
  const auto count = static_cast<int64_t>(deleted.size());
  r.Kind = outcomeName(outcomeOf(problems));
  r.Message = formatDeleteMessage(count, verified, integrityOnly, skipped, verifyOn, problems);
  r.Summary = formatDeleteMessage(count, verified, integrityOnly, skipped, verifyOn, {});
  r.Problems = problemTexts(problems);
  r.ProblemRecords = problemRecords(problems);
  r.Deleted = std::move(deleted);
  return r;
}

std::optional<DeleteResult> unpairedPathsRefusal(size_t numbers, size_t paths, bool verifyOn) {
  // E.g. 4 numbers with 4 paths, or with none, go ahead; 4 numbers with 3 paths delete nothing.
  if (paths == 0 || paths == numbers) return std::nullopt;
  DeleteResult r =
      newDeleteResult({}, 0, 0, static_cast<int64_t>(numbers), verifyOn,
                      {Problem("the paths sent do not match the numbers; nothing was deleted",
                               ErrorCode::Refused)});
  // The kind is forced to refused, whatever outcomeOf made of the single problem.
  r.Kind = outcomeName(Outcome::Refused);
  return r;
}

void emitVerifyProgress(WindowContext* ctx, int64_t done, int64_t total) {
  if (!ctx || total <= 0) return;
  ctx->emit("verify-progress", nlohmann::json::array({done, total}));
}

}  // namespace dorvane
