// Bringing the index up to date for one folder (ScanFolder) and removing the
// rows of files a scan no longer found (DeleteMissingFiles).
//
// ScanFolder loads the whole index into memory once, walks the folder, skips
// files whose path, size and modification time match their row, optionally
// hashes the new and changed ones, and writes them in transactions of 20,000
// rows with statements of 100 rows each; committed batches stay when a later
// step fails or the scan is stopped.
//
// Thread safety: both functions run on the calling thread and open their own
// database connection; ScanFolder's visitor runs on the walk's threads (an
// unchanged file is counted without a lock, everything else under one lock
// per folder scan), and progress may be called from those threads.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "base/result.h"
#include "index/database.h"
#include "index/files.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "scan/scan_stats.h"

namespace dorvane {

inline constexpr size_t kWriteBatchRows = 20'000;
// A first scan of at least this many files into an empty index builds the
// size and hash indexes after writing the rows.
inline constexpr size_t kDeferIndexesRows = 20'000;
inline constexpr size_t kDeleteChunk = kMaxPathsPerDelete;
inline constexpr int64_t kDeleteCommitRows = 50'000;
inline constexpr int64_t kStaleReadReportEvery = 5'000;

// Phases: "enumerate", "hash", "write".
using ScanProgressFn = std::function<void(std::string_view phase, int64_t done, int64_t total)>;
using SeenSet = std::unordered_set<std::string>;

// A file to write, or an unchanged file whose times are filled in.
struct CandidateFile {
  std::string path;
  std::string name;
  int64_t size = 0;
  int64_t created = 0;  // seconds since 1970, 0 when unknown
  int64_t mtime = 0;
};

struct ScanFolderResult {
  ScanStats stats;  // filled as far as the scan got
  Status status;
  // The failure is the index's (it could not be opened, read or written), not
  // the folder's: the rows committed before it stay, the rest are missing.
  bool indexFailed = false;
};

// Scans folder into the database of config (scan root joined with the
// database name). seen (may be null) gains every path that passed the filters.
ScanFolderResult ScanFolder(std::stop_token stop, const Config& config, const std::string& folder,
                            bool hashNow, SeenSet* seen, const ScanProgressFn& progress,
                            FileSystem& fs = realFileSystem());

// Writes the modification time, and the creation time when known, of the
// listed rows in transactions of 20,000 updates.
Status backfillTimes(std::stop_token stop, Db& db, const std::vector<CandidateFile>& files);

struct DeleteMissingResult {
  int64_t removed = 0;  // rows whose deletion was committed
  Status status;
};

// Removes every row that lies within a completed folder, was not seen, and
// does not lie within a failed folder. progress (may be empty) gets (0, 0)
// every 5,000 rows read, (0, stale) once the stale rows are known and
// (handled, stale) after each delete statement.
DeleteMissingResult DeleteMissingFiles(const std::string& dbPath, const SeenSet& seen,
                                       const std::vector<std::string>& completed,
                                       const std::vector<std::string>& failed,
                                       const std::function<void(int64_t, int64_t)>& progress);

// True when path lies within one of folders (see paths::within).
bool pathWithinAnyRoot(std::string_view path, const std::vector<std::string>& folders,
                       paths::Style style = paths::kNativeStyle);

}  // namespace dorvane
