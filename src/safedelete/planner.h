// The deciding half of every delete, quarantine move and replacement: which of
// the requested files may go, and on which remaining copy each relies. A plan
// is taken before anything is removed, so every copy relied on is still there
// when it is read; nothing here removes, moves or writes anything. The acting
// half (remove.h, quarantine.h, replace.h) checks each item again at its own
// moment.
//
// The last-copy rule: a file goes only if a copy of it stays. In a duplicate
// group that is a file of the group left unselected (a file in a reference
// folder always stays, whatever the request); for a compared pair it is the
// indexed copy; for a path it is any other row of the index. With
// verification on the copy must be proven byte-identical; with it off it must
// still be on disk with its recorded size and not be known to differ.
//
// Thread safety: a plan is taken on the calling operation's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "config/config.h"
#include "find/compare.h"
#include "find/dbcompare.h"
#include "platform/fs.h"
#include "safedelete/reference.h"
#include "safedelete/remove.h"
#include "safedelete/verify.h"

namespace dorvane {

struct DeletePlan {
  std::vector<PlannedDelete> items;  // in request order, each with the copy it relies on
  Problems problems;                 // the refused requests
  DeleteTally tally;
  // Stop was asked while the files were being proven: nothing may be removed.
  bool stopped = false;
};

// What every plan is taken with.
struct PlanSettings {
  bool verifyOn = false;
  ReferenceFolders refs;             // their files are refused and stay
  std::string_view verb = "delete";  // "move to the quarantine", "replace"
  FileSystem* fs = &realFileSystem();
  std::stop_token stop;
  // Called with (done, total) as the requests are proven (verification on).
  std::function<void(int64_t, int64_t)> progress;
};

// Files of the duplicate groups, by their numbers in groups. expectedPaths
// (empty, or one per number) are the paths the caller saw: a number now
// naming another file is refused. dbPath is the index the groups come from;
// with verification off its confirmed differences keep a file.
DeletePlan planGroupDisposal(const std::vector<DBDupeGroup>& groups,
                             const std::vector<int64_t>& indexes,
                             const std::vector<std::string>& expectedPaths,
                             const std::string& dbPath, const PlanSettings& settings);

// The new files of compared pairs, by their positions in pairs; never the
// indexed copy, which is the one each relies on.
DeletePlan planPairDisposal(const std::vector<Duplicate>& pairs,
                            const std::vector<int64_t>& indexes,
                            const std::vector<std::string>& expectedPaths,
                            const PlanSettings& settings);

// Files by path. With verification on, db is the open index (never null):
// each path must be unchanged since the scan, and a copy in it is proven
// identical where there is one, else it goes as integrity-only. indexPath is
// the index (and with it its quarantine), which is never a target.
DeletePlan planPathDisposal(const std::vector<std::string>& paths, const Config& config,
                            DBVerifyContext* db, const std::string& indexPath,
                            const PlanSettings& settings);

}  // namespace dorvane
