// Program entry: parses the few options, creates the one App and runs a shell.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "bridge/bridge.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "shell/gtk_shell.h"
#include "shell/pickers.h"
#include "shell/shell.h"

namespace {

constexpr const char* kUsage =
    "usage: dorvane [--config FILE]                      the window (browser mode without a display)\n"
    "       dorvane --serve [--port N] [--no-open] [--config FILE] [--scripted-dialogs]\n";

}  // namespace

int main(int argc, char** rawArgv) {
  dorvane::platform::limitAllocatorPools();
  const std::vector<std::string> argv = dorvane::platform::commandLineArguments(argc, rawArgv);
  dorvane::HttpShellOptions options;
  std::string configPath;
  bool serve = false;
  bool automation = false;
  const int count = static_cast<int>(argv.size());
  for (int i = 1; i < count; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < count;
    if (arg == "--serve") {
      serve = true;
    } else if (arg == "--automation") {
      automation = true;  // WebKitGTK's WebDriver drives the window (tests)
    } else if (arg == "--no-open") {
      options.openBrowser = false;
      serve = true;
    } else if (arg == "--scripted-dialogs") {
      options.scriptedDialogs = true;
      serve = true;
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
      serve = true;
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
  dorvane::Status st;
  if (!serve && dorvane::windowAvailable()) {
    st = dorvane::runWindowShell(app, bridge, {configPath, automation});
  } else {
    // Browser mode. Without a display nobody could see a browser started
    // here: the address is printed for a browser elsewhere (an SSH tunnel),
    // and the page shows its own choosers.
    if (!serve) std::cerr << "No display: Dorvane runs in browser mode.\n";
    std::unique_ptr<dorvane::DesktopPickers> pickers;
    if (!options.scriptedDialogs) {
      pickers = dorvane::desktopPickers([&app] {
        auto cfg = app.conf();
        return cfg ? cfg->ScanRoot : std::string();
      });
    }
    if (!serve) options.openBrowser = false;
    options.pickers = pickers.get();
    // WebKit's allocator starts a thread while the libraries load, before the
    // shell's watcher blocks the ending signals in its threads.
    dorvane::platform::routeEndingSignals();
    st = dorvane::runHttpShell(app, bridge, options);
  }
  if (!st) {
    std::cerr << "Error: " << st.error() << "\n";
    return 1;
  }
  return 0;
}
