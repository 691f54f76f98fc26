#include "base/timefmt.h"

#include <cstring>

#include <ctime>

namespace dorvane {

std::string formatCreated(int64_t unixSeconds, std::string_view layout) {
  if (unixSeconds <= 0 || layout.empty()) return {};
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return {};
  // Called once per file of a result: the usual layout and text fit on the
  // stack, so only the answer is allocated.
  char shortFormat[128];
  std::string longFormat;
  const char* format = shortFormat;
  if (layout.size() < sizeof shortFormat) {
    std::memcpy(shortFormat, layout.data(), layout.size());
    shortFormat[layout.size()] = '\0';
  } else {
    longFormat.assign(layout);
    format = longFormat.c_str();
  }
  char shortText[128];
  if (const size_t n = std::strftime(shortText, sizeof shortText, format, &local); n > 0) {
    return std::string(shortText, n);
  }
  // strftime answers 0 both for a full buffer and for an empty result, so the
  // buffer grows a few times before the layout counts as printing nothing.
  std::string out;
  for (size_t size = 1024; size <= 64 * 1024; size *= 8) {
    out.resize(size);
    const size_t n = std::strftime(out.data(), out.size(), format, &local);
    if (n > 0) {
      out.resize(n);
      return out;
    }
  }
  return {};
}

}  // namespace dorvane
