// Confirmation of duplicate groups by their whole content. The duplicate
// search groups files by size and the hash of their first chunk; files that
// share both and differ later (a re-muxed video, edited tags) are not copies.
// ConfirmGroups reads whole every file of the groups that is larger than the
// hash chunk (a smaller file is already covered whole by the partial hash),
// unless the index holds its whole-content hash for its current size, modification time
// and identity; splits each group by content; drops files that belong to no
// group; and collapses the names of one file (hard links) into one entry.
//
// Reading runs on several threads, each reading whole files with large
// sequential reads, so that the disk, not the hashing, sets the pace.
//
// Thread safety: ConfirmGroups runs on the calling thread with its own
// database connection; progress is called from the reading threads.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"
#include "find/dbcompare.h"
#include "platform/fs.h"

namespace dorvane {

// (doneBytes, totalBytes, doneFiles, totalFiles) of the files that are read.
using ConfirmProgress =
    std::function<void(int64_t doneBytes, int64_t totalBytes, int64_t doneFiles,
                       int64_t totalFiles)>;

// Each reading thread reads through one buffer of this size.
inline constexpr size_t kConfirmReadBuffer = 4u << 20;

struct ConfirmStats {
  int64_t groupsIn = 0;
  int64_t groupsOut = 0;
  // Groups that came out of a group handed in beside its first one: the
  // group held files of more than one content, two or more of each.
  int64_t groupsSplitOff = 0;
  // Files left out because no other file of their group has their content.
  int64_t filesDiffering = 0;
  int64_t groupsConfirmed = 0;  // groups of the answer marked confirmed
  int64_t filesRead = 0;        // files read whole in this run
  int64_t bytesRead = 0;
  int64_t filesReused = 0;  // whole-content hashes taken from the index
  // Files left out: changed or gone since the search, or unreadable.
  int64_t filesChanged = 0;
  int64_t filesUnreadable = 0;
  bool stopped = false;
};

struct ConfirmOutcome {
  // Ordered like the duplicate search (largest reclaimable space first),
  // numbered anew from 0 (GroupIndex and FileIndex). After a stop, the groups
  // not yet done are handed back as they came, unconfirmed.
  std::vector<DBDupeGroup> groups;
  ConfirmStats stats;
  Status status;  // an error only when the index cannot be used
};

ConfirmOutcome ConfirmGroups(std::stop_token stop, const Config& config, const std::string& dbPath,
                             const std::vector<DBDupeGroup>& groups,
                             const ConfirmProgress& progress,
                             FileSystem& fs = realFileSystem());

// What the index already knows of the groups of a duplicate search, without
// reading any file: a group whose every file has a stored whole-content hash
// that is current (size, time and identity, looked up on the file system)
// comes back confirmed, or split, as ConfirmGroups would answer it. A group
// no larger than the hash chunk comes back confirmed as it came: the partial
// hash that formed it covered the whole content. Every other group comes
// back as it came, unconfirmed. Looks up on the file system only the files
// of groups whose every name has a stored hash.
ConfirmOutcome ConfirmFromStored(std::stop_token stop, const Config& config,
                                 const std::string& dbPath, const std::vector<DBDupeGroup>& groups,
                                 FileSystem& fs = realFileSystem());

}  // namespace dorvane
