/*
 * Reads, checks, writes and exports the YAML configuration, and decides which folder names are
 * excluded. ParseConfigLenient goes through the keySpecs table, one entry per key: each key is
 * read with readKey, checked, and on a duplicate, unreadable or invalid value reset to
 * DefaultConfig() and reported as a ConfigNotice. ParseConfig and LoadConfig turn any notice into
 * an error. Both paths end with setDefaults filling empty fields and validateConfig re-running
 * every check. ConfigToYaml writes the same keys back, and defaultText reads a default's spelling
 * out of its output.
 */
#include "config/config.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cmath>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <type_traits>

#include "base/unicode.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane {
namespace {

// True for an empty string as well, so an empty value counts as blank.
bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Reads one key when present. A key whose value cannot become the field's type
// is an error that names the key, so a typo never silently becomes a default.
template <class T>
const char* typeName() {
  // The wording of the expected type in a read error, such as "cannot read \"many\" as a whole
  // number".
  if constexpr (std::is_same_v<T, bool>) return "true or false";
  else if constexpr (std::is_same_v<T, double>) return "a number";
  else if constexpr (std::is_integral_v<T>) return "a whole number";
  else return "text";
}

// An absent or null key leaves field untouched. A conversion failure is rethrown with the node's
// position and the typeName wording, and ParseConfigLenient puts its msg into the notice.
template <class T>
void readKey(const YAML::Node& root, const char* key, T& field) {
  const YAML::Node node = root[key];
  if (!node || node.IsNull()) return;
  try {
    field = node.as<T>();
  } catch (const YAML::Exception& e) {
    (void)key;
    throw YAML::Exception(node.Mark(), "cannot read \"" + node.Scalar() + "\" as " + typeName<T>());
  }
}

// Each item must be a scalar. The list is built apart and moved in only at the end, so a bad item
// leaves field unchanged.
void readKey(const YAML::Node& root, const char* key, std::vector<std::string>& field) {
  const YAML::Node node = root[key];
  if (!node || node.IsNull()) return;
  if (!node.IsSequence()) {
    (void)key;
    throw YAML::Exception(node.Mark(), "expected a list");
  }
  std::vector<std::string> items;
  for (const auto& item : node) {
    if (!item.IsScalar()) throw YAML::Exception(item.Mark(), "expected a list of names");
    items.push_back(item.as<std::string>());
  }
  field = std::move(items);
}

// Reads through the plain bool overload, so a bad value gets the "true or false" wording; field
// stays empty when the key is absent or null.
void readKey(const YAML::Node& root, const char* key, std::optional<bool>& field) {
  bool value = false;
  const YAML::Node node = root[key];
  if (!node || node.IsNull()) return;
  readKey(root, key, value);
  field = value;
}

}  // namespace

// An unset VerifyFullHashBeforeDelete is exported as JSON null rather than a boolean.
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
      {"ReferenceFolders", c.ReferenceFolders},
      {"SimilarTurns", c.SimilarTurns},
  };
}

// A null pointer exports as JSON null.
void to_json(nlohmann::json& j, const std::shared_ptr<const Config>& c) {
  if (c) {
    to_json(j, *c);
  } else {
    j = nullptr;
  }
}

// The home folder with a trailing separator, or the root separator alone when no home directory is
// known.
std::string defaultScanRoot() {
  const std::string home = platform::homeDirectory();
  if (home.empty()) return std::string(1, paths::separator(paths::kNativeStyle));
  return paths::withTrailingSeparator(home);
}

// The values a rejected key falls back to and that defaultText spells out in notices.
Config DefaultConfig() {
  Config c;
  c.ScanRoot = defaultScanRoot();
  c.ValidExtensions = {".mp4", ".avi", ".mov", ".wmv", ".rmvb", ".mpeg", ".divx"};
  c.MinFileSize = 1024;
  c.HashChunkSize = kDefaultHashChunkSize;
  c.HashScan = false;
  c.RootDBName = kDefaultRootDBName;
  // The recycle bins and metadata folders of Windows, Linux desktops and NAS
  // systems: never part of an archive.
  c.ExcludeFolders = {"@recycle", "$recycle.bin", "system volume information", "@eaDir",
                      "#recycle", "#snapshot", ".snapshot", "@tmp", ".Trash-*"};
  c.DateTimeFormat = kDefaultDateTimeFormat;
  c.UITheme = "light";
  c.VerifyFullHashBeforeDelete = true;
  c.DefaultDeleteAction = "delete";
  c.ThumbnailCacheMB = kDefaultThumbnailCacheMB;
  return c;
}

