// The ignore list of DB duplicates: adding, listing and taking back entries,
// and hiding what they name from the groups of a search.
#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>

#include "app/app.h"
#include "index/ignored.h"

namespace dorvane {
namespace {

// The current wall-clock time in whole seconds since 1970, stamped on each new ignore entry.
int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Opens an existing index (the ignore list never creates one).
Result<Db> openIndexOf(const std::string& dbPath, FileSystem& fs) {
  // An empty path is refused with its own error code, and a path with no file behind it is
  // reported as not found before OpenDB is reached.
  if (dbPath.empty()) return Err(ErrorCode::Refused, "Select database first");
  if (!fs.info(dbPath)) return Err(ErrorCode::NotFound, "database not found: " + dbPath);
  return OpenDB(dbPath);
}

// The index of dbPath and the rows of paths in it; every path must have one.
struct IndexedRows {
  // The index stays open so the caller writes the new entry through the same connection that read
  // the rows.
  Db db;
  // Callers take these as one stamp per requested path, in the order the paths were given.
  std::vector<RowStamp> stamps;
};
Result<IndexedRows> indexedRows(const std::string& dbPath, const std::vector<std::string>& paths,
                                FileSystem& fs) {
  auto db = openIndexOf(dbPath, fs);
  if (!db) return Err(db.error());
  auto stamps = rowStamps(*db, paths);
  if (!stamps) return Err(stamps.error());
  for (const RowStamp& s : *stamps) {
    // One path missing from the index fails the whole call, so no entry is ever written for part
    // of a list.
    if (!s.found) return Err(ErrorCode::NotFound, s.path + " is not in the index");
  }
  return IndexedRows{std::move(*db), std::move(*stamps)};
}

}  // namespace

Status App::IgnoreDBGroup(const std::vector<std::string>& paths, const std::string& dbPath) {
  // Fewer than two paths are refused before the index is opened.
  if (paths.size() < 2) return Err(ErrorCode::Refused, "a group has at least two files");
  auto rows = indexedRows(dbPath, paths, fileSystem());
  if (!rows) return Err(rows.error());
  const std::vector<RowStamp>& stamps = rows->stamps;
  for (const RowStamp& s : stamps) {
    // Every file must have the first file's size and hash, and that hash must not be empty; sizes
    // 10 and 10 with equal hashes pass, while an empty hash refuses the group even when all files
    // agree.
    if (s.size != stamps.front().size || s.hash != stamps.front().hash || s.hash.empty()) {
      return Err(ErrorCode::Refused, "these files are no group of copies in the index (" +
                                         s.path + " differs)");
    }
  }
  return addIgnoredGroup(rows->db, stamps, nowSeconds());
}

Status App::IgnoreDBFile(const std::string& path, const std::string& dbPath) {
  auto rows = indexedRows(dbPath, {path}, fileSystem());
  if (!rows) return Err(rows.error());
  const RowStamp& s = rows->stamps.front();
  // A file needs a hash, as withoutIgnored matches a single-file entry on its size and hash.
  if (s.hash.empty()) return Err(ErrorCode::Refused, path + " has no hash in the index yet");
  return addIgnoredFile(rows->db, s, nowSeconds());
}

Status App::IgnoreSimilarGroup(const std::vector<std::string>& paths, const std::string& dbPath) {
  if (paths.size() < 2) return Err(ErrorCode::Refused, "a group has at least two files");
  auto rows = indexedRows(dbPath, paths, fileSystem());
  if (!rows) return Err(rows.error());
  // Unlike IgnoreDBGroup, the files are not checked for equal size and hash here; the similar
  // rules later match on path, size and modification time.
  return addIgnoredSimilarGroup(rows->db, rows->stamps, nowSeconds());
}

Status App::IgnoreSimilarFile(const std::string& path, const std::string& dbPath) {
  auto rows = indexedRows(dbPath, {path}, fileSystem());
  if (!rows) return Err(rows.error());
  return addIgnoredPicture(rows->db, rows->stamps.front(), nowSeconds());
}

// Failures are reported in Error, with Entries left empty, rather than through a Status.
IgnoredListing App::ListIgnored(const std::string& dbPath) {
  IgnoredListing out;
  auto db = openIndexOf(dbPath, fileSystem());
  if (!db) {
    out.Error = db.error();
    return out;
  }
  auto entries = listIgnored(*db);
  if (!entries) {
    out.Error = entries.error();
    return out;
  }
  out.Entries = std::move(*entries);
  return out;
}

Status App::UnignoreEntries(const std::vector<int64_t>& ids, const std::string& dbPath) {
  auto db = openIndexOf(dbPath, fileSystem());
  if (!db) return Err(db.error());
  return removeIgnored(*db, ids);
}

// Drops ignored files and groups in place and returns how many groups were hidden; when the index
// cannot be opened or the rules cannot be loaded, or there are none, groups stay untouched and 0
// comes back.
int64_t App::withoutIgnored(std::vector<DBDupeGroup>& groups, const std::string& dbPath) {
  auto db = OpenExistingDB(dbPath);
  if (!db) return 0;
  auto rules = loadIgnoreRules(*db);
  if (!rules || rules->empty()) return 0;
  // Only groups of a size some entry has are looked up row by row.
  std::unordered_set<int64_t> sizes;
  for (const auto& g : rules->groups) sizes.insert(g.size);
  for (const auto& f : rules->files) sizes.insert(f.size);
  // Several group entries can share one size and hash with different members, so each pair keeps a
  // list of them.
  std::map<std::pair<int64_t, std::string>, std::vector<const IgnoreRules::Group*>> groupRules;
  for (const auto& g : rules->groups) groupRules[{g.size, g.hash}].push_back(&g);
  std::map<std::string, const IgnoreRules::File*> fileRules;
  // Entries are keyed by path; a later entry for the same path replaces an earlier one.
  for (const auto& f : rules->files) fileRules[f.path] = &f;

  int64_t hidden = 0;
  std::vector<DBDupeGroup> kept;
  kept.reserve(groups.size());
  for (DBDupeGroup& g : groups) {
    // A group whose size no entry has is kept as it is, without a lookup in the index.
    if (!sizes.contains(g.FileSize)) {
      kept.push_back(std::move(g));
      continue;
    }
    std::vector<std::string> paths;
    for (const DBDupeFile& f : g.Files) paths.push_back(f.FilePath);
    auto stamps = rowStamps(*db, paths);
    // When the row lookup fails the group is shown whole rather than dropped.
    if (!stamps) {
      kept.push_back(std::move(g));
      continue;
    }
    // A file ignored on its own leaves the group while it is unchanged.
    std::vector<DBDupeFile> files;
    std::vector<RowStamp> members;
    for (size_t i = 0; i < g.Files.size(); ++i) {
      const RowStamp& s = (*stamps)[i];
      const auto rule = fileRules.find(s.path);
      // The entry applies only while the row still has the recorded size and hash; a file changed
      // since it was ignored comes back into the group.
      if (s.found && rule != fileRules.end() && rule->second->size == s.size &&
          rule->second->hash == s.hash) {
        continue;
      }
      files.push_back(std::move(g.Files[i]));
      members.push_back(s);
    }
    // A group left with fewer than two files counts as hidden: three files with two ignored on
    // their own leave one, and the group goes.
    if (files.size() < 2) {
      ++hidden;
      continue;
    }
    bool ignored = false;
    // Group entries are looked up by the first remaining member's size and hash, then compared for
    // equality with the key built from all remaining members, so one file more or less gives
    // another key and the group stays shown.
    if (!members.empty() && members.front().found) {
      const auto rule = groupRules.find({members.front().size, members.front().hash});
      if (rule != groupRules.end()) {
        const std::string key = membersKey(members);
        for (const IgnoreRules::Group* r : rule->second) ignored = ignored || r->members == key;
      }
    }
    if (ignored) {
      ++hidden;
      continue;
    }
    g.Files = std::move(files);
    kept.push_back(std::move(g));
  }
  groups = std::move(kept);
  // The numbers the page and the deletes use run without gaps.
  int64_t file = 0, group = 0;
  // Two kept groups of 2 and 3 files, for example, get GroupIndex 0 and 1 and FileIndex 0 to 4.
  for (DBDupeGroup& g : groups) {
    g.GroupIndex = group++;
    for (DBDupeFile& f : g.Files) f.FileIndex = file++;
  }
  return hidden;
}

// Unlike withoutIgnored, every group is looked up row by row here and no index is renumbered.
int64_t App::withoutIgnoredSimilar(std::vector<similar::SimilarGroup>& groups,
                                   const std::string& dbPath) {
  auto db = OpenExistingDB(dbPath);
  if (!db) return 0;
  auto rules = loadIgnoreRules(*db);
  if (!rules || rules->noSimilar()) return 0;
  int64_t hidden = 0;
  std::vector<similar::SimilarGroup> kept;
  kept.reserve(groups.size());
  for (similar::SimilarGroup& g : groups) {
    std::vector<std::string> paths;
    for (const similar::SimilarFile& f : g.Files) paths.push_back(f.FilePath);
    auto stamps = rowStamps(*db, paths);
    if (!stamps) {
      kept.push_back(std::move(g));
      continue;
    }
    std::vector<similar::SimilarFile> files;
    std::vector<IgnoreRules::Stamp> members;
    for (size_t i = 0; i < g.Files.size(); ++i) {
      const RowStamp& s = (*stamps)[i];
      IgnoreRules::Stamp stamp{s.path, s.size, s.mtime};
      // A picture entry matches on path, size and modification time together, so a changed file is
      // no longer hidden.
      if (s.found && rules->pictures.contains(stamp)) continue;
      files.push_back(std::move(g.Files[i]));
      members.push_back(std::move(stamp));
    }
    if (files.size() < 2) {
      ++hidden;
      continue;
    }
    // Hidden when an entry holds every file as it is: the same pictures may
    // be grouped otherwise at another similarity, and a new picture among
    // them brings the group back.
    bool ignored = false;
    // An entry may hold more files than remain; it only has to contain each remaining one, and
    // with no group entries ignored stays false.
    for (const auto& entry : rules->similarGroups) {
      ignored = std::all_of(members.begin(), members.end(),
                            [&](const IgnoreRules::Stamp& m) { return entry.contains(m); });
      if (ignored) break;
    }
    if (ignored) {
      ++hidden;
      continue;
    }
    g.Files = std::move(files);
    kept.push_back(std::move(g));
  }
  groups = std::move(kept);
  return hidden;
}

}  // namespace dorvane
