/*
 * Tracks the files one delete call selected, by folded path key and by file identity, and uses
 * that set to tell whether a kept copy still stands on disk as recorded. relyingOn then takes a
 * snapshot of the chosen keeper's size and identity for the check at removal.
 */
#include "safedelete/remaining.h"

#include "safedelete/verify.h"

namespace dorvane {

void SelectedFiles::add(const std::string& path, FileSystem& fs) {
  // try_emplace keeps the first path given for a key, so a duplicate add leaves the earlier
  // spelling.
  byKey_.try_emplace(selectionKey(path), path);
  // A failed lookup, or one without identity, leaves only the key entry, so the file is then
  // matched by path alone.
  if (auto info = fs.info(path); info && info->id) byId_.try_emplace(*info->id, path);
}

const std::string* SelectedFiles::find(const std::string& path,
                                       const std::optional<FileId>& id) const {
  if (const auto it = byKey_.find(selectionKey(path)); it != byKey_.end()) return &it->second;
  if (id) {
    if (const auto it = byId_.find(*id); it != byId_.end()) return &it->second;
  }
  return nullptr;
}

std::string statError(const std::string& path, const std::string& error) {
  return "stat " + path + ": " + error;
}

bool presentAsRecorded(const std::string& path, int64_t recordedSize, FileSystem& fs,
                       const SelectedFiles& selected) {
  auto info = fs.info(path);
  if (!info || info->isDirectory || info->isSymlink) return false;
  if (recordedSize > 0 && info->size != recordedSize) return false;
  return selected.find(path, info->id) == nullptr;
}

const DBDupeFile* firstKeeperPresent(const std::vector<DBDupeFile>& kept, FileSystem& fs,
                                     const SelectedFiles& selected) {
  for (const DBDupeFile& file : kept) {
    if (presentAsRecorded(file.FilePath, file.FileSize, fs, selected)) return &file;
  }
  return nullptr;
}

PlannedDelete relyingOn(const std::string& path, const std::string& keeper, FileSystem& fs) {
  PlannedDelete item{path};
  item.keeper = keeper;
  if (auto info = fs.info(keeper)) {
    item.keeperSize = info->size;
    item.keeperId = info->id;
  }
  return item;
}

}  // namespace dorvane
