#include "config/config.h"

#include <fmt/printf.h>

#include <cmath>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>

#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane {
namespace {

bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Reads one key when present. A key whose value cannot become the field's type
// is an error that names the key, so a typo never silently becomes a default.
template <class T>
void readKey(const YAML::Node& root, const char* key, T& field) {
  const YAML::Node node = root[key];
  if (!node || node.IsNull()) return;
  try {
    field = node.as<T>();
  } catch (const YAML::Exception& e) {
    throw YAML::Exception(node.Mark(), std::string("key ") + key + ": " + e.msg);
  }
}

void readKey(const YAML::Node& root, const char* key, std::vector<std::string>& field) {
  const YAML::Node node = root[key];
  if (!node || node.IsNull()) return;
  if (!node.IsSequence()) {
    throw YAML::Exception(node.Mark(), std::string("key ") + key + ": expected a list");
  }
  for (const auto& item : node) field.push_back(item.as<std::string>());
}

void readKey(const YAML::Node& root, const char* key, std::optional<bool>& field) {
  bool value = false;
  const YAML::Node node = root[key];
  if (!node || node.IsNull()) return;
  readKey(root, key, value);
  field = value;
}

}  // namespace

void to_json(nlohmann::json& j, const Config& c) {
  j = nlohmann::json{
      {"ScanRoot", c.ScanRoot},
      {"ValidExtensions", c.ValidExtensions},
      {"MinFileSize", c.MinFileSize},
      {"HashChunkSize", c.HashChunkSize},
      {"HashScan", c.HashScan},
      {"RootDBName", c.RootDBName},
      {"ExcludeFolders", c.ExcludeFolders},
      {"DateTimeFormat", c.DateTimeFormat},
      {"ReferenceFilesPerSec", c.ReferenceFilesPerSec},
      {"ReferenceGBPerSec", c.ReferenceGBPerSec},
      {"ReferenceHashMBPerSec", c.ReferenceHashMBPerSec},
      {"HashWorkers", c.HashWorkers},
      {"WalkWorkers", c.WalkWorkers},
      {"UITheme", c.UITheme},
      {"VerifyFullHashBeforeDelete", c.VerifyFullHashBeforeDelete
                                         ? nlohmann::json(*c.VerifyFullHashBeforeDelete)
                                         : nlohmann::json(nullptr)},
      {"DefaultDeleteAction", c.DefaultDeleteAction},
      {"ThumbnailCacheMB", c.ThumbnailCacheMB},
  };
}

void to_json(nlohmann::json& j, const std::shared_ptr<const Config>& c) {
  if (c) {
    to_json(j, *c);
  } else {
    j = nullptr;
  }
}

std::string defaultScanRoot() {
  const std::string home = platform::homeDirectory();
  if (home.empty()) return std::string(1, paths::separator(paths::kNativeStyle));
  return paths::withTrailingSeparator(home);
}

Config DefaultConfig() {
  Config c;
  c.ScanRoot = defaultScanRoot();
  c.ValidExtensions = {".mp4", ".avi", ".mov", ".wmv", ".rmvb", ".mpeg", ".divx"};
  c.MinFileSize = 1024;
  c.HashChunkSize = kDefaultHashChunkSize;
  c.HashScan = false;
  c.RootDBName = kDefaultRootDBName;
  c.ExcludeFolders = {"@recycle", "$recycle.bin", "system volume information"};
  c.DateTimeFormat = kDefaultDateTimeFormat;
  c.UITheme = "light";
  c.VerifyFullHashBeforeDelete = true;
  c.DefaultDeleteAction = "delete";
  c.ThumbnailCacheMB = kDefaultThumbnailCacheMB;
  return c;
}

Result<Config> LoadConfig(const std::string& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) return Err("failed to read config file: " + bytes.error());
  return ParseConfig(*bytes);
}

