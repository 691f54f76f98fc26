// The configuration in force and the bound configuration methods of App.
#include <fmt/format.h>

#include "app/app.h"
#include "base/log.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane {
namespace {

// %q: the text in double quotes with special characters escaped.
std::string quoteText(std::string_view s) {
  // Builds the %q form: wraps the text in double quotes, escapes quote, backslash, newline,
  // carriage return and tab, and writes every other byte below 0x20 and the byte 0x7F as \x plus
  // two lowercase hex digits, so byte 0x01 becomes \x01. Bytes from 0x80 up are copied as they
  // are, so UTF-8 letters stay readable.
  std::string out = "\"";
  for (const char ch : s) {
    // Without the cast, bytes from 0x80 up would be negative as a signed char, would pass the c <
    // 0x20 test and would be escaped one by one.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

}  // namespace

// The shared lock covers only the pointer copy. A caller keeps a snapshot that stays unchanged,
// because writers swap in a new Config and never edit the old one. The pointer can be null, which
// is why callers fall back to DefaultConfig().
std::shared_ptr<const Config> App::conf() const {
  std::shared_lock lock(cfgMu);
  return cfg;
}

void App::setConf(Config config) {
  // The Config is built before the lock is taken, so the exclusive hold covers only the swap.
  auto next = std::make_shared<const Config>(std::move(config));
  std::unique_lock lock(cfgMu);
  cfg = std::move(next);
}

Status App::updateConf(const std::function<void(Config&)>& change) {
  // One exclusive hold spans the read, the change, the save and the swap, so two updates at the
  // same time cannot both start from the same copy and lose one change. The change runs under this
  // lock, so it must not take cfgMu again.
  std::unique_lock lock(cfgMu);
  Config copy = cfg ? *cfg : DefaultConfig();
  change(copy);
  // The user's file could not be loaded: writing it now would replace their
  // text with the defaults. The change holds for this session only.
  if (!cfgUnloadable.empty()) {
    cfg = std::make_shared<const Config>(std::move(copy));
    return Err("the configuration file " + cfgPath + " cannot be loaded (" + cfgUnloadable +
               "); the setting is not saved until the file is fixed in the Config tab");
  }
  // Writing the record now would replace the values the notices name with
  // their defaults, and a key written twice, without the user seeing it.
  if (!cfgNotices.empty()) {
    cfg = std::make_shared<const Config>(std::move(copy));
    return Err("the configuration file " + cfgPath + " has problems (" + cfgNotices.front() +
               "); the setting is not saved until the file is fixed in the Config tab");
  }
  // The save comes before the swap: if writing fails, the configuration in force stays as it was
  // and the caller gets the error.
  if (auto st = SaveConfig(copy, cfgPath); !st) return st;
  cfg = std::make_shared<const Config>(std::move(copy));
  return {};
}

std::shared_ptr<const Config> App::GetConfig() { return conf(); }

// The reason the file could not be loaded comes first, then each notice in stored order.
std::vector<std::string> App::GetConfigNotices() {
  std::shared_lock lock(cfgMu);
  std::vector<std::string> out;
  if (!cfgUnloadable.empty()) {
    out.push_back("The file cannot be read (" + cfgUnloadable + "); every setting is at its default");
  }
  out.insert(out.end(), cfgNotices.begin(), cfgNotices.end());
  return out;
}

std::string App::GetConfigPath() {
  std::shared_lock lock(cfgMu);
  return cfgPath;
}

// exchange(false) clears the flag as it reads it, so a created file is reported to one caller
// only.
bool App::WasConfigCreated() { return configJustCreated.exchange(false); }

std::string App::LoadConfigText() {
  if (auto text = platform::readFile(GetConfigPath())) return *text;
  return ConfigToYaml(DefaultConfig());
}

std::string App::LoadDefaultConfigText() {
  {
    std::unique_lock lock(cfgMu);
    cfgPath = defaultCfgPath;
  }
  auto loaded = LoadConfigLenient(defaultCfgPath);
  if (loaded) {
    adoptParsedConfig(std::move(*loaded));
  } else {
    // Loading failed, so the defaults are in force. A file that exists but could not be loaded is
    // marked, so that updateConf does not overwrite the user's text. A missing file is not marked,
    // so a later change can create it.
    setConf(DefaultConfig());
    if (platform::readFile(defaultCfgPath)) markConfigUnloadable(defaultCfgPath);
  }
  return LoadConfigText();
}

Status App::SaveConfigText(const std::string& text) {
  // The text is parsed before any lock or write, so text that does not parse never reaches the
  // disk.
  auto parsed = ParseConfig(text);
  if (!parsed) return Err("invalid config, not saved: " + parsed.error());
  std::unique_lock lock(cfgMu);
  // A failed write returns before anything changes, so the configuration, the path and the notices
  // stay as they were.
  if (auto st = platform::writeFileAtomic(cfgPath, text, 0644); !st) return st;
  cfg = std::make_shared<const Config>(std::move(*parsed));
  // The file now holds text that parsed, so the earlier reasons for refusing to save no longer
  // apply.
  cfgUnloadable.clear();
  cfgNotices.clear();
  return {};
}

Status App::SaveConfigFile(const std::string& path, const std::string& text) {
  auto parsed = ParseConfig(text);
  if (!parsed) return Err("invalid config, not saved: " + parsed.error());
  std::unique_lock lock(cfgMu);
  if (auto st = platform::writeFileAtomic(path, text, 0644); !st) return st;
  cfg = std::make_shared<const Config>(std::move(*parsed));
  // The path changes only after the write succeeds.
  cfgPath = path;
  cfgUnloadable.clear();
  cfgNotices.clear();
  return {};
}

Result<std::string> App::LoadConfigFile(const std::string& path) {
  auto loaded = LoadConfigLenient(path);
  // On failure the path and the configuration in force stay unchanged.
  if (!loaded) return Err(loaded.error());
  {
    std::unique_lock lock(cfgMu);
    cfgPath = path;
  }
  adoptParsedConfig(std::move(*loaded));
  auto text = platform::readFile(path);
  // If the file cannot be read back, the page gets an empty string.
  return text ? *text : std::string();
}

Status App::SetTheme(const std::string& theme) {
  if (theme != "light" && theme != "dark" && theme != "system" && theme != "auto") {
    return Err("unknown theme " + quoteText(theme));
  }
  // "auto" is stored as "system", so only three values ever reach the file.
  const std::string chosen = theme == "auto" ? "system" : theme;
  return updateConf([&](Config& c) { c.UITheme = chosen; });
}

Status App::SetVerifyBeforeDelete(bool on) {
  return updateConf([on](Config& c) { c.VerifyFullHashBeforeDelete = on; });
}

Status App::SetDefaultDeleteAction(const std::string& action) {
  if (action != "delete" && action != "quarantine") {
    return Err(ErrorCode::Refused,
               "default delete action must be delete or quarantine, not \"" + action + "\"");
  }
  return updateConf([&](Config& c) { c.DefaultDeleteAction = action; });
}

Status App::SetReferenceFolder(const std::string& folder, bool on) {
  // The folder is checked alone, on top of the defaults, so a problem elsewhere in the current
  // settings cannot refuse this change.
  Config probe = DefaultConfig();
  probe.ReferenceFolders = {folder};
  if (auto st = validateConfig(probe); !st) return Err(ErrorCode::Refused, st.error());
  return updateConf([&](Config& c) {
    std::vector<std::string> kept;
    for (const std::string& f : c.ReferenceFolders) {
      // Every entry that names the same path per sameFilePath is dropped, so turning a folder on
      // never lists it twice and turning it off removes every spelling of it.
      if (!paths::sameFilePath(f, folder)) kept.push_back(f);
    }
    if (on) kept.push_back(folder);
    c.ReferenceFolders = std::move(kept);
  });
}

void App::SetScanRoot(const std::string& path) {
  // The caller gets no status: a failed save is only logged, while the new root stays in force
  // whenever updateConf swapped it in.
  if (auto st = updateConf([&](Config& c) { c.ScanRoot = paths::folderForm(path); });
      !st) {
    logErrorf("saving scan root: %s", st.error());
  }
}

}  // namespace dorvane
