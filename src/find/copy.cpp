#include "find/copy.h"

#include <fmt/printf.h>

#include "platform/paths.h"
#include "scan/fullhash.h"

namespace dorvane {
namespace {

constexpr auto kStyle = paths::kNativeStyle;

size_t nameStart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (paths::isSeparator(kStyle, path[i - 1])) return i;
  }
  return 0;
}

// The folder of path: "." for a bare name, "/" for a name at the root.
std::string folderOf(std::string_view path) {
  const size_t start = nameStart(path);
  if (start == 0) return ".";
  if (start == 1) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, start - 1));
}

// The last element of a source path, or empty when it names no file ("",
// "/", ".", ".."): joined to the destination those would name a folder.
std::string baseName(std::string_view source) {
  while (!source.empty() && paths::isSeparator(kStyle, source.back())) source.remove_suffix(1);
  std::string name(source.substr(nameStart(source)));
  if (name == "." || name == "..") return {};
  return name;
}

// Whether source and target name one file: textually, or one inode reached
// through a linked or twice-mounted folder. Copying a file onto itself and then
// removing the "source" would lose it.
bool sameFile(const std::string& source, const std::string& target, FileSystem& fs) {
  if (paths::sameFilePath(source, target, kStyle)) return true;
  const auto a = fs.info(source);
  const auto b = fs.info(target);
  return a && b && a->id && b->id && *a->id == *b->id;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

Status copyFile(const std::string& source, const std::string& target, FileSystem& fs) {
  auto in = fs.openRead(source);
  if (!in) return Err("open " + source + ": " + in.error());
  (*in)->adviseSequential();
  const std::string folder = folderOf(target);
  auto temp = fs.createTemp(folder, kCopyTempPrefix);
  if (!temp) return Err("create temporary file in " + folder + ": " + temp.error());
  OutputFile& out = *temp->file;
  const std::string& tmp = temp->path;
  const auto fail = [&](std::string text) -> Status {
    (void)out.close();
    (void)fs.remove(tmp);
    return Err(std::move(text));
  };

  if (auto n = out.copyFrom(**in); !n) return fail("copying to " + tmp + ": " + n.error());
  // Carried over before the flush so that the mode is durable with the data.
  // Only the read, write and execute bits, as a plain copy does: a set-user-ID
  // bit is not handed to a file that another user may have written.
  std::optional<unsigned> mode = (*in)->permissions();
  if (!mode) {
    if (auto info = fs.info(source)) mode = info->permissions;
  }
  if (mode) (void)out.setPermissions(*mode & 0777);
  if (auto st = out.sync(); !st) return fail("flushing " + tmp + ": " + st.error());
  if (auto st = out.close(); !st) return fail("closing " + tmp + ": " + st.error());

  if (auto first = fs.rename(tmp, target); !first) {
    // Where a rename does not replace its target, make room and try once more;
    // a target that cannot be removed and is still there keeps the first error.
    if (auto removed = fs.remove(target); !removed) {
      auto still = fs.exists(target);
      if (!still || *still) return fail("renaming " + tmp + " to " + target + ": " + first.error());
    }
    if (auto second = fs.rename(tmp, target); !second) {
      return fail("renaming " + tmp + " to " + target + ": " + second.error());
    }
  }
  // The new name must be durable before a move removes its source.
  (void)fs.syncDirectory(folder);
  return {};
}

Result<std::string> uniqueFilePath(const std::string& path, FileSystem& fs) {
  const size_t start = nameStart(path);
  const std::string folder = path.substr(0, start);
  const std::string name = path.substr(start);
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; n <= kUniqueNameTries; ++n) {
    std::string candidate = folder + fmt::sprintf("%s_%d%s", stem, n, ext);
    auto taken = fs.exists(candidate);
    if (!taken) return Err("cannot examine " + candidate + ": " + taken.error());
    if (!*taken) return candidate;
  }
  return Err(fmt::sprintf("no free name for %s after %d tries", path, kUniqueNameTries));
}

std::vector<std::string> checkFileConflicts(const std::vector<std::string>& sources,
                                            const std::string& destination, FileSystem& fs) {
  std::vector<std::string> out;
  if (blank(destination)) return out;
  for (const auto& source : sources) {
    const std::string base = baseName(source);
    if (base.empty()) continue;
    if (fs.info(paths::join(destination, base, kStyle))) out.push_back(base);
  }
  return out;
}

CopyFilesResult copyFiles(const std::vector<std::string>& sources, const std::string& destination,
                          const std::string& action, bool move, bool verify, FileSystem& fs) {
  CopyFilesResult r;
  for (const auto& source : sources) {
    const auto copyError = [&](const std::string& why) {
      r.Errors.push_back(fmt::sprintf("Error copying %s: %s", source, why));
    };
    // An empty destination would mean the program's working folder.
    if (blank(destination)) {
      copyError("no destination folder given");
      continue;
    }
    const std::string base = baseName(source);
    if (base.empty()) {
      copyError("the path names no file");
      continue;
    }
    // A whole folder would be moved by one rename; only files are handled.
    if (auto info = fs.info(source); info && info->isDirectory) {
      copyError("is a folder, not a file");
      continue;
    }
    std::string target = paths::join(destination, base, kStyle);
    const bool taken = fs.info(target).has_value();
    if (taken) {
      if (action == "skip") {
        ++r.Skipped;
        continue;
      }
      if (action == "rename") {
        auto unique = uniqueFilePath(target, fs);
        if (!unique) {
          copyError(unique.error());
          continue;
        }
        target = std::move(*unique);
      } else if (action != "overwrite") {
        r.Errors.push_back(fmt::sprintf("Unknown conflict action: %s", action));
        continue;
      } else if (sameFile(source, target, fs)) {
        copyError("source and destination are the same file");
        continue;
      }
    }

    if (move && (!fs.info(target) || action == "overwrite")) {
      if (fs.rename(source, target)) {
        ++r.Moved;
        r.Done.push_back(source);
        continue;
      }
    }
    if (auto st = copyFile(source, target, fs); !st) {
      copyError(st.error());
      continue;
    }
    if (!move) {
      ++r.Copied;
      r.Done.push_back(source);
      continue;
    }
    if (verify) {
      fullHashCache cache(fs);
      if (auto st = verifyIdenticalFullHash(cache, source, target); !st) {
        std::string text =
            fmt::sprintf("Move verification failed for %s (source kept): %s", source, st.error());
        if (auto rm = fs.remove(target); !rm) {
          text += fmt::sprintf("; could not remove destination %s: %s", target, rm.error());
        }
        r.Errors.push_back(std::move(text));
        continue;
      }
    }
    if (auto rm = fs.remove(source); !rm) {
      r.Errors.push_back(fmt::sprintf("Error removing %s: %s", source, rm.error()));
      continue;
    }
    ++r.Moved;
    r.Done.push_back(source);
  }
  return r;
}

}  // namespace dorvane
