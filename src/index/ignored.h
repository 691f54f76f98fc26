// The ignore list of the duplicate search: groups and files the user said
// are meant to be copies. Kept by content, so a rescan of unchanged files
// keeps them ignored and a changed file returns: a group by the size and
// partial hash its files share and the stamp (path, size, time) of each of
// them; a file by its path, size and partial hash.
//
// Thread safety: as Db; each call runs on the caller's connection.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

struct IgnoredEntry {
  int64_t Id = 0;
  // "group" or "file" (duplicate search), "similar" or "picture" (similar pictures)
  std::string Kind;
  std::string Path;  // the file, or the first file of the group
  int64_t FileSize = 0;
  int64_t Files = 1;  // the files of a group
  int64_t AddedAt = 0;  // seconds since 1970-01-01 UTC
  // The index no longer holds its files as they were when it was added (one
  // changed or is gone): it hides nothing until they are so again.
  bool Stale = false;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(IgnoredEntry, Id, Kind, Path, FileSize, Files, AddedAt, Stale)

struct IgnoredListing {
  std::vector<IgnoredEntry> Entries;
  std::string Error;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(IgnoredListing, Entries, Error)

// What the index records of one path; found is false without a row.
struct RowStamp {
  std::string path;
  int64_t size = 0;
  std::string hash;  // the partial hash, empty when none
  int64_t mtime = 0;
  bool found = false;
};

// The stamps of paths, in their order.
Result<std::vector<RowStamp>> rowStamps(Db& db, const std::vector<std::string>& paths);

// The text that stands for a group's files: their stamps sorted by path.
std::string membersKey(std::vector<RowStamp> members);

// Adds a group (its members share size and hash) or a file; adding the same
// twice keeps one entry.
Status addIgnoredGroup(Db& db, const std::vector<RowStamp>& members, int64_t now);
Status addIgnoredFile(Db& db, const RowStamp& file, int64_t now);

// Newest first, each marked Stale against the index's rows as they are now.
Result<std::vector<IgnoredEntry>> listIgnored(Db& db);

// Similar pictures are not copies: they share no hash, so a group is kept by
// the stamps (path, size, time) of its files, and a picture by its own stamp.
Status addIgnoredSimilarGroup(Db& db, const std::vector<RowStamp>& members, int64_t now);
Status addIgnoredPicture(Db& db, const RowStamp& file, int64_t now);
Status removeIgnored(Db& db, const std::vector<int64_t>& ids);

// Everything the search needs to hide entries.
struct IgnoreRules {
  struct Group {
    int64_t size = 0;
    std::string hash;
    std::string members;  // membersKey
  };
  struct File {
    std::string path;
    int64_t size = 0;
    std::string hash;
  };
  std::vector<Group> groups;
  std::vector<File> files;
  // Similar pictures: each group's member stamps, and the pictures left out of every group.
  using Stamp = std::tuple<std::string, int64_t, int64_t>;  // path, size, time
  std::vector<std::set<Stamp>> similarGroups;
  std::set<Stamp> pictures;
  bool empty() const { return groups.empty() && files.empty(); }
  bool noSimilar() const { return similarGroups.empty() && pictures.empty(); }
};
Result<IgnoreRules> loadIgnoreRules(Db& db);

}  // namespace dorvane
