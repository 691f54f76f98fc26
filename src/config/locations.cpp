/*
 * Works out where the configuration file, the cache and state folders and the thumbnail cache lie,
 * from an injected environment and file-existence test, so the choice depends on nothing else.
 * resolveLocations produces a Locations record; createXdgFolders then makes its missing folders,
 * and startLog opens the log in its state folder. A configuration beside the program leaves the
 * cache and state folders empty, so no log file is written in that case.
 */
#include "config/locations.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/logging.h"
#include "base/version.h"
#include "platform/paths.h"

namespace dorvane {

namespace {

std::string folderOf(const std::string& path) {
  // Either separator counts, so Windows paths split too; "/opt/bin/dorvane" gives "/opt/bin", and
  // a bare name gives ".".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An XDG base directory: the variable when it holds an absolute path (the
// standard says to ignore a relative one), else the default below HOME.
std::string xdgDir(const LocationInputs& in, const char* variable, const char* fallback) {
  if (auto value = in.env(variable); value && !value->empty() && (*value)[0] == '/') {
    return *value;
  }
  std::string home = in.env("HOME").value_or("");
  // With no HOME, the XDG defaults fall under /tmp, such as "/tmp/.cache".
  if (home.empty()) home = "/tmp";
  return home + "/" + fallback;
}

// The thumbnails' folder (see Locations::thumbnailDir).
std::string thumbnailDir(const LocationInputs& in) {
  if (in.windows) {
    const std::string local = in.env("LOCALAPPDATA").value_or("");
    // An unknown LOCALAPPDATA yields an empty folder, which keeps no thumbnails.
    return local.empty() ? std::string() : local + "\\Dorvane\\thumbnails";
  }
  if (auto value = in.env("XDG_CACHE_HOME"); value && !value->empty() && (*value)[0] == '/') {
    return *value + "/dorvane/thumbnails";
  }
  std::string home = in.env("HOME").value_or("");
  if (home.empty()) return {};
  // Dropping a trailing slash turns "/home/u/" into "/home/u/.cache/dorvane/thumbnails".
  if (home.back() == '/') home.pop_back();
  return home + "/.cache/dorvane/thumbnails";
}

}  // namespace

Locations resolveLocations(const LocationInputs& in) {
  Locations out;
  out.thumbnailDir = thumbnailDir(in);
  const std::string beside = paths::siblingWithExtension(in.executable, ".yaml");
  if (!in.configOverride.empty()) {
    out.configFile = in.configOverride;
    out.reason = "--config";
  } else if (in.windows) {
    out.configFile = beside;
    out.reason = "beside the program";
  } else if (in.exists(beside)) {
    out.configFile = beside;
    out.reason = "beside the program, where the file exists";
  } else if (in.exists(folderOf(in.executable) + "/CMakeCache.txt")) {
    out.configFile = beside;
    out.reason = "beside the program, run from its build folder";
  }
  // Only a file found beside the program returns here. With --config, the cache and state folders
  // are still resolved on non-Windows systems.
  if (!out.configFile.empty() && out.reason != "--config") return out;
  if (!in.windows) {
    out.cacheDir = xdgDir(in, "XDG_CACHE_HOME", ".cache") + "/dorvane";
    out.stateDir = xdgDir(in, "XDG_STATE_HOME", ".local/state") + "/dorvane";
  }
  if (out.configFile.empty()) {
    out.configFile = xdgDir(in, "XDG_CONFIG_HOME", ".config") + "/dorvane/dorvane.yaml";
    out.reason = "the user's configuration folder";
    // This is the only place xdg becomes true, so createXdgFolders creates the configuration's
    // folder only in this case.
    out.xdg = true;
  }
  return out;
}

void createXdgFolders(const Locations& where) {
  const std::string configFolder = where.xdg ? folderOf(where.configFile) : std::string();
  for (const std::string& folder : {configFolder, where.cacheDir, where.stateDir}) {
    if (folder.empty()) continue;
    const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
    std::error_code ec;
    // Folders that already exist are skipped, so their permissions stay as they are.
    if (std::filesystem::exists(path, ec)) continue;
    // A failure shows later, where the file is written.
    std::filesystem::create_directories(path, ec);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
}

void startLog(const Locations& where) {
  logToJournalIfService();
  std::string trouble;
  if (!where.stateDir.empty()) {
    // A log-file failure is kept until after the first entry, so the warning follows the start-up
    // line.
    if (auto st = logToFile(where.stateDir + "/dorvane.log"); !st) trouble = st.error();
  }
  logInfo(fmt::format("Dorvane {} started; configuration {} ({})", version(), where.configFile,
                      where.reason));
  if (!trouble.empty()) logWarning(trouble);
}

}  // namespace dorvane
