// Program entry: parses the few options, creates the one App and runs a shell.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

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

// WebKit's allocator starts a thread while the libraries load, before the
// browser-mode shell blocks the ending signals in its threads; SIGINT or
// SIGTERM delivered to that thread would end the program on the spot, in the
// middle of a scan. Should such a thread take one, this blocks the signal there
// for good and sends it to the process again, where the shell's waiter takes it.
void passOnEndingSignal(int sig, siginfo_t*, void* context) {
  sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, sig);
  kill(getpid(), sig);
}

void passOnEndingSignals() {
  struct sigaction action {};
  action.sa_sigaction = passOnEndingSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  dorvane::HttpShellOptions options;
  std::string configPath;
  bool serve = false;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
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
      pickers = dorvane::gtkThreadPickers([&app] {
        auto cfg = app.conf();
        return cfg ? cfg->ScanRoot : std::string();
      });
    }
    if (!serve) options.openBrowser = false;
    options.pickers = pickers.get();
    passOnEndingSignals();
    st = dorvane::runHttpShell(app, bridge, options);
  }
  if (!st) {
    std::cerr << "Error: " << st.error() << "\n";
    return 1;
  }
  return 0;
}
