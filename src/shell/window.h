// The desktop window on Linux: a GTK 3 window with a WebKitGTK web view that
// shows the embedded page and nothing else. The page's calls reach the bridge
// through a script message handler; each call runs on a thread of its own and
// its reply, like every event, is handed back to the GTK main loop, which never
// waits for the application object.
#pragma once

#include <string>

#include "base/result.h"

namespace dorvane {

class App;
class Bridge;

struct WindowShellOptions {
  std::string configPath;  // handed to App::startup
  // Lets WebKitGTK's WebDriver drive the web view (tests only).
  bool automation = false;
};

// True when GTK can open the display; call before runWindowShell, on the
// thread that will run it.
bool windowAvailable();

// Shows the window until it is closed (or SIGINT/SIGTERM), then stops the
// running operations and returns.
Status runWindowShell(App& app, Bridge& bridge, const WindowShellOptions& options);

}  // namespace dorvane
