// One folder's sub-folders and matching files, by name only: what the page's
// own chooser shows where there is no desktop to show a chooser (browser mode
// on a headless machine). It reaches exactly what a desktop chooser reaches:
// any folder the user may read, hidden names included (the page decides
// whether to show them). Safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"

namespace dorvane::platform {

struct FolderListing {
  std::string Path;    // the listed folder, cleaned and absolute
  std::string Parent;  // the folder above it; empty at the root
  std::vector<std::string> Folders;  // names of entries that are folders (links followed)
  std::vector<std::string> Files;    // names of files that match the patterns
  std::string Selected;  // a file's name when the path given was that file
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FolderListing, Path, Parent, Folders, Files, Selected)

// Lists path. patterns is a filter text such as "*.yaml;*.yml" (matched
// without regard to letter case); empty lists no files. "~" and "~/..." start
// at home. A path to an existing file lists its folder with that file as
// Selected (and among Files, matching or not) when patterns is not empty. Errors: a path that is not absolute,
// does not exist, is no folder, or cannot be read.
Result<FolderListing> listFolder(const std::string& path, const std::string& patterns,
                                 const std::string& home);

// True when name matches one of the ";"-separated glob patterns.
bool matchesPatterns(const std::string& name, const std::string& patterns);

}  // namespace dorvane::platform