Result<Config> ParseConfig(std::string_view yaml) {
  Config c;
  if (!yaml.empty()) {
    try {
      const YAML::Node root = YAML::Load(std::string(yaml));
      if (root && !root.IsNull()) {
        if (!root.IsMap()) throw YAML::Exception(root.Mark(), "the document is not a mapping");
        readKey(root, "scan_root", c.ScanRoot);
        readKey(root, "valid_extensions", c.ValidExtensions);
        readKey(root, "min_file_size", c.MinFileSize);
        readKey(root, "hash_chunk_size", c.HashChunkSize);
        readKey(root, "hash_scan", c.HashScan);
        readKey(root, "root_db_name", c.RootDBName);
        readKey(root, "exclude_folders", c.ExcludeFolders);
        readKey(root, "date_time_format", c.DateTimeFormat);
        readKey(root, "reference_files_per_sec", c.ReferenceFilesPerSec);
        readKey(root, "reference_gb_per_sec", c.ReferenceGBPerSec);
        readKey(root, "reference_hash_mb_per_sec", c.ReferenceHashMBPerSec);
        readKey(root, "hash_workers", c.HashWorkers);
        readKey(root, "walk_workers", c.WalkWorkers);
        readKey(root, "ui_theme", c.UITheme);
        readKey(root, "verify_full_hash_before_delete", c.VerifyFullHashBeforeDelete);
        readKey(root, "default_delete_action", c.DefaultDeleteAction);
        readKey(root, "thumbnail_cache_mb", c.ThumbnailCacheMB);
      }
    } catch (const YAML::Exception& e) {
      return Err("failed to parse YAML: " + std::string(e.what()));
    }
  }
  setDefaults(c);
  if (auto st = validateConfig(c); !st) return Err(st.error());
  return c;
}

void setDefaults(Config& c) {
  if (c.RootDBName.empty()) c.RootDBName = kDefaultRootDBName;
  if (c.HashChunkSize == 0) c.HashChunkSize = kDefaultHashChunkSize;
  c.ScanRoot = c.ScanRoot.empty() ? defaultScanRoot() : paths::withTrailingSeparator(c.ScanRoot);
  if (c.DateTimeFormat.empty()) c.DateTimeFormat = kDefaultDateTimeFormat;
  if (c.UITheme.empty()) c.UITheme = "light";
  if (!c.VerifyFullHashBeforeDelete) c.VerifyFullHashBeforeDelete = true;
  if (c.DefaultDeleteAction.empty()) c.DefaultDeleteAction = "delete";
  if (c.ThumbnailCacheMB < 0) c.ThumbnailCacheMB = kDefaultThumbnailCacheMB;
}

namespace {

// Limits that keep a typing error from starting a hundred thousand threads or
// reading a gigabyte per file.
constexpr int kMaxWorkers = 256;
constexpr int64_t kMaxHashChunkSize = 256LL * 1024 * 1024;

Status checkReference(double value, const char* key) {
  if (!std::isfinite(value)) return Err(fmt::sprintf("%s must be a finite number", key));
  if (value < 0) return Err(fmt::sprintf("%s must not be negative", key));
  return {};
}

}  // namespace

