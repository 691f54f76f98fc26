// Carrying out a delete plan and reporting it. Every delete operation decides
// file by file what may go, collects the approved paths in a plan, and ends
// here: removeFilesAndRecords removes each file and then its index row (one
// transaction for all rows), newDeleteResult builds the answer for the page.
//
// Thread safety: everything runs on the calling operation's thread; the
// database connection lives for one call.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/window_context.h"
#include "platform/fs.h"

namespace dorvane {

struct DeleteResult {
  std::string Message;  // the summary followed by the problems
  std::string Summary;
  std::vector<std::string> Problems;
  // Exactly the paths removed from disk, in plan order and plan spelling: the
  // page drops these rows and no others.
  std::vector<std::string> Deleted;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DeleteResult, Message, Summary, Problems, Deleted)

struct plannedDelete {
  std::string path;
};

struct RemovalOutcome {
  std::vector<std::string> deleted;
  std::vector<std::string> problems;
};

// Removes each planned file, and only once it is gone its row in dbPath (empty:
// no database). A database problem never stops the removal of files; the rows
// then stay and a later scan's cleanup removes them.
RemovalOutcome removeFilesAndRecords(const std::vector<plannedDelete>& plan,
                                     const std::string& dbPath,
                                     FileSystem& fs = realFileSystem());

// "Deleted 3 files (full-hash verified: 3, skipped: 0)", then " | " and the
// problems joined with "; " when there are any.
std::string formatDeleteMessage(int64_t deleted, int64_t verified, int64_t integrityOnly,
                                int64_t skipped, bool verifyOn,
                                const std::vector<std::string>& problems);

// A delete answer lists at most this many problems, then one line counting
// the rest: a request of millions of bad items must not become an answer of
// hundreds of megabytes.
inline constexpr size_t kMaxListedProblems = 1000;

// Problems beyond kMaxListedProblems become "N more problems not listed".
DeleteResult newDeleteResult(std::vector<std::string> deleted, int64_t verified,
                             int64_t integrityOnly, int64_t skipped, bool verifyOn,
                             std::vector<std::string> problems);

// Sends "verify-progress" (done, total); nothing without a window context or
// when total is 0 or less.
void emitVerifyProgress(WindowContext* ctx, int64_t done, int64_t total);

}  // namespace dorvane
