// The quarantine: selected files are moved, not deleted, into the folder
// Dorvane-Quarantine at the top of the scan root (the folder of the index
// database), keeping their path relative to the root, and can be put back or
// deleted later. A move is a rename on one volume; a file that cannot be
// renamed there is refused, never copied and deleted.
//
// A move never leaves a file unaccounted for, even when the program is killed
// in the middle: its record is written (state "moving") before the rename and
// settled ("held", the files row removed) after it; whoever opens the
// quarantine next settles a record still "moving" by looking at which of the
// two paths exists. The deciding checks are the deletion's (the remaining
// copy, the recorded state), taken again at the moment of each move.
//
// Thread safety: every function opens its own connection and runs on the
// calling thread; callers hold App::lockFileChanges.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "index/database.h"
#include "platform/fs.h"
#include "safedelete/remove.h"

namespace dorvane {

struct QuarantineItem {
  int64_t Id = 0;
  std::string OriginalPath;
  std::string HeldPath;
  int64_t FileSize = 0;
  int64_t QuarantinedAt = 0;  // seconds since 1970-01-01 UTC
  std::string QuarantinedAtStr;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(QuarantineItem, Id, OriginalPath, HeldPath, FileSize,
                                   QuarantinedAt, QuarantinedAtStr)

struct QuarantineListing {
  std::vector<QuarantineItem> Items;  // newest first
  int64_t Count = 0;
  int64_t TotalSize = 0;
  std::string Error;  // non-empty when the index cannot be read
  // Entries dropped by this look because their held file was gone, said once.
  std::vector<std::string> Notices;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(QuarantineListing, Items, Count, TotalSize, Error, Notices)

struct QuarantineResult {
  // outcomeName: "done", "problems", "stopped", "busy" or "failed".
  std::string Kind = "done";
  std::string Message;  // the summary followed by the problems
  std::string Summary;
  std::vector<std::string> Problems;
  std::vector<ProblemRecord> ProblemRecords;  // the problems as records
  std::vector<int64_t> Done;  // the ids handled
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(QuarantineResult, Kind, Message, Summary, Problems,
                                   ProblemRecords, Done)

// A result that did nothing, of kind, with text as its summary and message.
QuarantineResult quarantineResultOf(Outcome kind, std::string text);

// The scan root of an index: the folder that holds the database file.
std::string quarantineRootOf(const std::string& dbPath);
// The quarantine folder of an index: Dorvane-Quarantine in its scan root.
std::string quarantineFolderOf(const std::string& dbPath);

// Called at each step of one move ("recorded", "renamed", "settled"), so a
// test can kill the process exactly there.
using QuarantineStepHook = std::function<void(std::string_view step, const std::string& path)>;

struct QuarantineMoveOutcome {
  std::vector<std::string> moved;  // the paths moved away, in plan order
  Problems problems;
  int64_t bytes = 0;
  // Items the checks at the moment of the move kept, and of them those
  // approved as integrity-only.
  int64_t refused = 0;
  int64_t refusedIntegrityOnly = 0;
};

// Moves each planned file into the quarantine of dbPath (which must exist),
// with its record, and removes its files row. Every path is resolved from the
// scan root without following links; a quarantine folder that is a link, the
// index and its companions are refused.
QuarantineMoveOutcome quarantineFilesAndRecords(const std::vector<PlannedDelete>& plan,
                                                const std::string& dbPath, FileSystem& fs,
                                                int64_t now, const QuarantineStepHook& hook = {});

// "3 files moved to quarantine (12.0 MB)." and the verification's counts;
// Message adds the problems.
DeleteResult newQuarantineDeleteResult(QuarantineMoveOutcome moved, DeleteTally tally,
                                       Problems problems);

// Settles the records of moves that were begun and not confirmed, and drops
// held records whose held file is gone, adding a line for each to dropped.
// A record that points outside the root of dbPath or its quarantine is left
// as it is.
Status reconcileQuarantine(Db& db, FileSystem& fs, const std::string& dbPath,
                           std::vector<std::string>* dropped = nullptr);

// What the quarantine of dbPath holds, newest first (settled first); layout is
// the strftime layout of QuarantinedAtStr.
QuarantineListing listQuarantine(const std::string& dbPath, const std::string& layout,
                                 FileSystem& fs);

// A job over held files: stopped between two entries, and told how many of
// them it has handled.
struct FileJob {
  std::stop_token stop;
  std::function<void(int64_t done, int64_t total)> progress;
};

// Puts held files back where they came from, never over a file that stands
// there now, and gives them their files row again.
QuarantineResult restoreFromQuarantine(const std::vector<int64_t>& ids, const std::string& dbPath,
                                       FileSystem& fs, const FileJob& job = {});

// Deletes held files for good.
QuarantineResult deleteFromQuarantine(const std::vector<int64_t>& ids, const std::string& dbPath,
                                      FileSystem& fs, const FileJob& job = {});

}  // namespace dorvane
