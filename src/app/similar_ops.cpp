// Similar pictures as App's methods: the search is a long operation (one at a
// time, the index's lock, Stop, "similar-progress" events), and the only way
// to dispose of a similar picture is the quarantine: the files are not
// identical, so no content proof applies, and the move must stay undoable.
#include <fmt/printf.h>

#include <map>
#include <unordered_map>

#include "app/app.h"
#include "app/operation.h"
#include "base/count_text.h"
#include "base/log.h"
#include "platform/paths.h"
#include "safedelete/remaining.h"
#include "safedelete/remove.h"

namespace dorvane {
namespace {

// Builds a result that carries only an outcome kind and a message, with every other field left at
// its default; the refusal, busy, stopped and failed answers below all use it.
similar::SimilarResult messageOnly(Outcome kind, std::string message) {
  similar::SimilarResult r;
  r.Kind = outcomeName(kind);
  r.Message = std::move(message);
  return r;
}

}  // namespace

similar::SimilarResult App::StartSimilarSearch(const std::string& dbPath, int64_t distance,
                                               bool turns) {
  if (dbPath.empty()) return messageOnly(Outcome::Refused, "Select database first");
  // The distance is a count of differing bits, and both ends of 0 to 32 are accepted.
  if (distance < 0 || distance > 32) {
    return messageOnly(Outcome::Refused, "The similarity must lie between 0 and 32 bits");
  }
  // A falsy guard means another long operation holds the slot, so the answer is Busy and no search
  // starts.
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Similar);
  if (!op) return messageOnly(Outcome::Busy, std::string(kAnotherOperationRunning));
  WindowContext* ctx = context();
  // The context is read once, here; without a window the progress reports are dropped. Each event
  // carries [done, total, decoded, toDecode].
  similar::FingerprintProgress progress = [ctx](int64_t done, int64_t total, int64_t decoded,
                                                int64_t toDecode) {
    if (ctx) ctx->emit("similar-progress", nlohmann::json::array({done, total, decoded, toDecode}));
  };
  similar::SimilarOptions options;
  options.distance = static_cast<int>(distance);
  options.turns = turns;
  // At least one thread, even when processorCount reports zero or less.
  options.threads = std::max(1, processorCount());
  similar::SimilarOutcome outcome =
      similar::findSimilar(op->token(), dbPath, options, progress, fileSystem());
  // A Stop counts whether the guard saw it or the search ended with a Stopped status. The answer
  // is Stopped, not Failed, and it still reports how many pictures were decoded.
  if (op->stopRequested() ||
      (!outcome.status && outcome.status.error().code() == ErrorCode::Stopped)) {
    similar::SimilarResult r = messageOnly(
        Outcome::Stopped,
        fmt::sprintf("Search for similar pictures stopped (%s decoded; they are kept for the "
                     "next search)",
                     counted(outcome.decoded, "picture")));
    r.Decoded = outcome.decoded;
    return r;
  }
  // Any other error from the search becomes a Failed answer carrying the error text.
  if (!outcome.status) return messageOnly(Outcome::Failed, "Error: " + outcome.status.error());
  const auto seconds = [](std::chrono::nanoseconds d) {
    return std::chrono::duration<double>(d).count();
  };
  // Written only when DORVANE_STAGES is set in the environment; see logStages.
  logStages("similar", {{"fingerprints", seconds(outcome.fingerprintTime)},
                        {"group", seconds(outcome.groupTime)},
                        {"images", static_cast<double>(outcome.images)},
                        {"decoded", static_cast<double>(outcome.decoded)},
                        {"reused", static_cast<double>(outcome.reused)}});
  similar::SimilarResult result;
  result.Images = outcome.images;
  result.Decoded = outcome.decoded;
  result.Reused = outcome.reused;
  result.Unreadable = outcome.unreadable;
  result.Distance = distance;
  const double passSeconds = seconds(outcome.fingerprintTime);
  // The rate is decoded pictures per second of the fingerprint pass: 300 decoded in 1.5 s gives
  // 200. A zero time gives 0 rather than a division by zero.
  result.ImagesPerSecond =
      passSeconds > 0 ? static_cast<double>(outcome.decoded) / passSeconds : 0;
  // What the user said is meant to look alike stays out of sight.
  const int64_t ignoredGroups = withoutIgnoredSimilar(outcome.groups, dbPath);
  // Counted after the ignored groups are removed, so the message counts only the groups that are
  // shown.
  size_t files = 0;
  for (const auto& g : outcome.groups) files += g.Files.size();
  result.Message = fmt::sprintf(
      "Found %s (%s) among %s; %s decoded", counted(static_cast<int64_t>(outcome.groups.size()),
                                                   "group of similar pictures",
                                                   "groups of similar pictures"),
      counted(static_cast<int64_t>(files), "picture"), counted(outcome.images, "picture"),
      counted(outcome.decoded, "picture"));
  if (outcome.unreadable > 0) {
    result.Message += fmt::sprintf("; %s could not be read",
                                   counted(outcome.unreadable, "picture"));
  }
  if (ignoredGroups > 0) {
    result.Message += fmt::sprintf("; %s not shown", counted(ignoredGroups, "ignored group"));
  }
  // A copy is stored with its index path under dataMu before the groups move into the result.
  // QuarantineSimilarFiles checks against this copy later.
  std::vector<similar::SimilarGroup> kept = outcome.groups;
  {
    std::lock_guard lock(dataMu);
    currentSimilarGroups = std::move(kept);
    currentSimilarPath = dbPath;
  }
  // The media root of the index is allowed only after a successful search.
  allowMediaRoot(rootOfIndex(dbPath));
  result.Groups = std::move(outcome.groups);
  result.Problems = std::move(outcome.problems);
  return result;
}

