// Each test process gets a home folder of its own. ctest runs tests two at a
// time, and an operation started in an App with no scan root configured locks
// the index folder of the default root, the home folder: two such tests would
// refuse each other as "another Dorvane program". The folder also keeps tests
// from reading or writing the developer's own configuration.
#ifndef _WIN32
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct OwnHome {
  std::string path;
  OwnHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvane-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("dorvane_tests: mkdtemp for HOME");
      return;
    }
    path = pattern;
    ::setenv("HOME", path.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      ::unsetenv(name);
    }
  }
  ~OwnHome() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const OwnHome ownHome;

}  // namespace
#endif
