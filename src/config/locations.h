// Where the program keeps its configuration, caches and log. A program run
// from its build folder, or one with a dorvane.yaml beside it, keeps its
// configuration beside the executable, as does every Windows build; an
// installed program follows the XDG base directories of its user. --config
// names the file in every case.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dorvane {

struct Locations {
  std::string configFile;
  std::string cacheDir;  // empty beside the executable
  std::string stateDir;  // the log's folder; empty beside the executable
  // The thumbnails' disk cache: a cache of the user's, never beside the
  // program nor in a scanned folder, so also for a program run from its
  // build folder: $XDG_CACHE_HOME/dorvane/thumbnails (~/.cache/... without
  // it), %LOCALAPPDATA%\Dorvane\thumbnails on Windows; empty when neither
  // the variable nor the home folder is known (nothing is then kept).
  std::string thumbnailDir;
  // Why this configuration file is in force, for --help and the Info tab.
  std::string reason;
  bool xdg = false;  // the configuration is in the user's XDG folder
};

struct LocationInputs {
  std::string executable;      // absolute path of the running program
  std::string configOverride;  // --config, empty when not given
  bool windows = false;
  // The environment (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, HOME;
  // LOCALAPPDATA on Windows).
  std::function<std::optional<std::string>(const char*)> env;
  // Whether a file exists (the configuration beside the executable, the build
  // folder's CMakeCache.txt).
  std::function<bool(const std::string&)> exists;
};

Locations resolveLocations(const LocationInputs& in);

// Creates the cache and state folders and the folder of an XDG configuration
// (rwx------) where they are missing, so that the first start can write there.
void createXdgFolders(const Locations& where);

// Starts the log: the journal when run as a systemd unit, the rotating file
// dorvane.log in the state folder (when there is one), and a first entry
// naming the version and the configuration in force.
void startLog(const Locations& where);

}  // namespace dorvane
