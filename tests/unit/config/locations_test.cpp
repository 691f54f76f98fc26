/*
 * Checks resolveLocations with a table of cases. Each case gives an executable path, an optional
 * override, a platform flag, the files that exist and the environment, and names the config file
 * and the cache, state and thumbnail folders expected. The loop builds LocationInputs from each
 * case. Its env and exists callbacks read only that case's map and set, so no result depends on
 * the real machine.
 */
#include "config/locations.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dorvane {
namespace {

struct Case {
  const char* name;
  std::string executable;
  // An empty string means no override was given; only the "--config" case sets one.
  std::string override;
  bool windows;
  std::set<std::string> files;
  std::map<std::string, std::string> env;
  // An empty expected cache or state means the resolver sets none, as in the build-folder,
  // beside-the-executable and Windows cases.
  std::string config, cache, state;
  std::string thumbnails;
};

TEST(Locations, ChoosesTheFileInForce) {
  const std::map<std::string, std::string> home{{"HOME", "/home/ann"}};
  const Case cases[] = {
      {"installed: XDG defaults below HOME", "/usr/bin/dorvane", "", false, {}, home,
       "/home/ann/.config/dorvane/dorvane.yaml", "/home/ann/.cache/dorvane",
       "/home/ann/.local/state/dorvane", "/home/ann/.cache/dorvane/thumbnails"},
      {"installed: the XDG variables", "/usr/bin/dorvane", "", false, {},
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "/c"},
        {"XDG_STATE_HOME", "/s"}},
       "/cfg/dorvane/dorvane.yaml", "/c/dorvane", "/s/dorvane", "/c/dorvane/thumbnails"},
      {"a relative XDG variable is ignored", "/usr/bin/dorvane", "", false, {},
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_CACHE_HOME", "rel"}},
       "/home/ann/.config/dorvane/dorvane.yaml", "/home/ann/.cache/dorvane",
       "/home/ann/.local/state/dorvane", "/home/ann/.cache/dorvane/thumbnails"},
      {"build folder: beside the executable", "/src/build/release/dorvane", "", false,
       {"/src/build/release/CMakeCache.txt"}, home, "/src/build/release/dorvane.yaml", "", "",
       "/home/ann/.cache/dorvane/thumbnails"},
      {"build folder: the thumbnails follow XDG_CACHE_HOME all the same", "/src/build/release/dorvane",
       "", false, {"/src/build/release/CMakeCache.txt"}, {{"HOME", "/home/ann"}, {"XDG_CACHE_HOME", "/c"}},
       "/src/build/release/dorvane.yaml", "", "", "/c/dorvane/thumbnails"},
      {"no home and no variable: no thumbnail folder", "/src/build/release/dorvane", "", false,
       {"/src/build/release/CMakeCache.txt"}, {}, "/src/build/release/dorvane.yaml", "", "", ""},
      {"an existing file beside the executable wins", "/opt/d/dorvane", "", false,
       {"/opt/d/dorvane.yaml"}, home, "/opt/d/dorvane.yaml", "", "",
       "/home/ann/.cache/dorvane/thumbnails"},
      {"--config wins over the file beside", "/opt/d/dorvane", "/etc/x.yaml", false,
       {"/opt/d/dorvane.yaml"}, home, "/etc/x.yaml", "/home/ann/.cache/dorvane",
       "/home/ann/.local/state/dorvane", "/home/ann/.cache/dorvane/thumbnails"},
      {"Windows: always beside", "C:\\Dorvane\\dorvane.exe", "", true, {},
       {{"HOME", "/home/ann"}, {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}},
       "C:\\Dorvane\\dorvane.yaml", "", "", "C:\\Users\\ann\\AppData\\Local\\Dorvane\\thumbnails"},
  };
  for (const Case& c : cases) {
    // All cases run in one test, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    LocationInputs in;
    in.executable = c.executable;
    in.configOverride = c.override;
    in.windows = c.windows;
    // A name missing from the case's map gives nullopt, so an empty map leaves HOME unset; the
    // no-home case relies on this and expects no thumbnail folder.
    in.env = [&c](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // Existence comes only from the case's set, so a build folder is seen only when its
    // CMakeCache.txt path is listed.
    in.exists = [&c](const std::string& path) { return c.files.contains(path); };
    const Locations got = resolveLocations(in);
    EXPECT_EQ(got.configFile, c.config);
    EXPECT_EQ(got.cacheDir, c.cache);
    EXPECT_EQ(got.stateDir, c.state);
    EXPECT_EQ(got.thumbnailDir, c.thumbnails);
    // Every outcome must carry an explanation, whichever rule chose the paths.
    EXPECT_FALSE(got.reason.empty());
  }
}

}  // namespace
}  // namespace dorvane
