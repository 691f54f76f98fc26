#include "platform/wide_win.h"

#include <vector>

#include "platform/paths.h"

namespace dorvane::platform::win {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                      0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring longPath(std::string_view utf8) {
  std::wstring wide = widen(utf8);
  // A path that already has the prefix is returned as given, without cleaning.
  if (wide.starts_with(LR"(\\?\)")) return wide;
  const bool unc = wide.size() >= 2 && (wide[0] == L'\\' || wide[0] == L'/') &&
                   (wide[1] == L'\\' || wide[1] == L'/');
  // "C:\x" is absolute here, while "C:x" fails this test and is resolved against the working
  // folder.
  const bool drive = wide.size() >= 3 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/');
  if (!unc && !drive) {
    // Relative, or rooted on the current drive ("\x", "C:x"): the system
    // resolves it against the working folder.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // If resolving fails, the path is returned without cleaning or prefix.
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    // The filled length excludes the terminating null, so resize drops the null from the string.
    full.resize(n);
    wide = std::move(full);
  }
  const std::wstring cleaned = widen(paths::clean(narrow(wide), paths::Style::Windows));
  // "\\server\share\x" loses its two leading backslashes and becomes "\\?\UNC\server\share\x".
  if (cleaned.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + cleaned.substr(2);
  return LR"(\\?\)" + cleaned;
}

std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? narrow(std::wstring_view(buffer, n)) : "";
  if (buffer) ::LocalFree(buffer);
  // Trailing line breaks, spaces and full stops are removed so the text can sit inside a longer
  // message.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  // The code is used as a fallback when the system has no text for it.
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace dorvane::platform::win
