// The window on Windows: the page is served on the loopback as in browser mode
// and shown as an application window of the system's Edge (--app, with a
// profile of the program's own, so that it opens a window of its own rather
// than a tab of a running browser); without Edge, in the default browser.
// The program ends when that page closes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include <string>

#include "app/app.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/wide_win.h"
#include "shell/window.h"
#include "shell/pickers.h"
#include "shell/shell.h"

namespace dorvane {
namespace {

using platform::win::narrow;

std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* folder = nullptr;
  std::string out;
  if (::SHGetKnownFolderPath(id, 0, nullptr, &folder) == S_OK) out = narrow(folder);
  ::CoTaskMemFree(folder);
  return out;
}

// Edge's executable: where its installer registers it, else its usual places.
std::string findEdge() {
  wchar_t value[MAX_PATH];
  DWORD size = sizeof value;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    size = sizeof value;
    if (::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                       nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
      const std::string path = narrow(value);
      if (platform::pathExists(path)) return path;
    }
  }
  for (const auto& id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
    const std::string base = knownFolder(id);
    if (base.empty()) continue;
    const std::string path = paths::join(base, "Microsoft\\Edge\\Application\\msedge.exe");
    if (platform::pathExists(path)) return path;
  }
  return "";
}

}  // namespace

bool windowAvailable() { return true; }

Status runWindowShell(App& app, Bridge& bridge, const WindowShellOptions& options) {
  auto pickers = desktopPickers([&app] {
    auto cfg = app.conf();
    return cfg ? cfg->ScanRoot : std::string();
  });
  HttpShellOptions http;
  http.configPath = options.configPath;
  http.pickers = pickers.get();
  http.endWithPage = true;
  http.showPage = [](const std::string& url) -> Status {
    const std::string edge = findEdge();
    if (edge.empty()) return platform::openUrl(url);
    const std::string local = knownFolder(FOLDERID_LocalAppData);
    if (local.empty()) return Err("the local application data folder is unknown");
    const std::string profile = paths::join(local, "Dorvane\\EdgeProfile");
    return platform::spawnDetached({edge, "--app=" + url, "--user-data-dir=" + profile,
                                    "--no-first-run", "--no-default-browser-check"});
  };
  return runHttpShell(app, bridge, http);
}

}  // namespace dorvane
