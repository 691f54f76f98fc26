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
#include <string>
#include <vector>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

struct IgnoredEntry {
  int64_t Id = 0;
  std::string Kind;  // "group" or "file"
  std::string Path;  // the file, or the first file of the group
  int64_t FileSize = 0;
  int64_t Files = 1;  // the files of a group
  int64_t AddedAt = 0;  // seconds since 1970-01-01 UTC
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(IgnoredEntry, Id, Kind, Path, FileSize, Files, AddedAt)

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

Result<std::vector<IgnoredEntry>> listIgnored(Db& db);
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
  bool empty() const { return groups.empty() && files.empty(); }
};
Result<IgnoreRules> loadIgnoreRules(Db& db);

}  // namespace dorvane
