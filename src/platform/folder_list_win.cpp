// The page's own chooser on Windows: absolute paths are "C:\..." or
// "\\server\share\...", letter case is ignored in patterns, and reparse points
// are followed for their type, as Explorer's dialogs do.
#include "platform/wide_win.h"

#include <algorithm>
#include <cwctype>

#include "platform/folder_list.h"
#include "platform/paths.h"

namespace dorvane::platform {
namespace {

constexpr auto kStyle = paths::Style::Windows;

std::string expandHome(const std::string& path, const std::string& home) {
  if (path == "~") return home;
  // Both separators are taken after "~"; the rest keeps its separator, so "~\x" becomes home plus
  // "\x".
  if (path.starts_with("~/") || path.starts_with("~\\")) return home + path.substr(1);
  return path;
}

bool isAbsolute(const std::string& p) {
  // A drive letter with a colon and a separator ("C:\", "C:/"), or two leading separators for a
  // share; "C:" alone and "C:foo" are refused.
  return (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
          paths::isSeparator(kStyle, p[2])) ||
         (p.size() >= 2 && paths::isSeparator(kStyle, p[0]) && paths::isSeparator(kStyle, p[1]));
}

// The root of a drive ("C:\") or share ("\\server\share") has no parent.
std::string parentOf(const std::string& cleaned) {
  const size_t slash = cleaned.rfind('\\');
  // No backslash means there is nothing above.
  if (slash == std::string::npos) return "";
  // "C:\" is a drive root.
  if (cleaned.size() == 3 && cleaned[1] == ':') return "";
  // A share root has three backslashes, as in "\\server\share"; one more level, such as
  // "\\server\share\x", has a parent.
  if (cleaned.starts_with("\\\\") && std::count(cleaned.begin(), cleaned.end(), '\\') <= 3) return "";
  std::string parent = cleaned.substr(0, slash);
  // "C:\Media" cuts to "C:", which takes its backslash back to name the drive root.
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';
  return parent;
}

// "*" and "?" globbing without regard to letter case.
bool globMatch(std::wstring_view pattern, std::wstring_view name) {
  // star is the pattern position of the last '*', and mark is the name position it has taken up
  // to; on a mismatch the '*' takes one more character and matching resumes after it. For "*.yml"
  // and "a.yml", 'a' fails against '.', so the '*' takes 'a' and ".yml" matches the rest.
  size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || std::towlower(pattern[p]) == std::towlower(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Trailing '*'s have been skipped, so "a*" matches "a".
  return p == pattern.size();
}

}  // namespace

bool matchesPatterns(const std::string& name, const std::string& patterns) {
  // The name is widened once for all patterns; each pattern is widened as it is tried.
  const std::wstring wname = win::widen(name);
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = patterns.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    if (!pattern.empty() && globMatch(win::widen(pattern), wname)) return true;
    start = end + 1;
  }
  return false;
}

Result<FolderListing> listFolder(const std::string& path, const std::string& patterns,
                                 const std::string& home) {
  const std::string given = expandHome(path, home);
  if (given.find('\0') != std::string::npos) return Err("Not a valid path: " + path);
  if (!isAbsolute(given)) return Err("Enter a full path such as C:\\Media: " + path);
  std::string folder = paths::clean(given, kStyle);

  FolderListing out;
  const DWORD attributes = ::GetFileAttributesW(win::longPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return Err("Folder not found: " + folder);
    return Err("Cannot open " + folder + ": " + win::errorText(err));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::string parent = parentOf(folder);
    // Any non-folder counts as a file here; a non-folder at a drive or share root has no parent to
    // list, so it is refused.
    if (patterns.empty() || parent.empty()) return Err("Not a folder: " + folder);
    out.Selected = folder.substr(folder.rfind('\\') + 1);
    folder = parent;
  }

  WIN32_FIND_DATAW data;
  // "\*" after the long form lists every entry; FindExInfoBasic leaves out short names, and
  // FIND_FIRST_EX_LARGE_FETCH asks for bigger batches.
  const std::wstring pattern = win::longPath(folder) + L"\\*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // ERROR_FILE_NOT_FOUND means an empty listing, not a failure.
    if (err != ERROR_FILE_NOT_FOUND) return Err("Cannot read folder " + folder + ": " + win::errorText(err));
  } else {
    do {
      const std::wstring_view wname(data.cFileName);
      // A continue in a do-while goes to the condition, so FindNextFileW still advances.
      if (wname == L"." || wname == L"..") continue;
      const std::string name = win::narrow(wname);
      // The directory attribute from the find data alone decides between folder and file.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out.Folders.push_back(name);
      } else if (!patterns.empty() && matchesPatterns(name, patterns)) {
        out.Files.push_back(name);
      }
    } while (::FindNextFileW(find, &data));
    // Read before FindClose, which may set the last error again; only ERROR_NO_MORE_FILES ends the
    // loop without an error.
    const DWORD err = ::GetLastError();
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES) return Err("Cannot read folder " + folder + ": " + win::errorText(err));
  }
  // A selected file that the patterns would hide is still offered, at the end of Files.
  if (!out.Selected.empty() && std::find(out.Files.begin(), out.Files.end(), out.Selected) == out.Files.end()) {
    out.Files.push_back(out.Selected);
  }
  out.Path = folder;
  out.Parent = parentOf(folder);
  return out;
}

}  // namespace dorvane::platform
