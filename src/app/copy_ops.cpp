// Copy and move of the Compare and Search tabs (CheckFileConflicts, CopyFiles).
#include "app/app.h"
#include "find/copy.h"

namespace dorvane {

std::vector<std::string> App::CheckFileConflicts(const std::vector<std::string>& paths,
                                                 const std::string& destination) {
  return checkFileConflicts(paths, destination, fileSystem());
}

CopyFilesResult App::CopyFiles(const std::vector<std::string>& paths,
                               const std::string& destination, const std::string& action,
                               bool move) {
  const auto changing = lockFileChanges();
  const auto snapshot = conf();
  return copyFiles(paths, destination, action, move, ShouldVerifyBeforeDelete(snapshot.get()),
                   fileSystem());
}

}  // namespace dorvane