// A read failure is reported before any parsing.
Result<Config> LoadConfig(const std::string& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) return Err("failed to read config file: " + bytes.error());
  return ParseConfig(*bytes);
}

// The strict form: every notice becomes part of one error, joined with "; ", instead of falling
// back to a default.
Result<Config> ParseConfig(std::string_view yaml) {
  auto parsed = ParseConfigLenient(yaml);
  if (!parsed) return Err(parsed.error());
  if (!parsed->notices.empty()) {
    std::string text;
    for (const auto& n : parsed->notices) text += (text.empty() ? "" : "; ") + n.problem();
    return Err(text);
  }
  return std::move(parsed->config);
}

namespace {

// One key of the file: how it is read into the record, what makes its value
// invalid, and how it falls back to its default.
struct KeySpec {
  // The file's key, which is also looked up in the parsed map.
  const char* name;
  // Reads the key into its field; may throw YAML::Exception.
  void (*read)(const YAML::Node& root, const char* key, Config& c);
  // Returns the reason the field's current value is invalid, or empty when it is valid.
  std::string (*check)(const Config& c);  // the reason, or empty
  // Copies the field back from the defaults record.
  void (*reset)(Config& c, const Config& defaults);
};

// Builds a KeySpec whose read and reset lambdas touch only the named field, so each table entry
// stays one line.
#define DORVANE_FIELD_KEY(key, field, checkFn)                                            \
  KeySpec {                                                                               \
    key, [](const YAML::Node& root, const char* k, Config& c) { readKey(root, k, c.field); }, \
        checkFn, [](Config& c, const Config& d) { c.field = d.field; }                    \
  }

std::string noCheck(const Config&) { return {}; }

// Rejects NaN and infinities as well as negatives; zero is allowed.
std::string checkReferenceValue(double value) {
  if (!std::isfinite(value)) return "must be a finite number";
  if (value < 0) return "must not be negative";
  return {};
}

// A reference folder must be absolute: a relative one would protect whatever
// lies below the program's working folder, which nobody can see.
std::string checkReferenceFolders(const Config& c) {
  // The blank check comes first, which also keeps front() from being called on an empty string.
  for (const std::string& folder : c.ReferenceFolders) {
    if (isBlank(folder)) return "must not list an empty folder";
    const bool posixAbsolute = folder.front() == '/';
    // Drive-letter forms such as "C:\Media" or "C:/Media", and UNC paths starting with two
    // backslashes, count as absolute; "media/x" does not.
    const bool windowsAbsolute =
        (folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) &&
         folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
        folder.starts_with("\\\\");
    if (!posixAbsolute && !windowsAbsolute) {
      return "must list absolute folders (" + folder + " is relative)";
    }
  }
  return {};
}

// Allows 0 through 256.
std::string checkWorkers(int value) {
  if (value < 0) return "must not be negative";
  if (value > 256) return "must be at most 256";
  return {};
}

// A function-local static, built once. Its order is the order in which keys are read and checked,
// and validateConfig reports the first failing key in this order.
const std::vector<KeySpec>& keySpecs() {
  static const std::vector<KeySpec> specs = {
      DORVANE_FIELD_KEY("scan_root", ScanRoot, noCheck),
      DORVANE_FIELD_KEY("valid_extensions", ValidExtensions, noCheck),
      DORVANE_FIELD_KEY("min_file_size", MinFileSize,
                        [](const Config& c) -> std::string {
                          return c.MinFileSize < 0 ? "must not be negative" : "";
                        }),
      DORVANE_FIELD_KEY("hash_chunk_size", HashChunkSize,
                        [](const Config& c) -> std::string {
                          // The limit is 256 MiB, 268435456 bytes.
                          if (c.HashChunkSize < 0) return "must not be negative";
                          if (c.HashChunkSize > 256LL * 1024 * 1024) {
                            return fmt::sprintf("must be at most %d", 256LL * 1024 * 1024);
                          }
                          return "";
                        }),
      DORVANE_FIELD_KEY("hash_scan", HashScan, noCheck),
      DORVANE_FIELD_KEY("root_db_name", RootDBName,
                        [](const Config& c) -> std::string {
                          // The separator check uses a three-character view that includes NUL, so
                          // an embedded NUL is rejected too, along with "." and "..".
                          if (isBlank(c.RootDBName)) return "must not be empty";
                          // The database lies in the scan root; a name with a
                          // folder in it would put it, and "Delete database…",
                          // somewhere else.
                          if (c.RootDBName.find_first_of(std::string_view("/\\\0", 3)) !=
                                  std::string::npos ||
                              c.RootDBName == "." || c.RootDBName == "..") {
                            return "must be a plain file name, without a folder";
                          }
                          return "";
                        }),
      DORVANE_FIELD_KEY("exclude_folders", ExcludeFolders, noCheck),
      DORVANE_FIELD_KEY("date_time_format", DateTimeFormat, noCheck),
      DORVANE_FIELD_KEY(
          "reference_files_per_sec", ReferenceFilesPerSec,
          [](const Config& c) { return checkReferenceValue(c.ReferenceFilesPerSec); }),
      DORVANE_FIELD_KEY("reference_gb_per_sec", ReferenceGBPerSec,
                        [](const Config& c) { return checkReferenceValue(c.ReferenceGBPerSec); }),
      DORVANE_FIELD_KEY(
          "reference_hash_mb_per_sec", ReferenceHashMBPerSec,
          [](const Config& c) { return checkReferenceValue(c.ReferenceHashMBPerSec); }),
      DORVANE_FIELD_KEY("hash_workers", HashWorkers,
                        [](const Config& c) { return checkWorkers(c.HashWorkers); }),
      DORVANE_FIELD_KEY("walk_workers", WalkWorkers,
                        [](const Config& c) { return checkWorkers(c.WalkWorkers); }),
      DORVANE_FIELD_KEY("ui_theme", UITheme,
                        [](const Config& c) -> std::string {
                          // "auto" is in the message because ParseConfigLenient maps it to
                          // "system" before this check runs.
                          if (c.UITheme != "light" && c.UITheme != "dark" && c.UITheme != "system") {
                            return "must be light, dark, system or auto";
                          }
                          return "";
                        }),
      DORVANE_FIELD_KEY("verify_full_hash_before_delete", VerifyFullHashBeforeDelete, noCheck),
      DORVANE_FIELD_KEY("default_delete_action", DefaultDeleteAction,
                        [](const Config& c) -> std::string {
                          if (c.DefaultDeleteAction != "delete" &&
                              c.DefaultDeleteAction != "quarantine") {
                            return "must be delete or quarantine";
                          }
                          return "";
                        }),
      DORVANE_FIELD_KEY("thumbnail_cache_mb", ThumbnailCacheMB,
                        [](const Config& c) -> std::string {
                          // The limit is 1048576 MB. Negative values pass this check, and
                          // setDefaults later replaces them with the default.
                          return c.ThumbnailCacheMB > 1024 * 1024 ? "must be at most 1048576" : "";
                        }),
      DORVANE_FIELD_KEY("reference_folders", ReferenceFolders, checkReferenceFolders),
      DORVANE_FIELD_KEY("similar_turns", SimilarTurns, noCheck),
  };
  return specs;
}

#undef DORVANE_FIELD_KEY

// The value a key falls back to, as the file would spell it.
std::string defaultText(const char* key, const Config& defaults) {
  // Renders the whole defaults record and searches its text for the line starting with "key:".
  Config probe = defaults;
  const std::string yaml = ConfigToYaml(probe);
  const std::string prefix = std::string(key) + ":";
  size_t at = 0;
  while (at < yaml.size()) {
    size_t end = yaml.find('\n', at);
    if (end == std::string::npos) end = yaml.size();
    std::string_view line(yaml.data() + at, end - at);
    // A scalar's value follows "key:" on the same line, with leading spaces removed.
    if (line.starts_with(prefix)) {
      std::string value(line.substr(prefix.size()));
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A list continues on the following lines: "- item".
      if (value.empty()) {
        std::string items;
        size_t next = end + 1;
        // A block list's items follow as "- item" lines; they are joined as "[a, b]". An empty
        // list is written in flow form, so it is found on the key's own line as "[]".
        while (next < yaml.size() && yaml.compare(next, 2, "- ") == 0) {
          size_t e = yaml.find('\n', next);
          if (e == std::string::npos) e = yaml.size();
          items += (items.empty() ? "" : ", ") + yaml.substr(next + 2, e - next - 2);
          next = e + 1;
        }
        return "[" + items + "]";
      }
      return value;
    }
    at = end + 1;
  }
  // Empty when the key is not in the emitted text, as with an unset VerifyFullHashBeforeDelete.
  return {};
}

}  // namespace

