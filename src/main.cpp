// Program entry: a subcommand runs the command line (src/cli/); otherwise the
// options choose the window or browser mode, over the one App. On Linux this
// file builds two programs: `dorvane` without GTK and WebKitGTK (browser mode
// and the command line), which hands a run that could show a window to
// `dorvane-window` (DORVANE_WITH_WINDOW) when that is installed.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/logging.h"
#include "base/version.h"
#include "bridge/bridge.h"
#include "cli/cli.h"
#include "config/locations.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/platform.h"
#ifdef DORVANE_WITH_WINDOW
#include "shell/window.h"
#include "shell/pickers.h"
#endif
#include "shell/shell.h"

namespace {

constexpr const char* kUsage =
    "usage: dorvane [--config FILE]                      the window (browser mode without a display)\n"
    "       dorvane --serve [--port N] [--no-open] [--address-file FILE] [--config FILE]\n"
    "               [--scripted-dialogs]\n"
    "       dorvane scan|dupes|compare|search|sizes|quarantine ...   (dorvane COMMAND --help)\n"
    "       dorvane --version\n"
    "Everywhere: --log-level debug|info|warning|error|off (default info)\n";

std::string executable() {
  auto exe = dorvane::platform::executablePath();
  return exe ? *exe : std::string();
}

dorvane::Locations locate(const std::string& configOverride) {
  dorvane::LocationInputs in;
  in.executable = executable();
  in.configOverride = configOverride;
#ifdef _WIN32
  in.windows = true;
#endif
  in.env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  in.exists = [](const std::string& path) { return dorvane::platform::pathExists(path); };
  return dorvane::resolveLocations(in);
}

#if !defined(DORVANE_WITH_WINDOW) && !defined(_WIN32)
// The window program of the desktop package: beside this one (a build
// folder), else in the package's libexec folder.
std::string windowProgram() {
  const std::string exe = executable();
  const std::string dir = exe.substr(0, exe.find_last_of('/'));
  for (const std::string& candidate :
       {dir + "/dorvane-window", dir + "/../libexec/dorvane/dorvane-window"}) {
    if (dorvane::platform::pathExists(candidate)) return candidate;
  }
  return {};
}

bool displayPresent() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}
#endif

}  // namespace

int main(int argc, char** rawArgv) {
  dorvane::platform::limitAllocatorPools();
  const std::vector<std::string> argv = dorvane::platform::commandLineArguments(argc, rawArgv);
  if (argv.size() > 1 && dorvane::cli::isCommand(argv[1])) {
    return dorvane::cli::run(argv, {locate});
  }
  dorvane::HttpShellOptions options;
  std::string configOverride;
  bool serve = false;
  bool automation = false;
  bool help = false;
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
      configOverride = argv[++i];
    } else if (arg == "--address-file" && hasValue) {
      // Where a service's user finds the address with its token: readable by
      // the user alone.
      const std::string file = argv[++i];
      options.showPage = [file](const std::string& url) {
        return dorvane::platform::writeFileAtomic(file, url + "\n", 0600);
      };
      options.openBrowser = false;
      serve = true;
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
    } else if (arg == "--log-level" && hasValue) {
      dorvane::LogLevel level;
      if (!dorvane::parseLogLevel(argv[++i], level)) {
        std::cerr << "Error: unknown log level " << argv[i] << "\n" << kUsage;
        return 2;
      }
      dorvane::setLogLevel(level);
    } else if (arg == "--version") {
      std::cout << "dorvane " << dorvane::version() << "\n";
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else {
      std::cerr << "Error: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  const dorvane::Locations where = locate(configOverride);
  if (help) {
    std::cout << kUsage << "\nConfiguration in force: " << where.configFile << " ("
              << where.reason << ")\n";
    return 0;
  }
#if !defined(DORVANE_WITH_WINDOW) && !defined(_WIN32)
  // A window needs GTK, which this program does not load: the desktop
  // package's window program runs instead (also for browser mode, where it
  // shows the desktop's choosers).
  if (displayPresent()) {
    if (const std::string window = windowProgram(); !window.empty()) {
      std::vector<std::string> args = argv;
      args[0] = window;
      const auto replaced = dorvane::platform::replaceProcess(window, args);
      std::cerr << "Error: " << replaced.error() << "\n";
    }
  }
#endif
  const std::string& configPath = where.configFile;
  if (configPath.empty()) {
    std::cerr << "Error: cannot find the program's own path\n";
    return 1;
  }
  dorvane::createXdgFolders(where);
  dorvane::startLog(where);
  options.configPath = configPath;

  dorvane::App app;
  app.setThumbnailFolder(where.thumbnailDir);
  dorvane::Bridge bridge;
  dorvane::bindApp(bridge, app);
  dorvane::Status st;
#ifdef DORVANE_WITH_WINDOW
  if (!serve && dorvane::windowAvailable()) {
    st = dorvane::runWindowShell(app, bridge, {configPath, automation});
  } else
#else
  (void)automation;
#endif
  {
    // Browser mode. Without a display nobody could see a browser started
    // here: the address is printed for a browser elsewhere (an SSH tunnel),
    // and the page shows its own choosers.
    if (!serve) std::cerr << "No display: Dorvane runs in browser mode.\n";
#ifdef DORVANE_WITH_WINDOW
    std::unique_ptr<dorvane::DesktopPickers> pickers;
    if (!options.scriptedDialogs) {
      pickers = dorvane::desktopPickers([&app] {
        auto cfg = app.conf();
        return cfg ? cfg->ScanRoot : std::string();
      });
    }
    options.pickers = pickers.get();
#endif
    if (!serve) options.openBrowser = false;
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