Status validateConfig(const Config& c) {
  if (c.MinFileSize < 0) return Err("min_file_size must not be negative");
  if (c.HashChunkSize < 0) return Err("hash_chunk_size must not be negative");
  if (c.HashChunkSize > kMaxHashChunkSize) {
    return Err(fmt::sprintf("hash_chunk_size must be at most %d", kMaxHashChunkSize));
  }
  if (c.HashWorkers < 0) return Err("hash_workers must not be negative");
  if (c.HashWorkers > kMaxWorkers) {
    return Err(fmt::sprintf("hash_workers must be at most %d", kMaxWorkers));
  }
  if (c.WalkWorkers < 0) return Err("walk_workers must not be negative");
  if (c.WalkWorkers > kMaxWorkers) {
    return Err(fmt::sprintf("walk_workers must be at most %d", kMaxWorkers));
  }
  if (c.UITheme != "light" && c.UITheme != "dark" && c.UITheme != "system") {
    return Err("ui_theme must be light, dark or system");
  }
  if (c.DefaultDeleteAction != "delete" && c.DefaultDeleteAction != "quarantine") {
    return Err("default_delete_action must be delete or quarantine");
  }
  if (c.ThumbnailCacheMB > 1024 * 1024) return Err("thumbnail_cache_mb must be at most 1048576");
  if (auto st = checkReference(c.ReferenceFilesPerSec, "reference_files_per_sec"); !st) return st;
  if (auto st = checkReference(c.ReferenceGBPerSec, "reference_gb_per_sec"); !st) return st;
  if (auto st = checkReference(c.ReferenceHashMBPerSec, "reference_hash_mb_per_sec"); !st) {
    return st;
  }
  if (isBlank(c.RootDBName)) return Err("root_db_name must not be empty");
  // The database lies in the scan root; a name with a folder in it would put
  // it, and "Delete database…", somewhere else.
  if (c.RootDBName.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      c.RootDBName == "." || c.RootDBName == "..") {
    return Err("root_db_name must be a plain file name, without a folder");
  }
  return {};
}

std::string ConfigToYaml(const Config& c) {
  YAML::Emitter out;
  out.SetDoublePrecision(17);
  auto list = [&out](const char* key, const std::vector<std::string>& items) {
    out << YAML::Key << key << YAML::Value;
    if (items.empty()) {
      out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
      return;
    }
    out << YAML::BeginSeq;
    for (const auto& item : items) out << item;
    out << YAML::EndSeq;
  };
  out << YAML::BeginMap;
  out << YAML::Key << "scan_root" << YAML::Value << c.ScanRoot;
  list("valid_extensions", c.ValidExtensions);
  out << YAML::Key << "min_file_size" << YAML::Value << c.MinFileSize;
  out << YAML::Key << "hash_chunk_size" << YAML::Value << c.HashChunkSize;
  out << YAML::Key << "hash_scan" << YAML::Value << c.HashScan;
  out << YAML::Key << "root_db_name" << YAML::Value << c.RootDBName;
  list("exclude_folders", c.ExcludeFolders);
  out << YAML::Key << "date_time_format" << YAML::Value << c.DateTimeFormat;
  out << YAML::Key << "reference_files_per_sec" << YAML::Value << c.ReferenceFilesPerSec;
  out << YAML::Key << "reference_gb_per_sec" << YAML::Value << c.ReferenceGBPerSec;
  out << YAML::Key << "reference_hash_mb_per_sec" << YAML::Value << c.ReferenceHashMBPerSec;
  out << YAML::Key << "hash_workers" << YAML::Value << c.HashWorkers;
  out << YAML::Key << "walk_workers" << YAML::Value << c.WalkWorkers;
  out << YAML::Key << "ui_theme" << YAML::Value << c.UITheme;
  if (c.VerifyFullHashBeforeDelete) {
    out << YAML::Key << "verify_full_hash_before_delete" << YAML::Value
        << *c.VerifyFullHashBeforeDelete;
  }
  out << YAML::Key << "default_delete_action" << YAML::Value << c.DefaultDeleteAction;
  out << YAML::Key << "thumbnail_cache_mb" << YAML::Value << c.ThumbnailCacheMB;
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

Status SaveConfig(const Config& config, const std::string& path) {
  return platform::writeFileAtomic(path, ConfigToYaml(config), 0644);
}

bool ShouldVerifyBeforeDelete(const Config* config) {
  if (!config || !config->VerifyFullHashBeforeDelete) return true;
  return *config->VerifyFullHashBeforeDelete;
}

std::string defaultDBPath(const Config& config) {
  return paths::join(config.ScanRoot, config.RootDBName);
}

}  // namespace dorvane
