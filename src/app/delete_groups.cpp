// DeleteDBDupeFiles: deleting the copies selected in the duplicate groups of
// the last duplicate search. A group never loses its last copy: a selected file
// goes only if a file of its group stays unselected and, with verification on,
// is proven byte-identical to it; with verification off one of the files that
// stay must still be on disk with its recorded size. Every group is decided
// before anything is removed, so a kept file is still there when it is read.
#include <fmt/printf.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/app.h"
#include "base/count_text.h"
#include "platform/paths.h"
#include "safedelete/content_veto.h"
#include "safedelete/remaining.h"
#include "safedelete/remove.h"
#include "safedelete/verify.h"

namespace dorvane {
namespace {

struct member {
  const DBDupeFile* file;
  size_t group;  // position in the snapshot
};

// The last error met while looking for a kept file that proves requested
// identical to it, or empty when no kept file was even tried.
// verifiedBy names the kept file that proved it.
std::string proveAgainstKept(fullHashCache& cache, FileSystem& fs, const SelectedFiles& selected,
                             const DBDupeFile& requested, const std::vector<DBDupeFile>& kept,
                             const DBDupeFile*& verifiedBy) {
  verifiedBy = nullptr;
  std::string lastError;
  for (const DBDupeFile& keeper : kept) {
    if (paths::sameFilePath(requested.FilePath, keeper.FilePath)) continue;
    auto info = fs.info(keeper.FilePath);
    if (!info) {
      lastError = statError(keeper.FilePath, info.error());
      continue;
    }
    // A kept file that is one of the files this call deletes, under another
    // name, would go with it.
    if (const std::string* also = selected.find(keeper.FilePath, info->id)) {
      lastError =
          paths::sameFilePath(*also, requested.FilePath)
              ? "candidate and reference are the same file"
              : fmt::sprintf("%s is the same file as %s, which is also selected for deletion",
                             keeper.FilePath, *also);
      continue;
    }
    if (auto st = verifyIdenticalFullHash(cache, requested.FilePath, keeper.FilePath); !st) {
      lastError = st.error();
      continue;
    }
    verifiedBy = &keeper;
    return {};
  }
  return lastError;
}

}  // namespace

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
  const std::vector<DBDupeGroup> groups = lastDBDupeGroups();
  FileSystem& fs = fileSystem();
  const ReferenceFolders refs = referenceFolders();

