// Program entry: parses the few options, creates the one App and runs a shell.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "app/app.h"
#include "bridge/bridge.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

constexpr const char* kUsage =
    "usage: dorvane [--serve] [--port N] [--no-open] [--config FILE] [--scripted-dialogs]\n";

}  // namespace

int main(int argc, char** argv) {
  dorvane::HttpShellOptions options;
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--serve") {
      // Browser mode is the only shell for now; the flag keeps scripts stable
      // once the desktop window exists.
    } else if (arg == "--no-open") {
      options.openBrowser = false;
    } else if (arg == "--scripted-dialogs") {
      options.scriptedDialogs = true;
    } else if (arg == "--config" && hasValue) {
      configPath = argv[++i];
    } else if (arg == "--port" && hasValue) {
      const std::string_view v = argv[++i];
      unsigned port = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec != std::errc() || end != v.data() + v.size() || port > 65535) {
        std::cerr << "Error: invalid port " << v << "\n" << kUsage;
        return 2;
      }
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "Error: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (configPath.empty()) {
    auto exe = dorvane::platform::executablePath();
    if (!exe) {
      std::cerr << "Error: " << exe.error() << "\n";
      return 1;
    }
    configPath = dorvane::paths::siblingWithExtension(*exe, ".yaml");
  }
  options.configPath = configPath;

  dorvane::App app;
  dorvane::Bridge bridge;
  dorvane::bindApp(bridge, app);
  if (auto st = dorvane::runHttpShell(app, bridge, options); !st) {
    std::cerr << "Error: " << st.error() << "\n";
    return 1;
  }
  return 0;
}
