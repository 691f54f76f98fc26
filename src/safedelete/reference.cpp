/*
 * Keeps the cleaned, non-blank reference folders and answers, for a path, which of them holds it;
 * refusal turns that answer into a Refused problem naming the verb and the folder, so a caller can
 * check a path before acting on it.
 */
#include "safedelete/reference.h"

#include "platform/paths.h"

namespace dorvane {

ReferenceFolders::ReferenceFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (folder.find_first_not_of(" \t") == std::string::npos) continue;
    folders_.push_back(paths::clean(folder));
  }
}

std::string ReferenceFolders::holding(std::string_view path) const {
  if (path.empty()) return {};
  for (const std::string& folder : folders_) {
    // The first matching folder, in the order given, is the one returned.
    if (paths::within(path, folder)) return folder;
  }
  return {};
}

std::optional<Problem> ReferenceFolders::refusal(std::string_view path,
                                                 std::string_view verb) const {
  const std::string folder = holding(path);
  if (folder.empty()) return std::nullopt;
  return Problem::of(
      std::string(path), ErrorCode::Refused,
      "refusing to " + std::string(verb) + " a file in the reference folder " + folder);
}

}  // namespace dorvane