// lines holds one number such as "4", or several such as "3, 5 and 9"; a space marks the plural
// "lines".
std::string ConfigNotice::problem() const {
  const bool several = lines.find(' ') != std::string::npos;
  return key + (several ? ", lines " : ", line ") + lines + ": " + reason;
}

std::string ConfigNotice::text() const {
  return problem() + "; the default " + fallback + " is in force";
}

// Keys absent from the file keep out.config's initial values, later filled by setDefaults. Keys
// that are written twice, cannot be read or fail their check instead take DefaultConfig()'s value
// and add a notice. Keys not in keySpecs are ignored.
Result<ParsedConfig> ParseConfigLenient(std::string_view yaml) {
  ParsedConfig out;
  Config& c = out.config;
  const Config defaults = DefaultConfig();
  // Empty text and a document that is null both skip straight to setDefaults, so they produce a
  // config with no notices.
  if (!yaml.empty()) {
    YAML::Node root;
    try {
      root = YAML::Load(std::string(yaml));
    } catch (const YAML::Exception& e) {
      return Err("failed to parse YAML: " + std::string(e.what()));
    }
    // Only a syntax error or a document that is not a mapping fails the whole parse; any other
    // problem becomes a notice.
    if (root && !root.IsNull()) {
      if (!root.IsMap()) {
        return Err("failed to parse YAML: " +
                   std::string(YAML::Exception(root.Mark(), "the document is not a mapping").what()));
      }
      // The lines of each key, to tell a key written twice.
      std::map<std::string, std::vector<int>> lines;
      // Collects every occurrence of each key before reading, since yaml-cpp lookups would
      // silently pick one duplicate. A key that does not convert to text is skipped.
      for (const auto& item : root) {
        std::string key;
        try {
          key = item.first.as<std::string>();
        } catch (const YAML::Exception&) {
          continue;
        }
        // Mark lines are zero-based, hence the +1 for the line numbers shown to people.
        lines[key].push_back(item.first.Mark().line + 1);
      }
      const auto notice = [&](const char* key, const std::string& lines, const std::string& reason) {
        out.notices.push_back(ConfigNotice{key, lines, reason, defaultText(key, defaults)});
      };
      for (const KeySpec& spec : keySpecs()) {
        const auto found = lines.find(spec.name);
        if (found == lines.end()) continue;
        const std::vector<int>& at = found->second;
        if (at.size() > 1) {
          std::string where;
          for (size_t i = 0; i < at.size(); ++i) {
            where += (i == 0 ? "" : (i + 1 == at.size() ? " and " : ", ")) + std::to_string(at[i]);
          }
          notice(spec.name, where, "written more than once; keep one of them");
          spec.reset(c, defaults);
          continue;
        }
        // A read failure resets the field, because a partly assigned value could otherwise remain.
        try {
          spec.read(root, spec.name, c);
        } catch (const YAML::Exception& e) {
          notice(spec.name, std::to_string(at[0]), e.msg);
          spec.reset(c, defaults);
          continue;
        }
        // "Auto" is what the page calls following the system.
        if (std::string_view(spec.name) == "ui_theme" && c.UITheme == "auto") c.UITheme = "system";
        // Checks see the whole record, but each check reads only its own field, so keys read later
        // do not change the result.
        if (std::string reason = spec.check(c); !reason.empty()) {
          notice(spec.name, std::to_string(at[0]), reason);
          spec.reset(c, defaults);
        }
      }
    }
  }
  // Runs after the lenient pass, so an empty value that passed its check still gets its fallback.
  // Each check runs again through validateConfig, and any failure here is an error rather than a
  // notice.
  setDefaults(c);
  if (auto st = validateConfig(c); !st) return Err(st.error());
  return out;
}

