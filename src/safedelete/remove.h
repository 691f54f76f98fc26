// Carrying out a delete plan and reporting it. Every delete operation decides
// file by file what may go, collects the approved paths in a plan, and ends
// here: removeFilesAndRecords removes each file and then its index row (one
// transaction for all rows), newDeleteResult builds the answer for the page.
//
// Thread safety: everything runs on the calling operation's thread; the
// database connection lives for one call.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "bridge/window_context.h"
#include "index/files.h"
#include "platform/fs.h"

namespace dorvane {

// One copy replaced by a link to, or a clone of, the file that stays.
struct ReplacedFile {
  std::string Path;
  std::string Keeper;
  // Bytes no longer stored twice: a link frees the copy's blocks (when it
  // had no other name); a clone frees what the system shared.
  int64_t FreedBytes = 0;
  // Clone only: bytes the system found different and left as they were.
  int64_t RefusedBytes = 0;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ReplacedFile, Path, Keeper, FreedBytes, RefusedBytes)

struct DeleteResult {
  // outcomeName: "done", "problems", "refused", "stopped", "busy" or "failed".
  std::string Kind = "done";
  std::string Message;  // the summary followed by the problems
  std::string Summary;
  std::vector<std::string> Problems;          // the problems as a person reads them
  std::vector<ProblemRecord> ProblemRecords;  // the same, as records
  // Exactly the paths removed from disk, in plan order and plan spelling: the
  // page drops these rows and no others. A replacement lists the paths it
  // replaced: they no longer hold a copy of their own.
  std::vector<std::string> Deleted;
  // A replacement by links or clones: what each replaced path freed.
  std::vector<ReplacedFile> Replaced;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DeleteResult, Kind, Message, Summary, Problems, ProblemRecords,
                                   Deleted, Replaced)

// A result that did nothing, of kind, with text as its summary and message.
DeleteResult deleteResultOf(Outcome kind, std::string text);

// One approved removal and what it relies on. The decision is taken before
// anything is removed; the removal checks again, at its own moment, that the
// file is still the one decided on and that the copy it relies on is still
// there, so that nothing done in between can make it remove a last copy.
struct PlannedDelete {
  PlannedDelete() = default;
  PlannedDelete(std::string p) : path(std::move(p)) {}  // NOLINT: {path} reads as a plan item

  std::string path;
  // The copy that remains in its place (empty: the removal relies on none). It
  // must still be a file of keeperSize bytes (and keeperId, where known) that
  // is not a link when path is removed.
  std::string keeper;
  int64_t keeperSize = -1;
  std::optional<FileId> keeperId;
  // Verification off: the file must still have the size and modification time
  // its index row records (a look at its information, not a read).
  bool checkRecorded = false;
  // Verification on: approved without a copy to compare with.
  bool integrityOnly = false;
};

// The counts a delete's answer reports, kept together from the decisions to
// the answer.
struct DeleteTally {
  int64_t verified = 0;       // approved as proven identical to the copy they rely on
  int64_t integrityOnly = 0;  // approved without a copy to compare with
  int64_t skipped = 0;        // refused, by the decisions or when it came to acting
  bool verifyOn = false;      // the verification setting the decisions were taken with

  // item, counted as approved, was refused after all.
  void refused(const PlannedDelete& item) {
    ++skipped;
    if (item.integrityOnly) {
      --integrityOnly;
    } else if (verifyOn) {
      --verified;
    }
  }
  // count approved items were refused after all, integrityOnly of them
  // approved without a copy to compare with.
  void refused(int64_t count, int64_t integrityOnlyCount) {
    skipped += count;
    integrityOnly -= integrityOnlyCount;
    if (verifyOn) verified -= count - integrityOnlyCount;
  }
};

struct RemovalOutcome {
  std::vector<std::string> deleted;
  Problems problems;
  // Items the checks at the moment of removal kept, and of them those approved
  // as integrity-only.
  int64_t refused = 0;
  int64_t refusedIntegrityOnly = 0;
};

// What the index records of a path's file (size and time), when it has a row.
using RecordedLookup = std::function<std::optional<RecordedStamp>(const std::string& path)>;

// Why item may not be removed (or moved away, or replaced) now, or nothing:
// the copy it relies on must still be the file decided on, not the same file
// as item, and, where asked, item must still match its row (recorded may be
// empty: no index). done is the word of what did not happen: "deleted",
// "moved", "replaced".
std::optional<Problem> refusalAtRemoval(const PlannedDelete& item, FileSystem& fs,
                                        const RecordedLookup& recorded,
                                        std::string_view done = "deleted");

// The scan root of an index: the folder that holds the database file.
std::string rootOfIndex(const std::string& dbPath);

// Why path may never be deleted or moved by path, or empty: it is the index
// dbPath or one of its companions (-wal, -shm, -journal), by name or as the
// same file, or it is the quarantine folder of that index or lies in it.
std::string protectedPathRefusal(const std::string& path, const std::string& dbPath,
                                 FileSystem& fs);

// Removes each planned file, and only once it is gone its row in dbPath (empty:
// no database). When root is given, a file outside it is refused. A database
// problem never stops the removal of files; the rows then stay and a later
// scan's cleanup removes them.
RemovalOutcome removeFilesAndRecords(const std::vector<PlannedDelete>& plan,
                                     const std::string& dbPath, FileSystem& fs = realFileSystem(),
                                     const std::string& root = {});

// "Deleted 3 files (full-hash verified: 3, skipped: 0)", then " | " and the
// problems joined with "; " when there are any.
std::string formatDeleteMessage(int64_t deleted, int64_t verified, int64_t integrityOnly,
                                int64_t skipped, bool verifyOn, const Problems& problems);

// "<summary> | <problem>; <problem>", the summary alone without problems.
std::string messageWithProblems(std::string summary, const Problems& problems);

// Keeps the first kMaxListedProblems problems and counts the rest in one more.
void capProblems(Problems& problems);

// A delete answer lists at most this many problems, then one line counting
// the rest: a request of millions of bad items must not become an answer of
// hundreds of megabytes.
inline constexpr size_t kMaxListedProblems = 1000;

// Problems beyond kMaxListedProblems become "N more problems not listed".
// Its kind: stopped when a problem says so, else done with or without problems.
DeleteResult newDeleteResult(std::vector<std::string> deleted, int64_t verified,
                             int64_t integrityOnly, int64_t skipped, bool verifyOn,
                             Problems problems);

inline DeleteResult newDeleteResult(std::vector<std::string> deleted, const DeleteTally& tally,
                                    Problems problems) {
  return newDeleteResult(std::move(deleted), tally.verified, tally.integrityOnly, tally.skipped,
                         tally.verifyOn, std::move(problems));
}

// The answer to a delete by numbers whose paths (sent so that a replaced list
// deletes nothing unchosen) do not pair with the numbers: nothing is deleted.
// Null when paths is empty (an older caller) or pairs with numbers.
std::optional<DeleteResult> unpairedPathsRefusal(size_t numbers, size_t paths, bool verifyOn);

// Sends "verify-progress" (done, total); nothing without a window context or
// when total is 0 or less.
void emitVerifyProgress(WindowContext* ctx, int64_t done, int64_t total);

}  // namespace dorvane
