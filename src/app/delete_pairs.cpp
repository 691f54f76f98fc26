// DeleteFiles: deleting files of a compared folder that the last folder
// comparison found in the index. Only the new file of a requested pair is ever
// deleted, never its indexed copy (the reference). The reference must remain:
// it may not be one of the files this call deletes (under any name), and with
// verification on the new file must be proven byte-identical to it; with
// verification off it must still be on disk with its recorded size.
#include <fmt/printf.h>

#include <unordered_set>

#include "app/app.h"
#include "platform/paths.h"
#include "safedelete/remaining.h"
#include "safedelete/remove.h"
#include "safedelete/verify.h"

namespace dorvane {
namespace {

// Why the reference of pair may not serve as the remaining copy, or empty.
// Asked in both verification modes: two new files that are each other's
// reference would otherwise both go.
std::string referenceRefusal(const Duplicate& pair, FileSystem& fs, const SelectedFiles& selected,
                             bool verifyOn) {
  const std::string& path = pair.NewFile.FilePath;
  const std::string& reference = pair.ExistingFile.FilePath;
  auto info = fs.info(reference);
  // With verification on, a reference that cannot be looked up fails the
  // proof with the verification's own lookup text.
  const std::optional<FileId> id = info ? info->id : std::nullopt;
  if (const std::string* also = selected.find(reference, id)) {
    if (paths::sameFilePath(*also, path)) return "candidate and reference are the same file";
    return fmt::sprintf("reference %s is also selected for deletion", reference);
  }
  if (!verifyOn && !presentAsRecorded(reference, pair.ExistingFile.FileSize, fs, selected)) {
    return fmt::sprintf("reference %s not found on disk with its recorded size", reference);
  }
  return {};
}

}  // namespace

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
  const std::vector<Duplicate> pairs = lastDupes();
  FileSystem& fs = fileSystem();
  const ReferenceFolders refs = referenceFolders();
  const auto inRange = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(pairs.size()); };

  // A number whose pair no longer holds the file the caller meant: the list
  // was replaced by a newer comparison since it was shown.
  const auto moved = [&](size_t n) {
    return !expectedPaths.empty() && inRange(indexes[n]) &&
           pairs[static_cast<size_t>(indexes[n])].NewFile.FilePath != expectedPaths[n];
  };
  SelectedFiles requested;
  for (size_t n = 0; n < indexes.size(); ++n) {
    const int64_t i = indexes[n];
    if (inRange(i) && !moved(n)) requested.add(pairs[static_cast<size_t>(i)].NewFile.FilePath, fs);
  }

  fullHashCache cache(fs);
  std::unordered_set<std::string> approved;  // cleaned paths with their letter case
  std::vector<plannedDelete> plan;
  int64_t verified = 0;
  // The problem that refuses the number, or nothing when its new file is planned.
  const auto decide = [&](size_t n) -> std::optional<Problem> {
    const int64_t index = indexes[n];
    if (!inRange(index))
      return Problem(fmt::sprintf("index %d out of range", index), ErrorCode::NotFound);
    if (moved(n)) {
      return Problem::of(
          expectedPaths[n], ErrorCode::Changed,
          fmt::sprintf(
              "not deleted, the comparison has changed since it was shown (number %d is now %s)",
              index, pairs[static_cast<size_t>(index)].NewFile.FilePath));
    }
    const Duplicate& pair = pairs[static_cast<size_t>(index)];
    const std::string& path = pair.NewFile.FilePath;
    if (auto why = refs.refusal(path, disposalVerb(disposal))) return why;
    std::string key = paths::clean(path);
    if (approved.contains(key))
      return Problem::of(path, ErrorCode::Refused, "selected more than once");
    if (auto refusal = referenceRefusal(pair, fs, requested, verifyOn); !refusal.empty()) {
      return Problem::of(path, ErrorCode::LastCopy, refusal);
    }
    if (verifyOn) {
      if (auto st = verifyIdenticalFullHash(cache, path, pair.ExistingFile.FilePath); !st) {
        return Problem::of(path, st.error().code(), st.error());
      }
      ++verified;
    }
    approved.insert(std::move(key));
    plan.push_back(relyingOn(path, pair.ExistingFile.FilePath, fs));
    if (!verifyOn) {
      // The new file is in no index row; it must still have the size it was
      // compared with.
      if (auto now = fs.info(path); !now || now->size != pair.NewFile.FileSize || now->isSymlink) {
        plan.pop_back();
        approved.erase(paths::clean(path));
        return Problem::of(path, ErrorCode::Changed, "changed since the comparison");
      }
    }
    return std::nullopt;
  };

  Problems problems;
  int64_t skipped = 0;
  const auto total = static_cast<int64_t>(indexes.size());
  for (int64_t n = 0; n < total; ++n) {
    // Stopped while files were being proven: nothing is removed.
    if (stop.stop_requested()) return stoppedBeforeRemoval(total, verifyOn);
    if (auto problem = decide(static_cast<size_t>(n))) {
      problems.push_back(std::move(*problem));
      ++skipped;
    }
    if (verifyOn) emitVerifyProgress(n + 1, total);
  }

  return carryOutDeletes(plan, dbPath, verified, 0, skipped, verifyOn, std::move(problems),
                         disposal, stop);
}

}  // namespace dorvane