Result<ParsedConfig> LoadConfigLenient(const std::string& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) return Err("failed to read config file: " + bytes.error());
  return ParseConfigLenient(*bytes);
}

// Fills only empty, zero, unset or negative fields; values that are already set are kept.
void setDefaults(Config& c) {
  if (c.RootDBName.empty()) c.RootDBName = kDefaultRootDBName;
  if (c.HashChunkSize == 0) c.HashChunkSize = kDefaultHashChunkSize;
  // An empty scan root becomes the home-based default; any other root is brought to
  // paths::folderForm.
  c.ScanRoot = c.ScanRoot.empty() ? defaultScanRoot() : paths::folderForm(c.ScanRoot);
  if (c.DateTimeFormat.empty()) c.DateTimeFormat = kDefaultDateTimeFormat;
  if (c.UITheme.empty()) c.UITheme = "light";
  // An unset flag becomes true; an explicit false is kept.
  if (!c.VerifyFullHashBeforeDelete) c.VerifyFullHashBeforeDelete = true;
  if (c.DefaultDeleteAction.empty()) c.DefaultDeleteAction = "delete";
  if (c.ThumbnailCacheMB < 0) c.ThumbnailCacheMB = kDefaultThumbnailCacheMB;
}

Status validateConfig(const Config& c) {
  for (const KeySpec& spec : keySpecs()) {
    if (std::string reason = spec.check(c); !reason.empty()) {
      return Err(std::string(spec.name) + " " + reason);
    }
  }
  return {};
}

