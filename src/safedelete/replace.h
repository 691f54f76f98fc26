// Replacing copies instead of deleting them: the copy's name stays and leads
// to the kept file (a hard link) or keeps a file of its own whose storage the
// system shares with the kept one (a clone of its extents). The decisions are
// the deletes' own (the same proof, the same plan); this carries a plan out.
//
// Thread safety: runs on the calling operation's thread; the database
// connection lives for one call.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "safedelete/remove.h"

namespace dorvane {

enum class Replacement { Link, Clone };

// Why a volume cannot replace copies by links or clones; empty where it can.
struct ReplacementSupport {
  std::string Link;
  std::string Clone;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ReplacementSupport, Link, Clone)

// What replacing a selection would free, measured before asking. Either way
// frees only the bytes of a copy that it does not share already with a file
// that stays; a link frees nothing where a name of the copy's file stays.
struct ReplacementGain {
  int64_t Link = 0;
  int64_t Clone = 0;
  int64_t LinkedAlready = 0;  // copies whose file keeps a name: a link frees nothing
  int64_t SharedAlready = 0;  // copies whose storage is shared already: a clone frees nothing
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ReplacementGain, Link, Clone, LinkedAlready, SharedAlready)

// One selected copy: every name it goes by, and the files of its group that stay.
struct GainCandidate {
  std::vector<std::string> names;
  std::vector<std::string> stays;
};

ReplacementGain measureReplacementGain(const std::vector<GainCandidate>& copies, FileSystem& fs);

struct ReplaceOutcome {
  std::vector<ReplacedFile> replaced;
  Problems problems;
  int64_t refused = 0;  // items the checks at the moment of replacing kept
};

// Replaces each planned path by keeper (both must lie beneath root), after the
// same checks as a removal at its moment (refusalAtRemoval). A link with
// verification off also needs the stored whole-content hashes of both files
// to be current and equal; a clone needs nothing more, as the system compares
// the bytes itself. A link's path takes the kept file's row data in dbPath.
ReplaceOutcome replaceFilesAndRecords(const std::vector<PlannedDelete>& plan,
                                      const std::string& dbPath, const std::string& root,
                                      Replacement how, bool verifyOn, FileSystem& fs);

// Removes, from the folders that hold plan's paths, the temporary names an
// earlier link replacement left when it died between its link and its rename
// (FileSystem::removeLinkLeftoversBeneath: only second names of a file go).
// Answers how many went; a folder that cannot be cleaned is logged and skipped.
int64_t removeLinkLeftovers(const std::vector<PlannedDelete>& plan, const std::string& root,
                            FileSystem& fs);

// Why the volume of folder cannot do how, found by trying it on two small
// files made there and removed again, or empty when it can.
std::string replacementUnsupported(const std::string& folder, Replacement how, FileSystem& fs);

// "Replaced 3 files by hard links (full-hash verified: 3, skipped: 0), 12.0 MB freed".
std::string formatReplaceMessage(Replacement how, int64_t replaced, int64_t freed,
                                 int64_t refusedBytes, int64_t verified, int64_t skipped,
                                 bool verifyOn, const Problems& problems);

}  // namespace dorvane
