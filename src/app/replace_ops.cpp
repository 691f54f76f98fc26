// Replacing copies by hard links or clones: the delete bodies decide (the
// same proof, the same refusals), carryOutReplace acts.
#include <fmt/printf.h>

#include "app/app.h"
#include "base/bytesize.h"
#include "safedelete/replace.h"

namespace dorvane {
namespace {

// Only the exact texts "link" and "clone" are known; anything else, another letter case included,
// is empty and refused by the callers.
std::optional<App::Disposal> disposalOf(const std::string& how) {
  if (how == "link") return App::Disposal::Link;
  if (how == "clone") return App::Disposal::Clone;
  return std::nullopt;
}

DeleteResult unknownHow(const std::string& how) {
  return deleteResultOf(Outcome::Refused,
                        "Replacement refused: unknown kind \"" + how + "\" (link or clone)");
}

}  // namespace

DeleteResult App::ReplaceDBDupeFiles(const std::vector<int64_t>& indexes,
                                     const std::string& dbPath,
                                     const std::vector<std::string>& expectedPaths,
                                     const std::string& how) {
  const auto disposal = disposalOf(how);
  // An unknown kind is refused before any check runs or any file is touched.
  if (!disposal) return unknownHow(how);
  return disposeDBDupeFiles(indexes, dbPath, expectedPaths, *disposal);
}

DeleteResult App::ReplaceFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                               const std::vector<std::string>& expectedPaths,
                               const std::string& how) {
  const auto disposal = disposalOf(how);
  if (!disposal) return unknownHow(how);
  return disposeFiles(indexes, dbPath, expectedPaths, *disposal);
}

ReplacementSupport App::GetReplacementSupport(const std::string& dbPath) {
  ReplacementSupport out;
  // With no database there is no root to probe, so both kinds get the same reason.
  if (dbPath.empty()) {
    out.Link = out.Clone = "no database selected";
    return out;
  }
  const std::string root = rootOfIndex(dbPath);
  // The probe writes two small files in the root: one change of files.
  const auto changing = lockFileChanges();
  out.Link = replacementUnsupported(root, Replacement::Link, fileSystem());
  out.Clone = replacementUnsupported(root, Replacement::Clone, fileSystem());
  return out;
}

// Pairs indexes with expectedPaths by position. The longer list's extra entries are ignored, and a
// repeated index keeps its first path because emplace does not overwrite. A file is chosen only
// when its index and path still match the last database duplicate groups and no reference folder
// holds it.
ReplacementGain App::MeasureReplacementGain(const std::vector<int64_t>& indexes,
                                            const std::vector<std::string>& expectedPaths) {
  // Works on the groups of the last database compare, returned as a copy.
  const std::vector<DBDupeGroup> groups = lastDBDupeGroups();
  const ReferenceFolders refs = referenceFolders();
  std::map<int64_t, std::string> wanted;
  for (size_t i = 0; i < indexes.size() && i < expectedPaths.size(); ++i) {
    wanted.emplace(indexes[i], expectedPaths[i]);
  }
  std::vector<GainCandidate> copies;
  for (const DBDupeGroup& g : groups) {
    std::vector<const DBDupeFile*> chosen;
    std::vector<std::string> stays;
    for (const DBDupeFile& f : g.Files) {
      const auto it = wanted.find(f.FileIndex);
      if (it != wanted.end() && it->second == f.FilePath && refs.holding(f.FilePath).empty()) {
        chosen.push_back(&f);
      } else {
        stays.push_back(f.FilePath);
      }
    }
    // Skipped when nothing is chosen or nothing would stay. Example: a group of three with two
    // chosen gives two candidates, each naming the one file that stays.
    if (chosen.empty() || stays.empty()) continue;
    for (const DBDupeFile* f : chosen) {
      GainCandidate c{{f->FilePath}, stays};
      // A candidate's names are the copy's path and its hard links.
      c.names.insert(c.names.end(), f->HardLinks.begin(), f->HardLinks.end());
      copies.push_back(std::move(c));
    }
  }
  return measureReplacementGain(copies, fileSystem());
}

DeleteResult App::carryOutReplace(const std::vector<PlannedDelete>& plan, const std::string& dbPath,
                                  DeleteTally tally, Problems problems, Replacement how,
                                  std::stop_token stop) {
  const std::string root = rootOfIndex(dbPath);
  // Before this run adds names to these folders: what an earlier run killed
  // between its link and its rename left there.
  removeLinkLeftovers(plan, root, fileSystem());
  std::vector<ReplacedFile> replaced;
  const size_t total = plan.size();
  const size_t done = inBatches(plan, stop, [&](const std::vector<PlannedDelete>& batch) {
    ReplaceOutcome part =
        replaceFilesAndRecords(batch, dbPath, root, how, tally.verifyOn, fileSystem());
    replaced.insert(replaced.end(), part.replaced.begin(), part.replaced.end());
    addProblems(problems, std::move(part.problems));
    tally.refused(part.refused, 0);
  });
  // Entries never reached count as refused. Example: 8 planned and a stop after 5 give three
  // refused and one stopped problem.
  if (done < total) {
    const auto left = static_cast<int64_t>(total - done);
    problems.push_back(stoppedText(left, "replaced"));
    tally.refused(left, 0);
  }
  // Cached extension figures are dropped even after a stop.
  invalidateExtStats();
  // Totals and paths cover only the files actually replaced.
  int64_t freed = 0, different = 0;
  std::vector<std::string> paths;
  for (const ReplacedFile& f : replaced) {
    freed += f.FreedBytes;
    different += f.RefusedBytes;
    paths.push_back(f.Path);
  }
  // The problems are capped as a delete's are.
  capProblems(problems);
  // The replaced paths fill the result's path list, as a delete's removed paths would.
  DeleteResult r = newDeleteResult(std::move(paths), tally, problems);
  const auto count = static_cast<int64_t>(replaced.size());
  const auto [verified, integrityOnly, skipped, verifyOn] = tally;
  // Summary and Message give the same figures; only Message lists the problems.
  r.Summary = formatReplaceMessage(how, count, freed, different, verified, skipped, verifyOn, {});
  r.Message =
      formatReplaceMessage(how, count, freed, different, verified, skipped, verifyOn, problems);
  r.Replaced = std::move(replaced);
  return r;
}

}  // namespace dorvane
