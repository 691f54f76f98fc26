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

constexpr int kReportedRowFailures = 5;

}  // namespace

std::string refusalAtRemoval(const plannedDelete& item, FileSystem& fs,
                             const RecordedLookup& recorded) {
  if (!item.keeper.empty()) {
    auto kept = fs.info(item.keeper);
    if (!kept || kept->isDirectory || kept->isSymlink ||
        (item.keeperSize >= 0 && kept->size != item.keeperSize) ||
        (item.keeperId && kept->id && *kept->id != *item.keeperId)) {
      return fmt::sprintf("%s: not deleted, the remaining copy %s changed or vanished meanwhile",
                          item.path, item.keeper);
    }
    if (item.keeperId && kept->id) {
      if (auto self = fs.info(item.path); self && self->id && *self->id == *kept->id) {
        return fmt::sprintf("%s: not deleted, it is the same file as %s", item.path, item.keeper);
      }
    }
  }
  if (item.checkRecorded && recorded) {
    if (auto rec = recorded(item.path)) {
      auto now = fs.info(item.path);
      // A time of 0 means not recorded.
      if (now && (now->size != rec->size || (rec->mtime != 0 && now->mtimeSec != rec->mtime))) {
        return fmt::sprintf("%s: not deleted, the file changed since the scan", item.path);
      }
    }
  }
  return {};
}

// An index at the top of a volume (C:\Dorvane.db) has the volume's root, C:\,
// as its root; "C:" alone would name the drive's current folder.
std::string rootOfIndex(const std::string& dbPath) { return paths::parent(paths::clean(dbPath)); }

std::string protectedPathRefusal(const std::string& path, const std::string& dbPath,
                                 FileSystem& fs) {
  if (dbPath.empty()) return {};
  const auto target = fs.info(path);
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

RemovalOutcome removeFilesAndRecords(const std::vector<plannedDelete>& plan,
                                     const std::string& dbPath, FileSystem& fs,
                                     const std::string& root) {
  RemovalOutcome out;

  std::optional<RowChanges> rows;
  if (!dbPath.empty() && !plan.empty()) rows.emplace(dbPath, out.problems);
  const bool useDb = rows && rows->active();

  int rowFailures = 0;
  for (const plannedDelete& item : plan) {
    RecordedLookup recorded;
    if (useDb) recorded = [&rows](const std::string& path) { return rows->recorded(path); };
    std::string refusal;
    if (!root.empty() && (!paths::within(item.path, root) || paths::sameFilePath(item.path, root))) {
      refusal = fmt::sprintf("%s is outside the scan root %s; not deleted", item.path, root);
    } else {
      refusal = refusalAtRemoval(item, fs, recorded);
    }
    if (!refusal.empty()) {
      out.problems.push_back(std::move(refusal));
      ++out.refused;
      if (item.integrityOnly) ++out.refusedIntegrityOnly;
      continue;
    }
    // The file goes first; a row is never removed for a file still on disk.
    if (auto st = fs.remove(item.path); !st) {
      out.problems.push_back(fmt::sprintf("%s: %s", item.path, st.error()));
      continue;
    }
    out.deleted.push_back(item.path);
    if (!useDb) continue;
    if (auto st = rows->remove(item.path); !st) {
      if (++rowFailures <= kReportedRowFailures) {
        out.problems.push_back(fmt::sprintf("%s: deleted, but database entry not removed: %s",
                                            item.path, st.error()));
      }
    }
  }
  if (rowFailures > kReportedRowFailures) {
    out.problems.push_back(counted(rowFailures - kReportedRowFailures, "more database entry",
                                   "more database entries") +
                           " not removed");
  }
  if (useDb) {
    if (auto st = rows->commit(); !st) {
      out.problems.push_back(
          fmt::sprintf("database update failed, %s for deleted files %s: %s",
                       counted(static_cast<int64_t>(out.deleted.size()), "entry", "entries"),
                       out.deleted.size() == 1 ? "remains" : "remain", st.error()));
    }
  }
  return out;
}

std::string formatDeleteMessage(int64_t deleted, int64_t verified, int64_t integrityOnly,
                                int64_t skipped, bool verifyOn,
                                const std::vector<std::string>& problems) {
  std::string text = "Deleted " + counted(deleted, "file");
  if (verifyOn) {
    text += fmt::sprintf(" (full-hash verified: %d", verified);
    if (integrityOnly > 0) text += fmt::sprintf(", integrity-only: %d", integrityOnly);
    text += fmt::sprintf(", skipped: %d)", skipped);
  } else if (skipped > 0) {
    text += fmt::sprintf(" (skipped: %d)", skipped);
  }
  if (!problems.empty()) {
    text += " | ";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
  }
  return text;
}

DeleteResult newDeleteResult(std::vector<std::string> deleted, int64_t verified,
                             int64_t integrityOnly, int64_t skipped, bool verifyOn,
                             std::vector<std::string> problems) {
  DeleteResult r;
  if (problems.size() > kMaxListedProblems) {
    const size_t rest = problems.size() - kMaxListedProblems;
    problems.resize(kMaxListedProblems);
    problems.push_back(counted(static_cast<int64_t>(rest), "more problem", "more problems") +
                       " not listed");
  }
  const auto count = static_cast<int64_t>(deleted.size());
  r.Message = formatDeleteMessage(count, verified, integrityOnly, skipped, verifyOn, problems);
  r.Summary = formatDeleteMessage(count, verified, integrityOnly, skipped, verifyOn, {});
  r.Problems = std::move(problems);
  r.Deleted = std::move(deleted);
  return r;
}

std::optional<DeleteResult> unpairedPathsRefusal(size_t numbers, size_t paths, bool verifyOn) {
  if (paths == 0 || paths == numbers) return std::nullopt;
  return newDeleteResult({}, 0, 0, static_cast<int64_t>(numbers), verifyOn,
                         {"the paths sent do not match the numbers; nothing was deleted"});
}

void emitVerifyProgress(WindowContext* ctx, int64_t done, int64_t total) {
  if (!ctx || total <= 0) return;
  ctx->emit("verify-progress", nlohmann::json::array({done, total}));
}

}  // namespace dorvane
