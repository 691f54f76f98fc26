// The desktop side on Windows: the shell opens files and shows them selected
// in Explorer, never a command line. The Launcher of the Linux side (helper
// programs) has nothing to start here.
#include "platform/wide_win.h"
// After windows.h:
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <thread>

#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane::platform {
namespace {

// The plain absolute form of a path for the shell, which does not take
// every long path: "\\?\" is dropped again where the path allows it.
std::wstring shellPath(const std::string& path) {
  std::wstring p = win::longPath(path);
  if (p.starts_with(LR"(\\?\UNC\)")) return LR"(\\)" + p.substr(8);
  if (p.starts_with(LR"(\\?\)")) return p.substr(4);
  return p;
}

// Runs fn on a thread of its own with COM initialised for it, as the shell's
// calls need, whatever the caller's thread has done with COM.
template <class Fn>
Status withCom(Fn fn) {
  Status result;
  std::thread([&] {
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(init)) {
      result = Err("COM could not be started");
      return;
    }
    result = fn();
    ::CoUninitialize();
  }).join();
  return result;
}

Status shellOpen(const std::wstring& target) {
  return withCom([&]() -> Status {
    const auto rc = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc <= 32) return Err(win::errorText(::GetLastError()));
    return {};
  });
}

}  // namespace

int64_t getCreationTime(const FileInfo& info) {
  if (!info.birthTimeNs) return 0;
  constexpr int64_t kNsPerSec = 1'000'000'000;
  const int64_t ns = *info.birthTimeNs;
  return ns / kNsPerSec - (ns % kNsPerSec < 0 ? 1 : 0);
}

Launcher systemLauncher(std::chrono::milliseconds) {
  return Launcher{
      .available = [](std::string_view program) { return inPath(program); },
      .run = [](const std::vector<std::string>& argv) -> Result<HelperExit> {
        if (auto st = spawnDetached(argv); !st) return Err(st.error());
        return HelperExit{};
      },
  };
}

Status openPath(const std::string& path, const Launcher&) {
  if (auto ok = checkNoNul(path); !ok) return ok;
  if (path.empty()) return Err("the path is empty");
  if (!pathExists(path)) return Err("not found: " + path);
  return shellOpen(shellPath(path));
}

Status revealPath(const std::string& path, const Launcher&) {
  if (auto ok = checkNoNul(path); !ok) return ok;
  if (path.empty()) return Err("the path is empty");
  const std::wstring target = shellPath(path);
  return withCom([&]() -> Status {
    PIDLIST_ABSOLUTE item = nullptr;
    const HRESULT parsed = ::SHParseDisplayName(target.c_str(), nullptr, &item, 0, nullptr);
    if (FAILED(parsed)) return Err("not found: " + path);
    const HRESULT shown = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ::CoTaskMemFree(item);
    if (FAILED(shown)) return Err("Explorer could not show " + path);
    return {};
  });
}

std::string fileUri(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:///";
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (c == '\\') {
      uri += '/';
    } else if (plain) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

Status openUrl(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return Err("not a web address: " + url);
  return shellOpen(win::widen(url));
}

bool pathExists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  return ::GetFileAttributesW(win::longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace dorvane::platform