// Writes every KeySpec key in table order, except verify_full_hash_before_delete when it is unset.
std::string ConfigToYaml(const Config& c) {
  YAML::Emitter out;
  // The shortest text that reads back as the same number: 0.3, not
  // 0.29999999999999999.
  const auto number = [](double v) { return fmt::format("{}", v); };
  auto list = [&out](const char* key, const std::vector<std::string>& items) {
    out << YAML::Key << key << YAML::Value;
    // An empty list is written as a flow "[]" so the key still carries an explicit empty list.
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
  out << YAML::Key << "reference_files_per_sec" << YAML::Value << number(c.ReferenceFilesPerSec);
  out << YAML::Key << "reference_gb_per_sec" << YAML::Value << number(c.ReferenceGBPerSec);
  out << YAML::Key << "reference_hash_mb_per_sec" << YAML::Value << number(c.ReferenceHashMBPerSec);
  out << YAML::Key << "hash_workers" << YAML::Value << c.HashWorkers;
  out << YAML::Key << "walk_workers" << YAML::Value << c.WalkWorkers;
  out << YAML::Key << "ui_theme" << YAML::Value << c.UITheme;
  // Left out when unset, so reading the file back leaves it unset until setDefaults makes it true.
  if (c.VerifyFullHashBeforeDelete) {
    out << YAML::Key << "verify_full_hash_before_delete" << YAML::Value
        << *c.VerifyFullHashBeforeDelete;
  }
  out << YAML::Key << "default_delete_action" << YAML::Value << c.DefaultDeleteAction;
  out << YAML::Key << "thumbnail_cache_mb" << YAML::Value << c.ThumbnailCacheMB;
  list("reference_folders", c.ReferenceFolders);
  out << YAML::Key << "similar_turns" << YAML::Value << c.SimilarTurns;
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

// Written with writeFileAtomic and mode 0644.
Status SaveConfig(const Config& config, const std::string& path) {
  return platform::writeFileAtomic(path, ConfigToYaml(config), 0644);
}

// Verification is on unless the config exists and explicitly sets it to false.
bool ShouldVerifyBeforeDelete(const Config* config) {
  if (!config || !config->VerifyFullHashBeforeDelete) return true;
  return *config->VerifyFullHashBeforeDelete;
}

namespace {

// '*' matches any run of characters; both texts are lower-cased already.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  // Greedy matching with backtracking. star is the last '*' seen and mark the text position it
  // currently absorbs up to. On a mismatch the star takes one more character and matching resumes
  // just after it. For ".trash-*" and ".trash-1000", the literal part matches, the star then takes
  // "1000", and the trailing-star loop ends with p at the pattern's end.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// Case-insensitive through toLowerUtf8. An entry without '*' must equal the whole name, so
// "@eadir" does not exclude "@eadir2", while ".Trash-*" covers ".trash-1000".
bool folderNameExcluded(const std::vector<std::string>& excludeFolders, std::string_view name) {
  const std::string lower = toLowerUtf8(name);
  for (const std::string& entry : excludeFolders) {
    const std::string pattern = toLowerUtf8(entry);
    if (pattern.find('*') == std::string::npos ? pattern == lower : wildcardMatch(pattern, lower)) {
      return true;
    }
  }
  return false;
}

// root_db_name's check rules out folder parts, so this path is always directly inside ScanRoot.
std::string defaultDBPath(const Config& config) {
  return paths::join(config.ScanRoot, config.RootDBName);
}

}  // namespace dorvane
