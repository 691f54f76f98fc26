// The desktop side of the program: a file's creation time, opening a path with
// the desktop's default application and showing a file in the file manager.
// Helper programs are started with argument vectors, never through a shell;
// how they are started is a Launcher, so tests see the exact argument vectors
// without starting anything. All functions are safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace dorvane::platform {

// Seconds since 1970-01-01 UTC of the birth time, rounded down (also before
// 1970); 0 when the file system records none.
int64_t getCreationTime(const FileInfo& info);

// How a helper program ended: its exit code (0 also when it was still running
// at the end of the wait, as a viewer started in the foreground is) and the
// start of what it wrote to its error stream.
struct HelperExit {
  int code = 0;
  int signal = 0;  // the signal that ended it, -1 for another abnormal end
  std::string errorOutput;
};

struct Launcher {
  // True when the program can be started (found in PATH).
  std::function<bool(std::string_view program)> available;
  // Starts argv and waits a short while for its verdict. An error only when
  // it could not be started at all.
  std::function<Result<HelperExit>(const std::vector<std::string>& argv)> run;
};

// Starts programs for real. A helper gets wait to end before it is taken to
// have succeeded and left running: xdg-open may keep a viewer in the
// foreground, and the page must not hang on it.
Launcher systemLauncher(std::chrono::milliseconds wait = std::chrono::seconds(8));

// Opens path with the desktop's default application (xdg-open, else gio).
// A relative path is handed on as "./path", so that no name can be read as an
// option or a URL.
Status openPath(const std::string& path, const Launcher& launcher = systemLauncher());

// Shows path selected in the file manager through the D-Bus call
// org.freedesktop.FileManager1.ShowItems; when that is not possible, opens the
// folder that contains path instead.
Status revealPath(const std::string& path, const Launcher& launcher = systemLauncher());

// "file://" and the absolute path with every byte other than an unreserved
// character or "/" percent-encoded, so the URI is plain ASCII without quotes.
// REQUIRES: absolutePath starts with "/".
std::string fileUri(std::string_view absolutePath);

// Opens an http(s) address in the desktop's default browser (xdg-open;
// ShellExecute on Windows) without waiting for it.
Status openUrl(const std::string& url);

// True when information about path can be obtained (a link is followed).
bool pathExists(const std::string& path);

}  // namespace dorvane::platform
