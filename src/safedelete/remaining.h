// What counts as a copy that remains after a delete. The delete operations of
// the duplicate groups and of the compared folder decide for each selected file
// whether a copy of it stays; a copy that the same call also deletes, or the
// same file under another name (a path that differs only in letter case, a hard
// link, a folder mounted or linked twice), never counts as the remaining copy.
//
// Thread safety: a SelectedFiles belongs to one operation and its thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "find/dbcompare.h"
#include "platform/fs.h"
#include "safedelete/remove.h"

namespace dorvane {

// The files that one delete call was asked to delete: by path (cleaned, letter
// case folded) and, where the file could be looked up, by device and inode.
class SelectedFiles {
 public:
  // Remembers path; looks the file up once through fs to learn its identity.
  void add(const std::string& path, FileSystem& fs);
  // The selected path that path (or the file with identity id) names, or null.
  const std::string* find(const std::string& path, const std::optional<FileId>& id) const;

 private:
  struct IdHash {
    size_t operator()(const FileId& id) const {
      return std::hash<uint64_t>()(id.inode) ^ (std::hash<uint64_t>()(id.device) << 1);
    }
  };
  std::unordered_map<std::string, std::string> byKey_;
  std::unordered_map<FileId, std::string, IdHash> byId_;
};

// The text of a failed file-system lookup, naming the path: "stat /a/b: No
// such file or directory".
std::string statError(const std::string& path, const std::string& error);

// True when the file at path is on disk as recorded: the lookup succeeds, it is
// no folder and no link, its size equals recordedSize (any size when recordedSize is 0 or
// less), and it is none of the selected files.
bool presentAsRecorded(const std::string& path, int64_t recordedSize, FileSystem& fs,
                       const SelectedFiles& selected);

// The first of the kept files of a group that is present as recorded, or null.
const DBDupeFile* firstKeeperPresent(const std::vector<DBDupeFile>& kept, FileSystem& fs,
                                     const SelectedFiles& selected);

// A removal of path that relies on the file at keeper remaining; the keeper's
// size and identity are taken now, so the removal can tell if it changed.
PlannedDelete relyingOn(const std::string& path, const std::string& keeper, FileSystem& fs);

}  // namespace dorvane
