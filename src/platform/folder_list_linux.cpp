/*
 * Lists one POSIX folder for the page's chooser. listFolder expands a leading "~", requires an
 * absolute path, cleans it and stats it; a regular file given with non-empty patterns is swapped
 * for its folder and remembered as Selected. The folder is then read with readdir. Links and
 * entries of unknown type are resolved with fstatat against the open directory. Folders are kept
 * by name, and regular files are kept when matchesPatterns accepts them through fnmatch, ignoring
 * case. Names come in readdir order, unsorted.
 */
#include "platform/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/paths.h"

namespace dorvane::platform {
namespace {

std::string expandHome(const std::string& path, const std::string& home) {
  // Only "~" and "~/..." expand; "~name" stays as given and then fails the absolute-path check.
  if (path == "~") return home;
  if (path.starts_with("~/")) return home + path.substr(1);
  return path;
}

std::string parentOf(const std::string& cleaned) {
  // Expects a cleaned absolute path: "/a" gives "/", "/a/b" gives "/a", and the root gives empty.
  if (cleaned == "/") return "";
  const size_t slash = cleaned.rfind('/');
  return slash == 0 ? "/" : cleaned.substr(0, slash);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

bool matchesPatterns(const std::string& name, const std::string& patterns) {
  size_t start = 0;
  // The <= lets the piece after a trailing ';' be read; empty pieces and surrounding spaces are
  // dropped, so "*.yaml; *.yml;" tries two patterns.
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = patterns.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

Result<FolderListing> listFolder(const std::string& path, const std::string& patterns,
                                 const std::string& home) {
  const std::string given = expandHome(path, home);
  if (!given.starts_with('/')) return Err("Enter a full path that starts with /: " + path);
  if (given.find('\0') != std::string::npos) return Err("Not a valid path: " + path);
  std::string folder = paths::clean(given, paths::Style::Posix);

  FolderListing out;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Err("Folder not found: " + folder);
    return Err("Cannot open " + folder + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (patterns.empty() || !S_ISREG(st.st_mode)) return Err("Not a folder: " + folder);
    const std::string parent = parentOf(folder);
    // Cuts off the folder and its slash: "/x/a.yaml" with parent "/x" gives "a.yaml", and under
    // "/" only the leading slash goes.
    out.Selected = folder.substr(parent == "/" ? 1 : parent.size() + 1);
    folder = parent;
  }

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return Err("Cannot read folder " + folder + ": " + std::strerror(errno));
  const int fd = ::dirfd(dir.get());
  // Reset before each readdir, since only a null return with errno set marks a failure; a failed
  // fstatat would otherwise leave its errno behind.
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    bool isFile = e->d_type == DT_REG;
    // Links and unknown types are followed, as a desktop chooser does.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat es{};
      // If this fails, as for a broken link, the entry is neither folder nor file and is left out.
      if (::fstatat(fd, e->d_name, &es, 0) == 0) {
        isDir = S_ISDIR(es.st_mode);
        isFile = S_ISREG(es.st_mode);
      }
    }
    if (isDir) {
      out.Folders.push_back(name);
    } else if (isFile && !patterns.empty() && matchesPatterns(name, patterns)) {
      out.Files.push_back(name);
    }
    errno = 0;
  }
  if (errno != 0) return Err("Cannot read folder " + folder + ": " + std::strerror(errno));
  // A typed file is offered even where the filter would hide it, as a
  // desktop chooser takes any typed name.
  if (!out.Selected.empty() && std::find(out.Files.begin(), out.Files.end(), out.Selected) ==
                                   out.Files.end()) {
    out.Files.push_back(out.Selected);
  }
  out.Path = folder;
  out.Parent = parentOf(folder);
  return out;
}

}  // namespace dorvane::platform
