#include "find/copy.h"

#include <fmt/printf.h>

#include "base/log.h"
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/unicode.h"
#include "index/content_hashes.h"
#include "index/database.h"
#include "index/files.h"
#include "index/quarantine_records.h"
#include "platform/desktop.h"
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
  // People sort and match photos by date: the copy keeps the source's
  // modification time (and its creation time where the system sets one).
  // Set after the last write, which would move it again.
  if (const auto times = (*in)->times()) {
    if (auto st = out.setTimes(*times); !st) {
      logErrorf("keeping the times of %s on %s: %s", source, tmp, st.error());
    }
  }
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
        r.placed.push_back({source, target});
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
      r.placed.push_back({source, target});
      continue;
    }
    if (verify) {
      FullHashCache cache(fs);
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
    r.placed.push_back({source, target});
  }
  return r;
}

Status recordPlacedFiles(const std::string& dbPath, const std::vector<PlacedFile>& placed,
                         bool move, const Config& config, const KnownHash& knownHash,
                         FileSystem& fs) {
  if (placed.empty() || dbPath.empty() || !fs.info(dbPath)) return {};
  const std::string root = folderOf(paths::clean(dbPath));
  std::unordered_set<std::string> extensions;
  for (const auto& e : config.ValidExtensions) extensions.insert(toLowerUtf8(e));
  // Whether the scan of the root would index path: below the root, no excluded
  // folder (nor the quarantine) between them, a wanted extension.
  const auto indexable = [&](const std::string& path) {
    if (!paths::within(path, root, kStyle) || paths::sameFilePath(path, dbPath, kStyle)) {
      return false;
    }
    if (!extensions.empty() && !extensions.contains(toLowerUtf8(paths::extension(path, kStyle)))) {
      return false;
    }
    std::string_view rest = std::string_view(path).substr(std::min(path.size(), root.size()));
    for (;;) {
      while (!rest.empty() && paths::isSeparator(kStyle, rest.front())) rest.remove_prefix(1);
      size_t end = 0;
      while (end < rest.size() && !paths::isSeparator(kStyle, rest[end])) ++end;
      if (end == rest.size()) return true;  // the file's own name
      const std::string_view folder = rest.substr(0, end);
      if (folderNameExcluded(config.ExcludeFolders, folder) ||
          toLowerUtf8(folder) == toLowerUtf8(kQuarantineFolder)) {
        return false;
      }
      rest.remove_prefix(end);
    }
  };

  auto db = OpenExistingDB(dbPath);
  if (!db) return Err(db.error());
  // A hash of another chunk size than the index's would never match its rows.
  const auto stored = GetDBMeta(*db, kMetaHashChunkSize);
  const bool hashesFit =
      stored && (stored->empty() || *stored == std::to_string(config.HashChunkSize));
  std::optional<FileLookups> lookups;
  if (auto prepared = FileLookups::prepare(*db)) lookups.emplace(std::move(*prepared));

  struct Row {
    std::string name, path, hash;
    int64_t size = 0, created = 0, mtime = 0;
  };
  std::vector<Row> rows;
  std::vector<std::string> gone;  // rows to remove: moved sources, replaced targets
  for (const PlacedFile& p : placed) {
    if (move) gone.push_back(p.source);
    if (!indexable(p.target)) continue;
    auto info = fs.info(p.target);
    if (!info || info->isDirectory || info->isSymlink || info->size < config.MinFileSize) continue;
    Row row;
    row.name = baseName(p.target);
    row.path = p.target;
    row.size = info->size;
    row.created = platform::getCreationTime(*info);
    row.mtime = info->mtimeSec;
    if (hashesFit && knownHash) row.hash = knownHash(p.source, info->size);
    // A source in the same index (a copy or move within the root) hands its
    // hash on while the sizes agree.
    if (hashesFit && row.hash.empty() && lookups) {
      if (auto own = lookups->record(p.source); own && own->found && own->size == row.size) {
        row.hash = own->hash;
      }
    }
    rows.push_back(std::move(row));
  }
  lookups.reset();
  if (rows.empty() && gone.empty()) return {};

  auto tx = Transaction::begin(*db, Transaction::Mode::Immediate);
  if (!tx) return Err(tx.error());
  PathDeleter deleter(*db);
  for (size_t begin = 0; begin < gone.size(); begin += kMaxPathsPerDelete) {
    const size_t count = std::min(kMaxPathsPerDelete, gone.size() - begin);
    if (auto st = deleter.remove(gone.data() + begin, count); !st) return Err(st.error());
  }
  // The whole content a stored hash speaks for is that of the file that stood
  // at the path: a moved source, or a target that was replaced.
  for (const std::string& path : gone) {
    if (auto st = removeContentHash(*db, path); !st) return st;
  }
  for (const Row& row : rows) {
    if (auto st = removeContentHash(*db, row.path); !st) return st;
  }
  std::vector<FileRowRef> refs;
  refs.reserve(rows.size());
  for (const Row& r : rows) refs.push_back({r.name, r.path, r.size, r.hash, r.created, r.mtime});
  FileInserter inserter(*db);
  if (auto st = inserter.insert(refs); !st) return st;
  return tx->commit();
}

}  // namespace dorvane
