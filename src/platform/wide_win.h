// Helpers of the Windows implementation files: names are UTF-8 inside the
// program and UTF-16 at the system boundary; every file name handed to the
// system is in its long form (\\?\), so deep archive trees are reachable
// beyond MAX_PATH. For the Windows implementation files of platform and shell.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane::platform::win {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// The absolute long form of a path: "C:\a\b" -> "\\?\C:\a\b",
// "\\server\share\x" -> "\\?\UNC\server\share\x"; a relative path is made
// absolute against the working folder first. "." and ".." are resolved and
// "/" becomes "\", as the system no longer does either after the prefix.
std::wstring longPath(std::string_view utf8);

// The system's text for an error code, without the trailing line break.
std::string errorText(DWORD code);
inline std::string lastErrorText() { return errorText(::GetLastError()); }

// 100 ns ticks since 1601-01-01 to ns since 1970-01-01.
constexpr int64_t kEpochDifferenceTicks = 116444736000000000LL;
inline int64_t fileTimeToUnixNs(int64_t ticks) { return (ticks - kEpochDifferenceTicks) * 100; }
// The inverse, rounded down to the 100 ns a file time can hold.
inline int64_t unixNsToFileTime(int64_t unixNs) {
  const int64_t ticks = unixNs / 100 - (unixNs % 100 < 0 ? 1 : 0);
  return ticks + kEpochDifferenceTicks;
}
inline int64_t fileTimeToUnixNs(const FILETIME& t) {
  return fileTimeToUnixNs(static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime));
}

// Owns a kernel handle; closes it on every way out.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

// Files are opened sharing read, write and delete with other programs, as
// Explorer does: reading a file for its hash must not lock it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace dorvane::platform::win
