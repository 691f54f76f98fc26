// The parallel directory walk: lists every file below a root, reading several
// folders at once because on a network share each listing costs a round trip.
// Workers share one last-in-first-out stack of pending folders and an
// outstanding count (folders on the stack or being read) that tells them when
// the walk is over. Folders that cannot be listed are collected, logged and
// skipped; excluded folder names are not entered; links are never followed.
//
// Thread safety: parallelWalk may run on any thread; it calls the visitor from
// its worker threads, several at once, without holding any of its own locks.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace dorvane {

inline constexpr int kDefaultWalkWorkers = 8;
inline constexpr std::string_view kCancelled = "cancelled";

// The error of work that ended because it was asked to stop: kCancelled with
// the Stopped code, so callers decide by the code.
inline Error Stopped() { return Error(std::string(kCancelled), ErrorCode::Stopped); }

// One listed file, valid during the visitor call. info() asks the file system
// relative to the open folder and may fail (a file that vanished, for instance).
class WalkEntry {
 public:
  WalkEntry(Directory& dir, const DirEntry& entry) : dir_(dir), entry_(entry) {}
  const std::string& name() const { return entry_.name; }
  EntryType type() const { return entry_.type; }
  Result<FileInfo> info() const { return dir_.info(entry_); }

 private:
  Directory& dir_;
  const DirEntry& entry_;
};

using WalkVisitor = std::function<void(const std::string& path, const WalkEntry& entry)>;

struct WalkResult {
  // Folders whose listing failed, in ascending byte order.
  std::vector<std::string> FailedDirs;
  // The root's listing error, or kCancelled when stop was requested.
  Status status;
};

// Visits every entry below root that is not a folder. workers <= 0 means 8.
// excluded holds lower-case folder names that are not entered at any depth
// (an entry with '*' matches as folderNameExcluded does)
// (the root itself is always read).
WalkResult parallelWalk(std::stop_token stop, const std::string& root, int workers,
                        const std::unordered_set<std::string>& excluded,
                        const WalkVisitor& visitor, FileSystem& fs = realFileSystem());

}  // namespace dorvane
