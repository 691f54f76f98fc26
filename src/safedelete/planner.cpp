#include "safedelete/planner.h"

#include <fmt/printf.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/count_text.h"
#include "platform/paths.h"
#include "safedelete/content_veto.h"
#include "safedelete/remaining.h"

namespace dorvane {
namespace {

// --- the duplicate groups ---

struct Member {
  const DBDupeFile* file;
  size_t group;  // position in groups
};

// The last error met while looking for a kept file that proves requested
// identical to it, or empty when no kept file was even tried.
// verifiedBy names the kept file that proved it.
std::string proveAgainstKept(FullHashCache& cache, FileSystem& fs, const SelectedFiles& selected,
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

// --- the compared pairs ---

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

DeletePlan planGroupDisposal(const std::vector<DBDupeGroup>& groups,
                             const std::vector<int64_t>& indexes,
                             const std::vector<std::string>& expectedPaths,
                             const std::string& dbPath, const PlanSettings& settings) {
  FileSystem& fs = *settings.fs;
  const bool verifyOn = settings.verifyOn;
  const ReferenceFolders& refs = settings.refs;
  DeletePlan out;
  out.tally.verifyOn = verifyOn;
  Problems& problems = out.problems;
  std::vector<PlannedDelete>& plan = out.items;

  std::unordered_set<int64_t> selectedIndexes;  // the known ones of indexes
  std::unordered_map<int64_t, Member> lookup;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const DBDupeFile& file : groups[g].Files) {
      lookup.try_emplace(file.FileIndex, Member{&file, g});
    }
  }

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
      ++out.tally.skipped;
      continue;
    }
    // The list may have been replaced by a newer search since the caller saw
    // it: a number then names another file, which nobody chose.
    if (!expectedPaths.empty() && expectedPaths[n] != it->second.file->FilePath) {
      problems.push_back(Problem::of(expectedPaths[n], ErrorCode::Changed,
                                     fmt::sprintf("not deleted, the duplicate list has changed "
                                                  "since it was shown (number %d is now %s)",
                                                  index, it->second.file->FilePath)));
      ++out.tally.skipped;
      continue;
    }
    // A file in a reference folder is refused and stays one of the group's
    // kept copies, whatever the request says; so is one of whose names lies there.
    {
      std::optional<Problem> why = refs.refusal(it->second.file->FilePath, settings.verb);
      for (const std::string& link : it->second.file->HardLinks) {
        if (!why && refs.contains(link)) {
          why = Problem::of(it->second.file->FilePath, ErrorCode::Refused,
                            "refusing to " + std::string(settings.verb) +
                                " a file whose other name " + link +
                                " lies in the reference folder " + refs.holding(link));
        }
      }
      if (why) {
        problems.push_back(std::move(*why));
        ++out.tally.skipped;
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

  FullHashCache cache(fs);
  std::optional<ContentVeto> veto;
  if (!verifyOn) veto.emplace(dbPath, fs);
  int64_t progress = 0;
  const auto total = static_cast<int64_t>(indexes.size());
  const auto advance = [&] {
    ++progress;
    if (verifyOn && settings.progress) settings.progress(progress, total);
  };
  const auto refuse = [&](Problem problem) {
    problems.push_back(std::move(problem));
    ++out.tally.skipped;
  };
  // An entry stands for all names of its file: one name left behind would
  // keep the file, and its space, alive.
  const auto planLinks = [&](const DBDupeFile& file, PlannedDelete item) {
    for (const std::string& link : file.HardLinks) {
      item.path = link;
      plan.push_back(item);
    }
  };

  for (const auto& [g, requested] : requests) {
    if (settings.stop.stop_requested()) {
      out.stopped = true;
      return out;
    }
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
        ++out.tally.verified;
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
  return out;
}

DeletePlan planPairDisposal(const std::vector<Duplicate>& pairs,
                            const std::vector<int64_t>& indexes,
                            const std::vector<std::string>& expectedPaths,
                            const PlanSettings& settings) {
  FileSystem& fs = *settings.fs;
  const bool verifyOn = settings.verifyOn;
  DeletePlan out;
  out.tally.verifyOn = verifyOn;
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

  FullHashCache cache(fs);
  std::unordered_set<std::string> approved;  // cleaned paths with their letter case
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
    if (auto why = settings.refs.refusal(path, settings.verb)) return why;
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
      ++out.tally.verified;
    }
    approved.insert(std::move(key));
    out.items.push_back(relyingOn(path, pair.ExistingFile.FilePath, fs));
    if (!verifyOn) {
      // The new file is in no index row; it must still have the size it was
      // compared with.
      if (auto now = fs.info(path); !now || now->size != pair.NewFile.FileSize || now->isSymlink) {
        out.items.pop_back();
        approved.erase(paths::clean(path));
        return Problem::of(path, ErrorCode::Changed, "changed since the comparison");
      }
    }
    return std::nullopt;
  };

  const auto total = static_cast<int64_t>(indexes.size());
  for (int64_t n = 0; n < total; ++n) {
    if (settings.stop.stop_requested()) {
      out.stopped = true;
      return out;
    }
    if (auto problem = decide(static_cast<size_t>(n))) {
      out.problems.push_back(std::move(*problem));
      ++out.tally.skipped;
    }
    if (verifyOn && settings.progress) settings.progress(n + 1, total);
  }
  return out;
}

DeletePlan planPathDisposal(const std::vector<std::string>& paths, const Config& config,
                            DBVerifyContext* db, const std::string& indexPath,
                            const PlanSettings& settings) {
  FileSystem& fs = *settings.fs;
  const bool verifyOn = settings.verifyOn;
  DeletePlan out;
  out.tally.verifyOn = verifyOn;

  // Every requested path is about to go: none of them may serve as the copy
  // that proves another one redundant.
  std::unordered_set<std::string> selected;
  for (const auto& p : paths) selected.insert(selectionKey(p));

  FullHashCache cache(fs);
  const auto total = static_cast<int64_t>(paths.size());
  const auto advance = [&](int64_t done) {
    if (verifyOn && settings.progress) settings.progress(done, total);
  };
  for (int64_t i = 0; i < total; ++i) {
    if (settings.stop.stop_requested()) {
      out.stopped = true;
      return out;
    }
    const std::string& path = paths[static_cast<size_t>(i)];
    // The index and the quarantine are never the target of a by-path removal:
    // a moved index takes the quarantine's records with it, and held files go
    // through the quarantine's own list.
    std::optional<Problem> why = settings.refs.refusal(path, settings.verb);
    if (!why) {
      if (std::string text = protectedPathRefusal(path, indexPath, fs); !text.empty()) {
        why = Problem::said(path, ErrorCode::Refused, std::move(text));
      }
    }
    if (why) {
      out.problems.push_back(std::move(*why));
      ++out.tally.skipped;
      advance(i + 1);
      continue;
    }
    if (!verifyOn) {
      PlannedDelete item{path};
      item.checkRecorded = true;
      out.items.push_back(std::move(item));
      continue;
    }
    std::string provenBy;
    auto verdict = verifyPathAgainstDB(config, *db, cache, path, fs, &selected, &provenBy);
    if (!verdict) {
      out.problems.push_back(Problem::of(path, verdict.error().code(), verdict.error()));
      ++out.tally.skipped;
    } else if (*verdict == PathVerdict::FullHashVerified) {
      ++out.tally.verified;
      out.items.push_back(relyingOn(path, provenBy, fs));
    } else {
      ++out.tally.integrityOnly;
      PlannedDelete item{path};
      item.integrityOnly = true;
      out.items.push_back(std::move(item));
    }
    advance(i + 1);
  }
  return out;
}

}  // namespace dorvane
