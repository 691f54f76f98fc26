// The loopback HTTP shell (browser mode and the bridge and page tests); the
// desktop window is in window.h. A shell owns the WindowContext it hands to
// App::startup and returns when the program should end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace dorvane {

class App;
class Bridge;
class DesktopPickers;

struct HttpShellOptions {
  uint16_t port = 0;             // 0: any free port
  bool openBrowser = true;       // start the desktop's browser on the page
  bool scriptedDialogs = false;  // pickers answer from a queue filled over HTTP (tests)
  std::string configPath;        // handed to App::startup
  // The desktop's choosers; null where there is no desktop, and the page
  // then shows its own.
  DesktopPickers* pickers = nullptr;
  // Shows the page once the server listens (instead of openBrowser); an
  // error is logged and the server keeps running.
  std::function<Status(const std::string& url)> showPage;
  // The page is the program's window: the program ends when the page says it
  // closes (and no page comes back within seconds, as after a reload) or when
  // its heartbeat stops.
  bool endWithPage = false;
};

// Serves the page and the bridge on 127.0.0.1 until SIGINT or SIGTERM.
Status runHttpShell(App& app, Bridge& bridge, const HttpShellOptions& options);

}  // namespace dorvane
