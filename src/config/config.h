// The configuration record, its YAML file and its validation. Pure functions
// over values; the configuration in force and its locking live in App.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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
  // Folders whose files are never deleted, moved or replaced (absolute paths).
  std::vector<std::string> ReferenceFolders;
  // Whether Similar images also matches turned and mirrored pictures at first.
  bool SimilarTurns = false;

  bool operator==(const Config&) const = default;
};

void to_json(nlohmann::json& j, const Config& c);
// A snapshot travels as the record, or null before start-up.
void to_json(nlohmann::json& j, const std::shared_ptr<const Config>& c);

Config DefaultConfig();
// The user's home folder with a trailing separator, or "/" without a home.
std::string defaultScanRoot();

Result<Config> LoadConfig(const std::string& path);
// Strict: any notice of ParseConfigLenient is an error (the Config tab saves
// only a file without problems).
Result<Config> ParseConfig(std::string_view yaml);

// A file read key by key: a value that cannot be read or fails validation,
// or a key written twice, falls back to its own default and leaves a notice
// naming the key, the line and the reason; the other keys keep the file's
// values. An error only when the text is no YAML mapping at all.
struct ConfigNotice {
  std::string key;
  std::string lines;     // "4", or "4 and 9" for a key written twice
  std::string reason;    // "must be light, dark, system or auto"
  std::string fallback;  // the default in force, as the file would spell it
  // "ui_theme, line 4: must be light, dark, system or auto"
  std::string problem() const;
  // The same, then "; the default light is in force".
  std::string text() const;
};
struct ParsedConfig {
  Config config;
  std::vector<ConfigNotice> notices;
};
Result<ParsedConfig> ParseConfigLenient(std::string_view yaml);
Result<ParsedConfig> LoadConfigLenient(const std::string& path);
void setDefaults(Config& config);
Status validateConfig(const Config& config);
// The YAML text of a record, keys in field order.
std::string ConfigToYaml(const Config& config);
// Writes atomically with permissions rw-r--r--.
Status SaveConfig(const Config& config, const std::string& path);
bool ShouldVerifyBeforeDelete(const Config* config);

// Whether a folder of that name is left out of scans and lists: an entry of
// exclude_folders matches it without regard to letter case, and a '*' in an
// entry stands for any run of characters (".Trash-*").
bool folderNameExcluded(const std::vector<std::string>& excludeFolders, std::string_view name);

// The database of the scan root: scan_root joined with root_db_name.
std::string defaultDBPath(const Config& config);

}  // namespace dorvane