  std::unordered_set<int64_t> selectedIndexes;  // the known ones of indexes
  std::unordered_map<int64_t, member> lookup;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const DBDupeFile& file : groups[g].Files) {
      lookup.try_emplace(file.FileIndex, member{&file, g});
    }
  }

  Problems problems;
  int64_t verified = 0, skipped = 0;
  // Group position to its requested files in request order; the map walks the
  // groups in list order whatever the order of the request.
  std::map<size_t, std::vector<const DBDupeFile*>> requests;
  SelectedFiles selected;
  // Unknown numbers are listed up to a limit and then counted, so a long list
  // of them costs no memory per number.
  constexpr int64_t kListedUnknown = 100;
  int64_t unknown = 0;
  for (size_t n = 0; n < indexes.size(); ++n) {
    const int64_t index = indexes[n];
    const auto it = lookup.find(index);
    if (it == lookup.end()) {
      if (++unknown <= kListedUnknown) {
        problems.emplace_back(fmt::sprintf("index %d not found", index), ErrorCode::NotFound);
      }
      ++skipped;
      continue;
    }
    // The list may have been replaced by a newer search since the caller saw
    // it: a number then names another file, which nobody chose.
    if (!expectedPaths.empty() && expectedPaths[n] != it->second.file->FilePath) {
      problems.push_back(Problem::of(expectedPaths[n], ErrorCode::Changed,
                                     fmt::sprintf("not deleted, the duplicate list has changed "
                                                  "since it was shown (number %d is now %s)",
                                                  index, it->second.file->FilePath)));
      ++skipped;
      continue;
    }
    // A file in a reference folder is refused and stays one of the group's
    // kept copies, whatever the request says; so is one of whose names lies there.
    {
      std::optional<Problem> why = refs.refusal(it->second.file->FilePath, disposalVerb(disposal));
      for (const std::string& link : it->second.file->HardLinks) {
        if (!why && refs.contains(link)) {
          why = Problem::of(it->second.file->FilePath, ErrorCode::Refused,
                            "refusing to " + std::string(disposalVerb(disposal)) +
                                " a file whose other name " + link +
                                " lies in the reference folder " + refs.holding(link));
        }
      }
      if (why) {
        problems.push_back(std::move(*why));
        ++skipped;
        continue;
      }
    }
    selectedIndexes.insert(index);
    requests[it->second.group].push_back(it->second.file);
    selected.add(it->second.file->FilePath, fs);
    for (const std::string& link : it->second.file->HardLinks) selected.add(link, fs);
  }
  if (unknown > kListedUnknown) {
    problems.emplace_back(
        counted(unknown - kListedUnknown, "more index", "more indexes") + " not found",
        ErrorCode::NotFound);
  }

  fullHashCache cache(fs);
  std::vector<plannedDelete> plan;
  std::optional<ContentVeto> veto;
  if (!verifyOn) veto.emplace(dbPath, fs);
  int64_t progress = 0;
  const auto total = static_cast<int64_t>(indexes.size());
  const auto advance = [&] {
    ++progress;
    if (verifyOn) emitVerifyProgress(progress, total);
  };
  const auto refuse = [&](Problem problem) {
    problems.push_back(std::move(problem));
    ++skipped;
  };
  // An entry stands for all names of its file: one name left behind would
  // keep the file, and its space, alive.
  const auto planLinks = [&](const DBDupeFile& file, plannedDelete item) {
    for (const std::string& link : file.HardLinks) {
      item.path = link;
      plan.push_back(item);
    }
  };

  for (const auto& [g, requested] : requests) {
    // Stopped while files were being proven: nothing is removed.
    if (stop.stop_requested()) return stoppedBeforeRemoval(total, verifyOn);
    const int groupNumber = static_cast<int>(g) + 1;
    std::vector<DBDupeFile> kept;
    for (const DBDupeFile& file : groups[g].Files) {
      if (!selectedIndexes.contains(file.FileIndex)) kept.push_back(file);
    }

    if (kept.empty()) {
      for (const DBDupeFile* file : requested) {
        refuse(Problem::of(
            file->FilePath, ErrorCode::LastCopy,
            fmt::sprintf("refusing to delete the last copy in group #%d", groupNumber)));
        advance();
      }
      continue;
    }

    if (!verifyOn) {
      for (const DBDupeFile* file : requested) {
        // The first kept file on disk that the confirmation did not find
        // different from this one.
        const DBDupeFile* present = nullptr;
        const DBDupeFile* different = nullptr;
        for (const DBDupeFile& keeper : kept) {
          if (!presentAsRecorded(keeper.FilePath, keeper.FileSize, fs, selected)) continue;
          if (veto->provenDifferent(file->FilePath, keeper.FilePath)) {
            if (!different) different = &keeper;
            continue;
          }
          present = &keeper;
          break;
        }
        if (present) {
          plan.push_back(relyingOn(file->FilePath, present->FilePath, fs));
          plan.back().checkRecorded = true;
          planLinks(*file, plan.back());
        } else if (different) {
          refuse(ContentVeto::refusal(file->FilePath, different->FilePath));
        } else {
          refuse(Problem::of(
              file->FilePath, ErrorCode::LastCopy,
              fmt::sprintf("no remaining copy of group #%d found on disk", groupNumber)));
        }
        advance();
      }
      continue;
    }

    for (const DBDupeFile* file : requested) {
      const DBDupeFile* provenBy = nullptr;
      const std::string lastError = proveAgainstKept(cache, fs, selected, *file, kept, provenBy);
      if (provenBy) {
        ++verified;
        plan.push_back(relyingOn(file->FilePath, provenBy->FilePath, fs));
        planLinks(*file, plan.back());
      } else if (!lastError.empty()) {
        // No copy that stays is proven identical: it would be the last one.
        refuse(Problem::of(file->FilePath, ErrorCode::LastCopy, lastError));
      } else {
        refuse(Problem::of(file->FilePath, ErrorCode::LastCopy,
                           "no readable remaining copy to verify against"));
      }
      advance();
    }
  }

  veto.reset();  // its connection closes before the removal writes
  return carryOutDeletes(plan, dbPath, verified, 0, skipped, verifyOn, std::move(problems),
                         disposal, stop);
}

}  // namespace dorvane
