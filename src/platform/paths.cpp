#include "platform/paths.h"

namespace dorvane::paths {

std::string withTrailingSeparator(std::string_view folder, Style style) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back(separator(style));
  return out;
}

std::string join(std::string_view dir, std::string_view name, Style style) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  while (!name.empty() && isSeparator(style, name.front())) name.remove_prefix(1);
  if (!isSeparator(style, out.back())) out.push_back(separator(style));
  out.append(name);
  return out;
}

std::string siblingWithExtension(std::string_view executable, std::string_view newExtension,
                                 Style style) {
  size_t nameStart = 0;
  for (size_t i = executable.size(); i > 0; --i) {
    if (isSeparator(style, executable[i - 1])) {
      nameStart = i;
      break;
    }
  }
  const size_t dot = executable.rfind('.');
  const size_t stemEnd = (dot == std::string_view::npos || dot < nameStart) ? executable.size() : dot;
  return std::string(executable.substr(0, stemEnd)) + std::string(newExtension);
}

}  // namespace dorvane::paths
