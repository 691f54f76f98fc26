// Reference folders: the folders whose files this program never deletes,
// moves into the quarantine or replaces by a link or clone, whatever a caller
// asks. Every disposal checks its plan against them where it acts, so a
// second page or a script cannot get past the page's lock marks.
//
// Thread safety: a value; const methods are safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"

namespace dorvane {

class ReferenceFolders {
 public:
  ReferenceFolders() = default;
  // Blank entries are ignored; the others are compared as cleaned paths.
  explicit ReferenceFolders(const std::vector<std::string>& folders);

  bool empty() const { return folders_.empty(); }
  // The reference folder that holds path (or is path), or empty.
  std::string holding(std::string_view path) const;
  bool contains(std::string_view path) const { return !holding(path).empty(); }
  // "/ref/a.mp4: refusing to delete a file in the reference folder /ref", or
  // nothing when path lies in none. verb: "delete", "move to the quarantine",
  // "replace".
  std::optional<Problem> refusal(std::string_view path, std::string_view verb) const;

 private:
  std::vector<std::string> folders_;
};

}  // namespace dorvane
