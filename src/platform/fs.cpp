/*
 * Holds the defaults every file system inherits: a copy loop through one buffer, the text test
 * that confines a path beneath a base, and the "Beneath" acts that run that test before acting.
 * namesBeneath is the single check. checkBeneath keeps only its verdict. Each default then acts by
 * plain path through the matching virtual method, or refuses with Unsupported or answers zero
 * where a double has nothing to share or link. It also recognises the temporary names a link
 * replacement leaves behind.
 */
#include <memory>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane {

// Reads into one 1 MiB buffer and writes each chunk before the next read. A zero-byte read ends
// the copy with the sum of bytes written. A failure on either side ends it with "read: " or
// "write: " in front, so the caller can tell which end failed. Bytes already written stay written.
Result<int64_t> OutputFile::copyFrom(InputFile& from) {
  constexpr size_t kBufferSize = 1 << 20;
  // The buffer is left uninitialised, because only the bytes a read just filled are ever written.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  int64_t total = 0;
  for (;;) {
    auto n = from.read(buffer.get(), kBufferSize);
    if (!n) return Err("read: " + n.error());
    if (*n == 0) return total;
    if (auto st = write(buffer.get(), *n); !st) return Err("write: " + st.error());
    total += static_cast<int64_t>(*n);
  }
}

// The path must pass three tests in turn: no NUL, no ".." name in its raw text, and lying within
// base. Only after all three are the names taken, and they come from the cleaned forms of both
// strings.
Result<std::vector<std::string>> namesBeneath(const std::string& base, const std::string& path) {
  if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
  // ".." is refused, not resolved: the system would resolve it through a link
  // where the text resolves it against the name before it.
  std::vector<std::string> names;
  size_t at = 0;
  // The "<=" runs one pass beyond the last separator, so the final name is checked too, even an
  // empty one: "a/.." yields "a", then "..", which is refused.
  while (at <= path.size()) {
    size_t end = at;
    while (end < path.size() && !paths::isSeparator(paths::kNativeStyle, path[end])) ++end;
    const std::string name = path.substr(at, end - at);
    if (name == "..") return Err(ErrorCode::Refused, path + " holds \"..\"; not followed");
    at = end + 1;
  }
  if (!paths::within(path, base)) {
    return Err(ErrorCode::Refused, path + " lies outside " + base);
  }
  const std::string cleanBase = paths::clean(base);
  const std::string cleanPath = paths::clean(path);
  // The names are what follows the cleaned base in the cleaned path, and runs of separators are
  // skipped. For "/r" and "/r/a/b", from starts at 2 on '/', then yields "a" and "b". Equal paths
  // yield no names.
  size_t from = cleanBase.size();
  while (from < cleanPath.size()) {
    if (paths::isSeparator(paths::kNativeStyle, cleanPath[from])) {
      ++from;
      continue;
    }
    size_t end = from;
    while (end < cleanPath.size() && !paths::isSeparator(paths::kNativeStyle, cleanPath[end])) ++end;
    names.push_back(cleanPath.substr(from, end - from));
    from = end;
  }
  return names;
}

namespace {

// Only the verdict is kept: the defaults act by plain path and have no use for the names.
Status checkBeneath(const std::string& base, const std::string& path) {
  auto names = namesBeneath(base, path);
  if (!names) return Err(names.error());
  return {};
}

}  // namespace

Result<FileInfo> FileSystem::infoBeneath(const std::string& base, const std::string& path) {
  if (auto st = checkBeneath(base, path); !st) return Err(st.error());
  return info(path);
}

Status FileSystem::removeBeneath(const std::string& base, const std::string& path) {
  if (auto st = checkBeneath(base, path); !st) return st;
  return remove(path);
}

Status FileSystem::renameNoReplaceBeneath(const std::string& base, const std::string& from,
                                          const std::string& to) {
  if (auto st = checkBeneath(base, from); !st) return st;
  if (auto st = checkBeneath(base, to); !st) return st;
  return renameNoReplace(from, to);
}

Status FileSystem::createDirectoriesBeneath(const std::string& base, const std::string& path) {
  if (auto st = checkBeneath(base, path); !st) return st;
  return createDirectories(path);
}

Status FileSystem::removeEmptyDirectoryBeneath(const std::string& base, const std::string& path) {
  if (auto st = checkBeneath(base, path); !st) return st;
  return removeEmptyDirectory(path);
}

// Both names are checked before the refusal, so a path outside base is reported as such rather
// than as Unsupported.
Status FileSystem::replaceWithLinkBeneath(const std::string& base, const std::string& keeper,
                                          const std::string& path) {
  if (auto st = checkBeneath(base, keeper); !st) return st;
  if (auto st = checkBeneath(base, path); !st) return st;
  return Err(ErrorCode::Unsupported, "replacing a file by a hard link is not supported here");
}

Result<FileSystem::CloneOutcome> FileSystem::cloneBeneath(const std::string& base,
                                                          const std::string& keeper,
                                                          const std::string& path) {
  if (auto st = checkBeneath(base, keeper); !st) return Err(st.error());
  if (auto st = checkBeneath(base, path); !st) return Err(st.error());
  return Err(ErrorCode::Unsupported, "sharing storage between files is not supported here");
}

// A folder outside base is still refused. Otherwise nothing is removed, since the default never
// makes links.
Result<int64_t> FileSystem::removeLinkLeftoversBeneath(const std::string& base,
                                                       const std::string& folder) {
  if (auto st = checkBeneath(base, folder); !st) return Err(st.error());
  return int64_t{0};
}

// No path is checked here, because nothing is touched.
Result<int64_t> FileSystem::sharedStorageBytes(const std::string&, const std::string&) {
  return int64_t{0};
}

// Accepts exactly 16 characters after the prefix, each 0-9 or a-f, so upper-case digits and any
// other length are refused. This matches the names replaceWithLinkBeneath builds from 8 random
// bytes.
bool isLinkLeftoverName(std::string_view name) {
  if (!name.starts_with(kLinkTempPrefix) || name.size() != kLinkTempPrefix.size() + 16) {
    return false;
  }
  for (const char c : name.substr(kLinkTempPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace dorvane
