#include "platform/paths.h"

#include <vector>

#include "base/unicode.h"

namespace dorvane::paths {

std::string withTrailingSeparator(std::string_view folder, Style style) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back(separator(style));
  return out;
}

std::string folderForm(std::string_view folder, Style style) {
  if (folder.empty()) return {};
  return withTrailingSeparator(clean(folder, style), style);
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

namespace {

// The length of the Windows volume at the start of path: "C:" or
// "\\server\share" (either separator); 0 when there is none.
size_t volumeLength(std::string_view path, Style style) {
  if (style != Style::Windows) return 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  if (path.size() >= 3 && isSeparator(style, path[0]) && isSeparator(style, path[1]) &&
      !isSeparator(style, path[2]) && path[2] != '.') {
    // \\server\share: the server name, one separator, the share name.
    size_t i = 2;
    while (i < path.size() && !isSeparator(style, path[i])) ++i;
    if (i >= path.size()) return 0;
    size_t j = ++i;
    while (j < path.size() && !isSeparator(style, path[j])) ++j;
    if (j == i) return 0;
    return j;
  }
  return 0;
}

struct Parts {
  std::string volume;                   // with the style's separators
  bool absolute = false;                // the rest began with a separator
  std::vector<std::string_view> names;  // cleaned elements
};

Parts split(std::string_view path, Style style) {
  Parts parts;
  const size_t vol = volumeLength(path, style);
  parts.volume = std::string(path.substr(0, vol));
  for (char& c : parts.volume) {
    if (isSeparator(style, c)) c = separator(style);
  }
  std::string_view rest = path.substr(vol);
  // A network share is always rooted.
  parts.absolute = (!rest.empty() && isSeparator(style, rest.front())) ||
                   (vol > 2 && style == Style::Windows);
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(style, rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !isSeparator(style, rest[j])) ++j;
    const std::string_view name = rest.substr(i, j - i);
    i = j;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts.names.empty() && parts.names.back() != "..") {
        parts.names.pop_back();
      } else if (!parts.absolute) {
        parts.names.push_back(name);  // a relative path may climb; a root may not
      }
      continue;
    }
    parts.names.push_back(name);
  }
  return parts;
}

bool sameName(std::string_view a, std::string_view b, Style style) {
  return style == Style::Windows ? equalFoldUtf8(a, b) : a == b;
}

}  // namespace

std::string clean(std::string_view path, Style style) {
  const Parts parts = split(path, style);
  std::string out = parts.volume;
  if (parts.absolute) out.push_back(separator(style));
  // A relative Windows path whose first name reads as a drive ("a:x") keeps
  // its ".\", or cleaning it again would turn the name into a volume.
  if (out.empty() && !parts.names.empty() &&
      volumeLength(parts.names.front(), style) == 2) {
    out = std::string(".") + separator(style);
  }
  for (size_t i = 0; i < parts.names.size(); ++i) {
    if (i > 0) out.push_back(separator(style));
    out.append(parts.names[i]);
  }
  if (out.empty()) out = ".";
  return out;
}

bool sameFilePath(std::string_view a, std::string_view b, Style style) {
  if (a.empty() || b.empty()) return false;
  return sameName(clean(a, style), clean(b, style), style);
}

bool within(std::string_view path, std::string_view folder, Style style) {
  const Parts p = split(path, style);
  const Parts f = split(folder, style);
  if (!sameName(p.volume, f.volume, style)) return false;
  if (p.absolute != f.absolute) return false;
  if (f.names.size() > p.names.size()) return false;
  for (size_t i = 0; i < f.names.size(); ++i) {
    if (!sameName(p.names[i], f.names[i], style)) return false;
  }
  // A relative remainder that climbs out ("..\x" from ".") is outside.
  return f.names.size() == p.names.size() || p.names[f.names.size()] != "..";
}

namespace {

// The length of path without its trailing separators, never cutting into the
// volume or the root's own separator.
size_t trimmedLength(std::string_view path, size_t vol, Style style) {
  size_t end = path.size();
  while (end > vol + 1 && isSeparator(style, path[end - 1])) --end;
  return end;
}

}  // namespace

std::string parent(std::string_view path, Style style) {
  const size_t vol = volumeLength(path, style);
  const size_t end = trimmedLength(path, vol, style);
  size_t slash = end;
  while (slash > vol && !isSeparator(style, path[slash - 1])) --slash;
  if (slash == vol) {
    // No separator after the volume: "name", "C:name" or a share's root.
    if (vol == 0) return ".";
    return std::string(path.substr(0, vol > 2 ? end : vol));
  }
  // Separators before the last element; the first one after the volume is the root.
  size_t cut = slash - 1;
  while (cut > vol && isSeparator(style, path[cut - 1])) --cut;
  if (cut == vol) cut = vol + 1;
  return std::string(path.substr(0, cut));
}

std::string_view baseName(std::string_view path, Style style) {
  // A share alone ("\\\\nas\\media") is all volume and names no element.
  const size_t vol = volumeLength(path, style);
  const size_t end = trimmedLength(path, vol, style);
  size_t start = end;
  while (start > vol && !isSeparator(style, path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string_view extension(std::string_view path, Style style) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (isSeparator(style, c)) return {};
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace dorvane::paths
