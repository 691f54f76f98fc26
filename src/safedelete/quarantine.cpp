/*
 * Moves planned files into a quarantine folder at the index's scan root, keeping each file's path
 * relative to that root, and later puts them back or deletes them. A move writes a "moving"
 * record, renames the file with no-replace beneath the root, then settles the record and drops its
 * files row. reconcileQuarantine finishes or undoes records left between those steps by seeing
 * which of the held and original paths exist. It runs before every move, listing, restore and
 * delete. forEachHeld gives restore and delete one shared sequence: open the index, reconcile,
 * check the folder, then validate each record. finish turns the gathered problems into the
 * returned result.
 */
#include "safedelete/quarantine.h"

#include <fmt/printf.h>

#include <optional>

#include "base/bytesize.h"
#include "base/count_text.h"
#include "base/log.h"
#include "base/timefmt.h"
#include "index/files.h"
#include "index/quarantine_records.h"
#include "platform/paths.h"
#include "safedelete/remaining.h"

namespace dorvane {
namespace {

std::string parentOf(const std::string& path) { return paths::parent(path); }

// path relative to root; path must lie within root and differ from it. A root
// at the top of a volume ("/", "C:\\") ends with its separator already.
std::string relativeTo(const std::string& path, const std::string& root) {
  // Offsets are counted on the cleaned path, so root must already be in cleaned form. For root
  // "/data" and path "/data/a/b.txt", the root has 5 characters and no trailing separator, so
  // substr(6) gives "a/b.txt". For root "/" and path "/x" the separator is already counted, so
  // substr(1) gives "x".
  const std::string cleaned = paths::clean(path);
  const bool rootEndsInSeparator =
      !root.empty() && paths::isSeparator(paths::kNativeStyle, root.back());
  return cleaned.substr(root.size() + (rootEndsInSeparator ? 0 : 1));
}

// Removes the folders that held path and are empty now, up to and including
// the quarantine folder itself, never through a link.
void removeEmptyParents(const std::string& path, const std::string& root,
                        const std::string& folder, FileSystem& fs) {
  // The walk stops at the first folder that cannot be removed, which is usually one that still
  // holds something. within must count the folder itself, since the loop reaches it. The explicit
  // break after removing the folder keeps the walk from climbing into the scan root.
  for (std::string dir = parentOf(path); paths::within(dir, folder); dir = parentOf(dir)) {
    if (!fs.removeEmptyDirectoryBeneath(root, dir)) break;
    if (paths::sameFilePath(dir, folder)) break;
  }
}

// Whether path stands beneath root, asked without following any link: false
// only when the system says that it does not.
Result<bool> existsBeneath(FileSystem& fs, const std::string& root, const std::string& path) {
  // Three answers: true when it stands there, false only on NotFound, and the error otherwise.
  // Callers can then treat "cannot tell" apart from "absent".
  auto info = fs.infoBeneath(root, path);
  if (info) return true;
  if (info.error().code() == ErrorCode::NotFound) return false;
  return Err(info.error());
}

// Why the quarantine of root cannot be used, or empty: a quarantine folder
// that is a link (or a file) would hold files elsewhere than the root.
std::string folderProblem(const std::string& root, const std::string& folder, FileSystem& fs) {
  // Any failure to look, including a folder not yet created, gives no problem here. Only an
  // existing link or non-folder is refused.
  auto info = fs.infoBeneath(root, folder);
  if (info && (info->isSymlink || !info->isDirectory)) {
    return fmt::sprintf("the quarantine folder %s is %s, not a real folder", folder,
                        info->isSymlink ? "a link" : "a file");
  }
  return {};
}

// Why the record r may not be acted on, or empty: an edited record must not
// move a file from or to anywhere else than the scan root and its quarantine.
std::string recordProblem(const QuarantineRecord& r, const std::string& dbPath,
                          const std::string& root, const std::string& folder, FileSystem& fs) {
  // The original path must lie beneath the root, must not be the root itself, and must not lie
  // inside the quarantine folder. A restore can then never write into the root's own place or into
  // the quarantine.
  if (!namesBeneath(root, r.originalPath) || paths::sameFilePath(r.originalPath, root) ||
      paths::within(r.originalPath, folder)) {
    return fmt::sprintf("entry %d: its original path %s lies outside the scan root %s; not touched",
                        r.id, r.originalPath, root);
  }
  // The same protected-path rule the moves apply, so a restore cannot land on the index or its
  // companions.
  if (std::string why = protectedPathRefusal(r.originalPath, dbPath, fs); !why.empty()) {
    return fmt::sprintf("entry %d: %s; not touched", r.id, why);
  }
  // The held path must lie strictly inside the quarantine folder. Delete and restore then only
  // ever touch files there.
  if (!namesBeneath(folder, r.heldPath) || paths::sameFilePath(r.heldPath, folder)) {
    return fmt::sprintf("entry %d: its held path %s lies outside the quarantine %s; not touched",
                        r.id, r.heldPath, folder);
  }
  return {};
}

// With removeRow, settleHeld is given the original path and drops that path's files row. Reconcile
// asks for this only when nothing stands at the original path.
Status setHeld(Db& db, const QuarantineRecord& r, bool removeRow) {
  if (removeRow) return settleHeld(db, r.id, r.originalPath);
  // The original path holds a file again: that file's row is not ours.
  return settleHeld(db, r.id, std::string());
}

// The file of r stands at its original path again: its record goes and its
// row returns (with its partial hash only while the file is as it was when
// the row was written). Answers the problems.
std::vector<std::string> finishRestore(Db& db, const QuarantineRecord& r, const FileInfo& info) {
  // A failed record removal is reported, but the row is still inserted, so the restored file is
  // indexed again. The leftover held record is dropped by a later reconcile, which sees both paths
  // and runs this again.
  std::vector<std::string> problems;
  if (auto st = removeQuarantineRecord(db, r.id); !st) {
    problems.push_back(fmt::sprintf("%s: restored, but its quarantine entry remains: %s",
                                    r.originalPath, st.error()));
  }
  if (!r.hasRow) return problems;
  // The partial hash is kept only when the size matches and the mtime matches. A row mtime of 0
  // means none was recorded, so then size alone decides. Otherwise the row goes back with an empty
  // hash.
  const bool same = info.size == r.size && (r.rowMtime == 0 || info.mtimeSec == r.rowMtime);
  // A record without a stored name falls back to the base name of the original path.
  const std::string name = r.rowName.empty() ? std::string(paths::baseName(r.originalPath)) : r.rowName;
  FileInserter inserter(db);
  if (auto st = inserter.insert(
          {FileRowRef{name, r.originalPath, info.size, same ? std::string_view(r.rowHash) : "",
                      r.rowCreated, info.mtimeSec}});
      !st) {
    problems.push_back(
        fmt::sprintf("%s: restored, but not indexed again: %s", r.originalPath, st.error()));
  }
  return problems;
}

// This form forces the outcome kind: the early failures use it to report Failed even with an empty
// problem list.
QuarantineResult finish(std::string summary, Problems problems, std::vector<int64_t> done,
                        Outcome kind) {
  // The problems are capped before Message, Problems and ProblemRecords are built from them, so
  // all three show the same capped set.
  capProblems(problems);
  QuarantineResult r;
  r.Kind = outcomeName(kind);
  r.Summary = std::move(summary);
  r.Message = messageWithProblems(r.Summary, problems);
  r.Problems = problemTexts(problems);
  r.ProblemRecords = problemRecords(problems);
  r.Done = std::move(done);
  return r;
}

// The outcome kind is derived from the problems themselves.
QuarantineResult finish(std::string summary, Problems problems, std::vector<int64_t> done) {
  const Outcome kind = outcomeOf(problems);
  return finish(std::move(summary), std::move(problems), std::move(done), kind);
}

// The paths of files refused for one shared reason, for a single problem
// line: a dozen lines that differ only in their path hide the one reason.
std::string someOf(const std::vector<std::string>& paths) {
  constexpr size_t kNamed = 3;
  std::string text;
  // With kNamed at 3, the paths a, b, c, d, e give "a, b, c and 2 more".
  for (size_t i = 0; i < paths.size() && i < kNamed; ++i) text += (i ? ", " : "") + paths[i];
  if (paths.size() > kNamed) text += fmt::sprintf(" and %d more", paths.size() - kNamed);
  return text;
}

// "<path><one>" for one file, "<n> files <many>: <some paths>" for more.
void pushShared(Problems& problems, const std::vector<std::string>& paths, ErrorCode code,
                std::string_view one, std::string_view many) {
  if (paths.empty()) return;
  if (paths.size() == 1) {
    problems.push_back(Problem::said(paths.front(), code, paths.front() + std::string(one)));
  } else {
    // Several paths make one problem that names the count, the shared reason and up to three of
    // the paths.
    problems.emplace_back(fmt::format("{} files {}: {}", paths.size(), many, someOf(paths)), code);
  }
}

}  // namespace

// The root is the folder that holds the index database, so each index has its own quarantine.
std::string quarantineRootOf(const std::string& dbPath) { return rootOfIndex(dbPath); }

std::string quarantineFolderOf(const std::string& dbPath) {
  return paths::join(quarantineRootOf(dbPath), kQuarantineFolder);
}

QuarantineMoveOutcome quarantineFilesAndRecords(const std::vector<PlannedDelete>& plan,
                                                const std::string& dbPath, FileSystem& fs,
                                                int64_t now, const QuarantineStepHook& hook) {
  QuarantineMoveOutcome out;
  // An empty plan returns zero counts without opening the index.
  if (plan.empty()) return out;
  // Every planned item is counted as refused, integrity-only ones in their own count as well,
  // under one shared problem line. Nothing in the plan is moved.
  const auto refuseAll = [&](const std::string& why) {
    std::vector<std::string> all;
    for (const PlannedDelete& item : plan) {
      all.push_back(item.path);
      ++out.refused;
      if (item.integrityOnly) ++out.refusedIntegrityOnly;
    }
    pushShared(out.problems, all, ErrorCode::Other, ": not moved, " + why,
               "were not moved, " + why);
    return out;
  };
  // The records are what makes a move undoable: no index, no move.
  if (dbPath.empty()) return refuseAll("no index database is selected for the quarantine");
  auto db = OpenExistingDB(dbPath);
  if (!db) return refuseAll("the quarantine's records cannot be written: " + db.error());
  std::vector<std::string> dropped;
  // Records left by an earlier interrupted move or restore are settled before new records are
  // written beside them.
  if (auto st = reconcileQuarantine(*db, fs, dbPath, &dropped); !st) {
    return refuseAll("the quarantine's records cannot be read: " + st.error());
  }
  for (const std::string& note : dropped) logErrorf("%s", note);
  auto rows = RowDeleter::prepare(*db);
  if (!rows) return refuseAll("the quarantine's records cannot be written: " + rows.error());
  // The prepared row deleter answers what the index records for a path. refusalAtRemoval checks
  // the item against it again at the moment of the move.
  const RecordedLookup recorded = [&rows](const std::string& path) { return rows->recorded(path); };
  const std::string root = quarantineRootOf(dbPath);
  const std::string folder = quarantineFolderOf(dbPath);
  if (std::string why = folderProblem(root, folder, fs); !why.empty()) return refuseAll(why);
  // If the root cannot be looked at, the device comparison below is skipped. A rename across
  // volumes then still fails with CrossDevice and is sorted into the same shared line.
  const auto rootInfo = fs.info(root);
  const auto step = [&](std::string_view name, const std::string& path) {
    if (hook) hook(name, path);
  };
  // Refusals that come from where a file lies, not from the file: one line each.
  std::vector<std::string> outsideRoot, otherVolume;

  for (const PlannedDelete& item : plan) {
    const auto refuse = [&](Problem problem) {
      out.problems.push_back(std::move(problem));
      ++out.refused;
      if (item.integrityOnly) ++out.refusedIntegrityOnly;
    };
    const std::string& path = item.path;
    const auto refuseShared = [&](std::vector<std::string>& shared) {
      shared.push_back(path);
      ++out.refused;
      if (item.integrityOnly) ++out.refusedIntegrityOnly;
    };
    // The root itself is refused like any outside path, since a relative held path cannot be built
    // for it.
    if (!paths::within(path, root) || paths::sameFilePath(path, root)) {
      refuseShared(outsideRoot);
      continue;
    }
    if (paths::within(path, folder)) {
      refuse(Problem::said(path, ErrorCode::Refused,
                           fmt::sprintf("%s is in the quarantine already; not moved", path)));
      continue;
    }
    if (std::string why = protectedPathRefusal(path, dbPath, fs); !why.empty()) {
      refuse(Problem::said(path, ErrorCode::Refused, why + "; not moved"));
      continue;
    }
    // The plan's last-copy decision is checked again here, because the relied-on copy or the file
    // may have changed since the plan was taken.
    if (auto refusal = refusalAtRemoval(item, fs, recorded, "moved")) {
      refuse(std::move(*refusal));
      continue;
    }
    // Resolved from the root without following links, as the move itself is.
    auto info = fs.infoBeneath(root, path);
    // A Refused error from the beneath lookup, such as a link met on the way, keeps its own
    // wording. Other errors are reported as a failed look at the file.
    if (!info) {
      refuse(info.error().code() == ErrorCode::Refused
                 ? Problem::of(path, ErrorCode::Refused, "not moved, " + info.error())
                 : Problem::said(path, info.error().code(), statError(path, info.error())));
      continue;
    }
    if (info->isDirectory || info->isSymlink) {
      refuse(Problem::said(path, ErrorCode::Refused,
                           fmt::sprintf("%s is not a file; not moved", path)));
      continue;
    }
    // Devices are compared only when both identities are known. A mismatch is caught before any
    // record is written.
    if (rootInfo && rootInfo->id && info->id && rootInfo->id->device != info->id->device) {
      refuseShared(otherVolume);
      continue;
    }

    QuarantineRecord record;
    record.originalPath = path;
    // For root "/data" and path "/data/a/b.txt", the held path is "a/b.txt" inside the quarantine
    // folder.
    record.heldPath = paths::join(folder, relativeTo(path, root));
    record.size = info->size;
    record.quarantinedAt = now;
    // The file's index row is copied into the record, so a restore can insert it again.
    if (auto st = copyFileRow(*db, path, record); !st) {
      refuse(Problem::of(path, ErrorCode::Other,
                         "not moved, its index row cannot be read: " + st.error()));
      continue;
    }
    // The record is written in the "moving" state before anything on disk changes. If the process
    // is killed after this point, reconcile still finds the record and resolves it.
    auto id = insertMovingRecord(*db, record);
    if (!id) {
      refuse(Problem::of(path, ErrorCode::Exists,
                         fmt::sprintf("not moved, a file of that name is held in the quarantine "
                                      "already or the record cannot be written (%s)",
                                      id.error())));
      continue;
    }
    step("recorded", path);
    // The failure to remove the record is ignored. A leftover "moving" record whose held path
    // never appeared is removed by the next reconcile.
    const auto forget = [&] { (void)removeQuarantineRecord(*db, *id); };
    if (auto st = fs.createDirectoriesBeneath(root, parentOf(record.heldPath)); !st) {
      forget();
      refuse(Problem::of(path, st.error().code(), "not moved, " + st.error()));
      continue;
    }
    if (auto st = fs.renameNoReplaceBeneath(root, path, record.heldPath); !st) {
      forget();
      // Removes any folders that createDirectoriesBeneath made for this held path and that are
      // still empty.
      removeEmptyParents(record.heldPath, root, folder, fs);
      switch (st.error().code()) {
        case ErrorCode::CrossDevice:
          refuseShared(otherVolume);
          break;
        case ErrorCode::Exists:
          refuse(Problem::of(
              path, ErrorCode::Exists,
              fmt::sprintf("not moved, %s is in the quarantine already", record.heldPath)));
          break;
        default:
          refuse(Problem::of(path, st.error().code(), "not moved, " + st.error()));
      }
      continue;
    }
    step("renamed", path);
    // If settling fails, the file is already in the quarantine and is still counted as moved. The
    // record stays "moving", and reconcile finds the held file with nothing at the original path,
    // so it settles the record and drops the row.
    if (auto st = settleHeld(*db, *id, path); !st) {
      out.problems.push_back(Problem::of(
          path, ErrorCode::Other,
          fmt::sprintf("moved to the quarantine, but its record is not settled yet (%s); the "
                       "next look at the quarantine settles it",
                       st.error())));
    }
    step("settled", path);
    out.moved.push_back(path);
    out.bytes += info->size;
  }
  // The shared lines come after the per-file problems, one line for each reason however many files
  // share it.
  pushShared(out.problems, outsideRoot, ErrorCode::Refused,
             " is outside the scan root " + root + "; not moved",
             "are outside the scan root " + root + "; not moved");
  pushShared(out.problems, otherVolume, ErrorCode::CrossDevice,
             " is on another volume than the quarantine; not moved",
             "are on another volume than the quarantine; not moved");
  return out;
}

DeleteResult newQuarantineDeleteResult(QuarantineMoveOutcome moved, DeleteTally tally,
                                       Problems problems) {
  addProblems(problems, std::move(moved.problems));
  // Items refused at the moment of the move are added to the tally, so its skipped count includes
  // them alongside the plan's own refusals.
  tally.refused(moved.refused, moved.refusedIntegrityOnly);
  // Unpacked by position, so this depends on the field order of DeleteTally.
  const auto [verified, integrityOnly, skipped, verifyOn] = tally;
  capProblems(problems);
  DeleteResult r;
  const auto count = static_cast<int64_t>(moved.moved.size());
  r.Summary = fmt::sprintf("%d %s moved to quarantine (%s).", count, count == 1 ? "file" : "files",
                           formatByteSize(moved.bytes));
  // With verification on, the summary always gives the verified and skipped counts, and the
  // integrity-only count only when it is non-zero. With verification off, only a non-zero skipped
  // count is added.
  if (verifyOn) {
    r.Summary += fmt::sprintf(" Full-hash verified: %d", verified);
    if (integrityOnly > 0) r.Summary += fmt::sprintf(", integrity-only: %d", integrityOnly);
    r.Summary += fmt::sprintf(", skipped: %d.", skipped);
  } else if (skipped > 0) {
    r.Summary += fmt::sprintf(" Skipped: %d.", skipped);
  }
  r.Kind = outcomeName(outcomeOf(problems));
  r.Message = messageWithProblems(r.Summary, problems);
  r.Problems = problemTexts(problems);
  r.ProblemRecords = problemRecords(problems);
  r.Deleted = std::move(moved.moved);
  return r;
}

Status reconcileQuarantine(Db& db, FileSystem& fs, const std::string& dbPath,
                           std::vector<std::string>* dropped) {
  auto records = listQuarantineRecords(db);
  if (!records) return Err(records.error());
  const std::string root = quarantineRootOf(dbPath);
  const std::string folder = quarantineFolderOf(dbPath);
  for (const QuarantineRecord& r : *records) {
    // A record pointing elsewhere is not settled by what stands there; acting
    // on it is refused with the reason.
    if (!recordProblem(r, dbPath, root, folder, fs).empty()) continue;
    auto held = existsBeneath(fs, root, r.heldPath);
    auto original = existsBeneath(fs, root, r.originalPath);
    if (!held || !original) continue;  // cannot tell now; asked again next time
    // A held record is left alone while its held file exists.
    if (r.held) {
      if (*held) continue;
      if (*original) {
        // A restore ended after its rename and before its record was removed.
        if (auto info = fs.infoBeneath(root, r.originalPath); info && !info->isDirectory) {
          for (const std::string& p : finishRestore(db, r, *info)) logErrorf("%s", p);
        }
        continue;
      }
      // The held file is gone (an emptying killed between the removal and
      // the record, or a removal behind the program's back): nothing is held.
      if (auto st = removeQuarantineRecord(db, r.id); !st) return st;
      if (dropped) {
        dropped->push_back(fmt::sprintf(
            "%s is no longer in the quarantine (its held file %s is gone); entry removed",
            r.originalPath, r.heldPath));
      }
      continue;
    }
    Status st;
    // For a "moving" record whose held file exists, the rename took place. The row is dropped only
    // when nothing stands at the original path, because a file there now is someone else's and so
    // is its row. If both paths exist, the record becomes held and the row is kept.
    if (*held) {
      st = setHeld(db, r, !*original);
    } else {
      // The rename never happened: the file is where it was (or gone).
      st = removeQuarantineRecord(db, r.id);
    }
    if (!st) return st;
  }
  return {};
}

QuarantineListing listQuarantine(const std::string& dbPath, const std::string& layout,
                                 FileSystem& fs) {
  QuarantineListing out;
  auto db = OpenExistingDB(dbPath);
  if (!db) {
    out.Error = "cannot read the quarantine: " + db.error();
    return out;
  }
  // Reconciling first makes the listing show settled state. Records dropped by this pass are
  // returned as notices.
  if (auto st = reconcileQuarantine(*db, fs, dbPath, &out.Notices); !st) {
    out.Error = "cannot read the quarantine: " + st.error();
    return out;
  }
  auto records = listQuarantineRecords(*db);
  if (!records) {
    out.Error = "cannot read the quarantine: " + records.error();
    return out;
  }
  for (const QuarantineRecord& r : *records) {
    // Records still "moving" after reconcile, such as those whose paths could not be checked, are
    // not listed.
    if (!r.held) continue;
    out.Items.push_back(QuarantineItem{r.id, r.originalPath, r.heldPath, r.size, r.quarantinedAt,
                                       formatCreated(r.quarantinedAt, layout)});
    out.TotalSize += r.size;
  }
  out.Count = static_cast<int64_t>(out.Items.size());
  return out;
}

// Opens the index of dbPath, settles unfinished moves, and calls act with
// each named record that the quarantine still holds; the problems of the rest
// are added to problems. nothing begins the message when the index cannot be used.
template <typename Act>
std::optional<QuarantineResult> forEachHeld(const std::vector<int64_t>& ids,
                                            const std::string& dbPath, FileSystem& fs,
                                            const std::string& nothing, Problems& problems,
                                            const FileJob& job, Act act) {
  auto db = OpenExistingDB(dbPath);
  // Failing to open the index gives a Failed result with no problems, so nothing was handled.
  if (!db) return finish(nothing + ": " + db.error(), {}, {}, Outcome::Failed);
  std::vector<std::string> dropped;
  const Status reconciled = reconcileQuarantine(*db, fs, dbPath, &dropped);
  // Dropped records become NotFound problems. If reconcile then fails, these notes are discarded
  // along with the rest of the problems.
  for (std::string& note : dropped) problems.emplace_back(std::move(note), ErrorCode::NotFound);
  if (!reconciled) {
    return finish(nothing + ": the quarantine cannot be read: " + reconciled.error(), {}, {},
                  Outcome::Failed);
  }
  const std::string root = quarantineRootOf(dbPath);
  const std::string folder = quarantineFolderOf(dbPath);
  if (std::string why = folderProblem(root, folder, fs); !why.empty()) {
    return finish(nothing + ": " + why, std::move(problems), {}, Outcome::Failed);
  }
  for (size_t k = 0; k < ids.size(); ++k) {
    // Stopped: the entries not reached stay as they are.
    if (job.stop.stop_requested()) {
      const size_t left = ids.size() - k;
      problems.emplace_back(fmt::sprintf("Stopped: %d %s not handled", left,
                                         left == 1 ? "entry was" : "entries were"),
                            ErrorCode::Stopped);
      break;
    }
    // Progress is reported before each entry after the first, with k entries done. The final count
    // of all entries is not reported here.
    if (k > 0 && job.progress) job.progress(static_cast<int64_t>(k), static_cast<int64_t>(ids.size()));
    const int64_t id = ids[k];
    auto found = quarantineRecord(*db, id);
    if (!found) {
      problems.push_back(fmt::sprintf("entry %d: %s", id, found.error()));
      continue;
    }
    // A missing record and a record still "moving" get the same answer. Only held records reach
    // act.
    if (!*found || !(*found)->held) {
      problems.emplace_back(fmt::sprintf("entry %d is not in the quarantine", id),
                            ErrorCode::NotFound);
      continue;
    }
    if (std::string why = recordProblem(**found, dbPath, root, folder, fs); !why.empty()) {
      problems.push_back(Problem::said((*found)->originalPath, ErrorCode::Refused, std::move(why)));
      continue;
    }
    act(*db, id, **found);
  }
  // nullopt means the loop ran. The caller builds the result from its own counts and the shared
  // problems.
  return std::nullopt;
}

QuarantineResult restoreFromQuarantine(const std::vector<int64_t>& ids, const std::string& dbPath,
                                       FileSystem& fs, const FileJob& job) {
  Problems problems;
  std::vector<int64_t> done;
  const std::string root = quarantineRootOf(dbPath);
  const std::string folder = quarantineFolderOf(dbPath);
  int64_t restored = 0, bytes = 0;
  // Every path is resolved from the root without following links: a folder
  // replaced by a link cannot send a held file, or take one, elsewhere.
  auto failed = forEachHeld(
      ids, dbPath, fs, "Nothing restored", problems, job,
      [&](Db& db, int64_t id, const QuarantineRecord& r) {
        // A held file that is gone has its record dropped, and its id is counted as handled
        // although nothing is restored. Any other lookup error leaves the record as it is.
        auto info = fs.infoBeneath(root, r.heldPath);
        if (!info) {
          if (info.error().code() == ErrorCode::NotFound) {
            (void)removeQuarantineRecord(db, id);
            problems.push_back(Problem::said(
                r.originalPath, ErrorCode::NotFound,
                fmt::sprintf("%s is no longer in the quarantine; entry removed", r.heldPath)));
            done.push_back(id);
          } else {
            problems.push_back(
                Problem::of(r.originalPath, info.error().code(), "not restored, " + info.error()));
          }
          return;
        }
        if (info->isDirectory || info->isSymlink) {
          problems.push_back(
              Problem::said(r.originalPath, ErrorCode::Refused,
                            fmt::sprintf("%s is not a file; not restored", r.heldPath)));
          return;
        }
        // The original path must be known to be absent. An error in checking refuses the restore
        // just as an existing file does.
        if (auto there = existsBeneath(fs, root, r.originalPath); !there || *there) {
          problems.push_back(
              there ? Problem::said(r.originalPath, ErrorCode::Exists,
                                    fmt::sprintf("%s exists again; not restored", r.originalPath))
                    : Problem::of(r.originalPath, there.error().code(),
                                  "not restored, " + there.error()));
          return;
        }
        if (auto st = fs.createDirectoriesBeneath(root, parentOf(r.originalPath)); !st) {
          problems.push_back(
              Problem::of(r.originalPath, st.error().code(), "not restored, " + st.error()));
          return;
        }
        // No-replace makes a file that appears after the check above fail with Exists, instead of
        // being overwritten.
        if (auto st = fs.renameNoReplaceBeneath(root, r.heldPath, r.originalPath); !st) {
          problems.push_back(
              st.error().code() == ErrorCode::Exists
                  ? Problem::said(r.originalPath, ErrorCode::Exists,
                                  fmt::sprintf("%s exists again; not restored", r.originalPath))
                  : Problem::of(r.originalPath, st.error().code(), "not restored, " + st.error()));
          return;
        }
        // The rename moves the same file, so the size and mtime seen at the held path still
        // describe it at the original path.
        for (std::string& p : finishRestore(db, r, *info)) {
          problems.push_back(Problem::said(r.originalPath, ErrorCode::Other, std::move(p)));
        }
        // Clears the quarantine folders left empty by this file, possibly including the quarantine
        // folder itself.
        removeEmptyParents(r.heldPath, root, folder, fs);
        done.push_back(id);
        ++restored;
        bytes += info->size;
      });
  if (failed) return std::move(*failed);
  return finish(fmt::sprintf("Restored %d %s (%s).", restored, restored == 1 ? "file" : "files",
                             formatByteSize(bytes)),
                std::move(problems), std::move(done));
}

QuarantineResult deleteFromQuarantine(const std::vector<int64_t>& ids, const std::string& dbPath,
                                      FileSystem& fs, const FileJob& job) {
  Problems problems;
  std::vector<int64_t> done;
  const std::string root = quarantineRootOf(dbPath);
  const std::string folder = quarantineFolderOf(dbPath);
  int64_t deleted = 0, bytes = 0;
  // Only what the quarantine holds is ever deleted here (forEachHeld checks
  // each record), reached from the root without following links.
  auto failed = forEachHeld(
      ids, dbPath, fs, "Nothing deleted", problems, job,
      [&](Db& db, int64_t id, const QuarantineRecord& r) {
        // Only a regular file at the held path is removed. A folder or link there is refused and
        // its record kept.
        auto info = fs.infoBeneath(root, r.heldPath);
        if (info && (info->isDirectory || info->isSymlink)) {
          problems.push_back(
              Problem::said(r.heldPath, ErrorCode::Refused,
                            fmt::sprintf("%s is not a file; not deleted", r.heldPath)));
          return;
        }
        if (info) {
          if (auto st = fs.removeBeneath(root, r.heldPath); !st) {
            problems.push_back(Problem::of(r.heldPath, st.error().code(), st.error()));
            return;
          }
          ++deleted;
          bytes += info->size;
        } else if (info.error().code() != ErrorCode::NotFound) {
          problems.push_back(
              Problem::of(r.heldPath, info.error().code(), "not deleted, " + info.error()));
          return;
        }
        // After a successful deletion, a failed record removal leaves a held record whose file is
        // gone. The next reconcile drops it.
        if (auto st = removeQuarantineRecord(db, id); !st) {
          problems.push_back(
              Problem::of(r.heldPath, ErrorCode::Other,
                          "deleted, but its quarantine entry remains: " + st.error()));
        }
        removeEmptyParents(r.heldPath, root, folder, fs);
        done.push_back(id);
      });
  if (failed) return std::move(*failed);
  return finish(fmt::sprintf("Deleted %d %s from the quarantine (%s).", deleted,
                             deleted == 1 ? "file" : "files", formatByteSize(bytes)),
                std::move(problems), std::move(done));
}

}  // namespace dorvane

namespace dorvane {

// Used for results that did nothing, with the same text as summary and message.
QuarantineResult quarantineResultOf(Outcome kind, std::string text) {
  return finish(std::move(text), {}, {}, kind);
}

}  // namespace dorvane