// Each requested number is checked against the stored groups and the path the page sent for it.
// Duplicates are dropped, and the requests are planned group by group, each move relying on one
// picture of the group that stays. The plan then goes to carryOutQuarantine with the refusals
// gathered so far.
DeleteResult App::QuarantineSimilarFiles(const std::vector<int64_t>& indexes,
                                         const std::string& dbPath,
                                         const std::vector<std::string>& expectedPaths) {
  if (dbPath.empty()) return deleteResultOf(Outcome::Refused, "Select database first");
  // File changes stay locked for the whole call, and the stop token of the file job reaches
  // carryOutQuarantine. Both are taken before any check.
  const auto changing = lockFileChanges();
  const std::stop_token stop = beginFileJob();
  // The two lists are pairs: indexes[n] stands for expectedPaths[n]. Lists of different lengths
  // refuse the whole request, with no problem per file.
  if (expectedPaths.size() != indexes.size()) {
    return deleteResultOf(
        Outcome::Refused,
        "Nothing was moved: each number must come with the path of the file it stands for");
  }
  // The groups are copied under dataMu, so a search that replaces them meanwhile does not disturb
  // this call. The pointers in lookup point into this local copy.
  std::vector<similar::SimilarGroup> groups;
  std::string groupsPath;
  {
    std::lock_guard lock(dataMu);
    groups = currentSimilarGroups;
    groupsPath = currentSimilarPath;
  }
  Problems problems;
  int64_t skipped = 0;
  const auto refuse = [&](Problem problem) {
    problems.push_back(std::move(problem));
    ++skipped;
  };
  // Groups found in another index refuse every expected path as Changed, and each one counts as
  // skipped.
  if (!paths::sameFilePath(groupsPath, dbPath)) {
    for (const std::string& path : expectedPaths) {
      refuse(Problem::of(path, ErrorCode::Changed,
                         "not moved, the similar pictures shown come from another index"));
    }
    return newQuarantineDeleteResult({}, DeleteTally{.skipped = skipped}, std::move(problems));
  }
  struct Member {
    size_t group;
    const similar::SimilarFile* file;
  };
  std::unordered_map<int64_t, Member> lookup;
  for (size_t g = 0; g < groups.size(); ++g) {
    // try_emplace keeps the first group that holds a given file number.
    for (const auto& f : groups[g].Files) lookup.try_emplace(f.FileIndex, Member{g, &f});
  }
  FileSystem& fs = fileSystem();
  // An ordered map, so the plan follows group order.
  std::map<size_t, std::vector<const similar::SimilarFile*>> requests;
  std::unordered_map<int64_t, bool> chosen;
  SelectedFiles selected;
  for (size_t n = 0; n < indexes.size(); ++n) {
    const auto it = lookup.find(indexes[n]);
    if (it == lookup.end()) {
      refuse(Problem::of(
          expectedPaths[n], ErrorCode::NotFound,
          fmt::sprintf("not moved, number %d is not in the similar pictures shown", indexes[n])));
      continue;
    }
    // The path must still match the one shown; a number from an older list that now names another
    // file is refused.
    if (expectedPaths[n] != it->second.file->FilePath) {
      refuse(Problem::of(expectedPaths[n], ErrorCode::Changed,
                         fmt::sprintf("not moved, the list of similar pictures has changed since "
                                      "it was shown (number %d is now %s)",
                                      indexes[n], it->second.file->FilePath)));
      continue;
    }
    // A number given twice is ignored the second time and is not counted as skipped.
    if (chosen.contains(indexes[n])) continue;
    chosen[indexes[n]] = true;
    requests[it->second.group].push_back(it->second.file);
    // Collects each chosen path; it is passed to presentAsRecorded for the keeper check.
    selected.add(it->second.file->FilePath, fs);
  }
  std::vector<PlannedDelete> plan;
  for (const auto& [g, requested] : requests) {
    // Groups are numbered from one in messages: index 0 reads "#1".
    const int groupNumber = static_cast<int>(g) + 1;
    // The picture that stays: the best unselected one still on disk as found.
    const similar::SimilarFile* keeper = nullptr;
    // The keeper is the first unchosen file, in stored order, that presentAsRecorded accepts.
    for (const auto& f : groups[g].Files) {
      if (chosen.contains(f.FileIndex)) continue;
      if (presentAsRecorded(f.FilePath, f.FileSize, fs, selected)) {
        keeper = &f;
        break;
      }
    }
    for (const similar::SimilarFile* file : requested) {
      // Without a keeper, every request of that group is refused as LastCopy. With both pictures
      // of a two-picture group chosen, both are refused.
      if (!keeper) {
        refuse(Problem::of(
            file->FilePath, ErrorCode::LastCopy,
            fmt::sprintf("not moved, no picture of group #%d would stay on disk", groupNumber)));
        continue;
      }
      // The move checks again, at its moment, that the kept picture is
      // still there with its size and identity.
      PlannedDelete item = relyingOn(file->FilePath, keeper->FilePath, fs);
      item.checkRecorded = true;
      plan.push_back(std::move(item));
    }
  }
  // The skipped count and the problems from the refusals above travel into the final result.
  return carryOutQuarantine(plan, dbPath, DeleteTally{.skipped = skipped}, std::move(problems),
                            stop);
}

}  // namespace dorvane
