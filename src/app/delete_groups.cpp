// DeleteDBDupeFiles: deleting the copies selected in the duplicate groups of
// the last duplicate search. A group never loses its last copy: a selected file
// goes only if a file of its group stays unselected and, with verification on,
// is proven byte-identical to it; with verification off one of the files that
// stay must still be on disk with its recorded size. Every group is decided
// before anything is removed, so a kept file is still there when it is read.
#include <fmt/printf.h>

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "app/app.h"
#include "platform/paths.h"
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
std::string proveAgainstKept(fullHashCache& cache, FileSystem& fs, const SelectedFiles& selected,
                             const DBDupeFile& requested, const std::vector<DBDupeFile>& kept,
                             bool& verified) {
  verified = false;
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
    verified = true;
    return {};
  }
  return lastError;
}

}  // namespace

DeleteResult App::DeleteDBDupeFiles(const std::vector<int64_t>& indexes,
                                    const std::string& dbPath) {
  const bool verifyOn = ShouldVerifyBeforeDelete(conf().get());
  const std::vector<DBDupeGroup> groups = lastDBDupeGroups();
  FileSystem& fs = fileSystem();

  const std::unordered_set<int64_t> selectedIndexes(indexes.begin(), indexes.end());
  std::unordered_map<int64_t, member> lookup;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const DBDupeFile& file : groups[g].Files) {
      lookup.try_emplace(file.FileIndex, member{&file, g});
    }
  }

  std::vector<std::string> problems;
  int64_t verified = 0, skipped = 0;
  // Group position to its requested files in request order; the map walks the
  // groups in list order whatever the order of the request.
  std::map<size_t, std::vector<const DBDupeFile*>> requests;
  SelectedFiles selected;
  for (const int64_t index : indexes) {
    const auto it = lookup.find(index);
    if (it == lookup.end()) {
      problems.push_back(fmt::sprintf("index %d not found", index));
      ++skipped;
      continue;
    }
    requests[it->second.group].push_back(it->second.file);
    selected.add(it->second.file->FilePath, fs);
  }

  fullHashCache cache(fs);
  std::vector<plannedDelete> plan;
  int64_t progress = 0;
  const auto total = static_cast<int64_t>(indexes.size());
  const auto advance = [&] {
    ++progress;
    if (verifyOn) emitVerifyProgress(progress, total);
  };
  const auto refuse = [&](std::string problem) {
    problems.push_back(std::move(problem));
    ++skipped;
  };

  for (const auto& [g, requested] : requests) {
    const int groupNumber = static_cast<int>(g) + 1;
    std::vector<DBDupeFile> kept;
    for (const DBDupeFile& file : groups[g].Files) {
      if (!selectedIndexes.contains(file.FileIndex)) kept.push_back(file);
    }

    if (kept.empty()) {
      for (const DBDupeFile* file : requested) {
        refuse(fmt::sprintf("%s: refusing to delete the last copy in group #%d", file->FilePath,
                            groupNumber));
        advance();
      }
      continue;
    }

    if (!verifyOn) {
      const bool present = anyKeeperPresent(kept, fs, selected);
      for (const DBDupeFile* file : requested) {
        if (present) {
          plan.push_back({file->FilePath});
        } else {
          refuse(fmt::sprintf("%s: no remaining copy of group #%d found on disk", file->FilePath,
                              groupNumber));
        }
        advance();
      }
      continue;
    }

    for (const DBDupeFile* file : requested) {
      bool ok = false;
      const std::string lastError = proveAgainstKept(cache, fs, selected, *file, kept, ok);
      if (ok) {
        ++verified;
        plan.push_back({file->FilePath});
      } else if (!lastError.empty()) {
        refuse(file->FilePath + ": " + lastError);
      } else {
        refuse(file->FilePath + ": no readable remaining copy to verify against");
      }
      advance();
    }
  }

  return carryOutDeletes(plan, dbPath, verified, 0, skipped, verifyOn, std::move(problems));
}

}  // namespace dorvane
