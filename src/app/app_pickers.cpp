// Where the desktop cannot show a chooser, the page draws its own from one
// folder listing at a time, starting at the scan root.
#include "app/app.h"
#include "platform/folder_list.h"
#include "platform/platform.h"

namespace dorvane {

bool App::HasDesktopPickers() {
  WindowContext* c = context();
  return c != nullptr && c->hasDesktopPickers();
}

Result<platform::FolderListing> App::ListFolder(const std::string& path,
                                                const std::string& patterns) {
  const std::string home = platform::homeDirectory();
  if (!path.empty()) return platform::listFolder(path, patterns, home);
  // No path yet: the scan root, else home, else the root of the file system.
  std::string start;
  if (auto cfg = conf()) start = cfg->ScanRoot;
  for (const std::string& candidate : {start, home}) {
    if (candidate.empty()) continue;
    if (auto listing = platform::listFolder(candidate, patterns, home)) return listing;
  }
  return platform::listFolder("/", patterns, home);
}

}  // namespace dorvane
