// Duplicate groups inside one index: rows of equal size and equal partial hash.
// Rows of sizes that occur more than once and without a stored hash are
// hashed once and their hashes written back (by rowid, in table order). Only
// then are rows with names and paths read: those whose hash another row holds
// too, found through the hash index, so an archive with few duplicates costs
// few rows however large it is. Groups are the runs of equal size and hash,
// ordered by the space that deleting all but one copy would free. Every file of the result carries a number (FileIndex)
// by which the delete operation names it. App::StartDBCompare
// (app/dbcompare_ops.cpp) runs it as a long operation.
//
// Thread safety: FindDBDuplicates runs on the calling thread with its own
// database connection; progress is called from the hash workers and from the
// calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "config/config.h"
#include "base/throttle.h"
#include "base/result.h"
#include "base/json_writer.h"
#include "platform/fs.h"

namespace dorvane {

struct DBDupeFile {
  int64_t FileIndex = 0;  // numbers every file of the result from 0, without gaps
  std::string FileName;
  std::string FilePath;
  int64_t FileSize = 0;
  int64_t FileCreated = 0;     // seconds since 1970-01-01 UTC, 0 when not recorded
  std::string FileCreatedStr;  // local time in the configured layout, or empty
  // The other names of this file (same device and inode) in its group, which
  // the entry stands for; filled by the confirmation (find/confirm.h).
  std::vector<std::string> HardLinks;
  // Lies in a reference folder: never selected by a rule, never disposed of.
  // Set by the application from the configuration in force.
  bool Reference = false;
};

DORVANE_JSON_TYPE(DBDupeFile, FileIndex, FileName, FilePath, FileSize, FileCreated, FileCreatedStr,
                  HardLinks, Reference)

struct DBDupeGroup {
  int64_t GroupIndex = 0;
  std::string Hash;  // first 8 characters of the group's hash
  int64_t FileSize = 0;
  std::vector<DBDupeFile> Files;  // ascending path, byte by byte
  // Every file was read whole and shares one content hash (find/confirm.h).
  bool Confirmed = false;
};

DORVANE_JSON_TYPE(DBDupeGroup, GroupIndex, Hash, FileSize, Files, Confirmed)

struct DBDupeResult {
  // outcomeName (base/outcome.h): "done", "refused", "stopped", "busy" or "failed".
  std::string Kind = "done";
  std::string Message;
  std::vector<DBDupeGroup> Groups;
  double FilesPerSecond = 0;
};

DORVANE_JSON_TYPE(DBDupeResult, Kind, Message, Groups, FilesPerSecond)

struct DBDupeStats {
  int64_t FilesScanned = 0;  // rows read: all rows whose size occurs more than once
  std::chrono::nanoseconds Duration{0};

  // 0 when the duration is 0.
  double FilesPerSecond() const {
    const double seconds = std::chrono::duration<double>(Duration).count();
    return seconds > 0 ? static_cast<double>(FilesScanned) / seconds : 0;
  }
};

// Where the time of one search went (for the benchmarks).
struct DBDupePhases {
  std::chrono::nanoseconds query{0};  // reading the rows of shared sizes
  std::chrono::nanoseconds head{0};    // reading the heads of rows without one
  std::chrono::nanoseconds decide{0};  // finding the rows whose size and head collide
  std::chrono::nanoseconds hash{0};    // reading their first chunk
  std::chrono::nanoseconds store{0};  // writing computed hashes back
  std::chrono::nanoseconds group{0};
  std::chrono::nanoseconds order{0};  // ordering groups and building the result
  int64_t headed = 0;                 // rows whose head was read
  int64_t hashed = 0;                 // rows whose first chunk was read
  int64_t bytesRead = 0;              // by both, counted from the recorded sizes
};

struct DBDupeOutcome {
  std::vector<DBDupeGroup> groups;
  int64_t rowsRead = 0;
  // Rows without a stored hash whose file no longer has the recorded size or
  // modification time: left out of the groups until a rescan.
  int64_t changedSinceScan = 0;
  std::chrono::nanoseconds elapsed{0};
  DBDupePhases phases;
  Status status;  // kCancelled after a stop
};

// Finds the duplicate groups of the index at dbPath. progress (may be empty)
// gets the throttled count over (rows to hash + distinct sizes) and the final
// (total, total).
DBDupeOutcome FindDBDuplicates(std::stop_token stop, const Config& config,
                               const std::string& dbPath, const ProgressReport& progress,
                               FileSystem& fs = realFileSystem());

}  // namespace dorvane
