// The configuration record, its YAML file and its validation. Pure functions
// over values; the configuration in force and its locking live in App.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace dorvane {

inline constexpr const char* kDefaultDateTimeFormat = "%d.%m.%Y %H:%M:%S";
inline constexpr const char* kDefaultRootDBName = "Dorvane.db";
inline constexpr int64_t kDefaultHashChunkSize = 1048576;
inline constexpr int64_t kDefaultThumbnailCacheMB = 500;

// Field order is the order of the keys in the file.
struct Config {
  std::string ScanRoot;
  std::vector<std::string> ValidExtensions;
  int64_t MinFileSize = 0;
  int64_t HashChunkSize = 0;
  bool HashScan = false;
  std::string RootDBName;
  std::vector<std::string> ExcludeFolders;
  std::string DateTimeFormat;  // strftime notation
  double ReferenceFilesPerSec = 0;
  double ReferenceGBPerSec = 0;
  double ReferenceHashMBPerSec = 0;
  int HashWorkers = 0;
  int WalkWorkers = 0;
  std::string UITheme;
  std::optional<bool> VerifyFullHashBeforeDelete;
  // What the red button of the result tabs does: "delete" or "quarantine".
  std::string DefaultDeleteAction;
  // The largest size of the thumbnail cache on disk, in MB; 0 keeps none.
  int64_t ThumbnailCacheMB = -1;

  bool operator==(const Config&) const = default;
};

void to_json(nlohmann::json& j, const Config& c);
// A snapshot travels as the record, or null before start-up.
void to_json(nlohmann::json& j, const std::shared_ptr<const Config>& c);

Config DefaultConfig();
// The user's home folder with a trailing separator, or "/" without a home.
std::string defaultScanRoot();

Result<Config> LoadConfig(const std::string& path);
Result<Config> ParseConfig(std::string_view yaml);
void setDefaults(Config& config);
Status validateConfig(const Config& config);
// The YAML text of a record, keys in field order.
std::string ConfigToYaml(const Config& config);
// Writes atomically with permissions rw-r--r--.
Status SaveConfig(const Config& config, const std::string& path);
bool ShouldVerifyBeforeDelete(const Config* config);

// The database of the scan root: scan_root joined with root_db_name.
std::string defaultDBPath(const Config& config);

}  // namespace dorvane
