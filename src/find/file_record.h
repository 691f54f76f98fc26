// One indexed or compared file, as the comparison and the duplicate search
// hand it to the page and keep it for the delete operations. A plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include <string>

namespace dorvane {

struct FileRecord {
  std::string FileName;  // base name
  std::string FilePath;  // full path, as the index or the walk spells it
  int64_t FileSize = 0;
  std::string FileHash;     // partial hash, or empty when none is known
  int64_t FileCreated = 0;  // seconds since 1970-01-01 UTC, 0 when unknown

  bool operator==(const FileRecord&) const = default;
};

DORVANE_JSON_TYPE(FileRecord, FileName, FilePath, FileSize, FileHash, FileCreated)

}  // namespace dorvane
