#include "base/timefmt.h"

#include <ctime>
#include <vector>

namespace dorvane {

std::string formatLocalTime(int64_t seconds, std::string_view layout) {
  if (seconds <= 0 || layout.empty()) return {};
  const auto t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return {};
  struct tm local {};
  if (!::localtime_r(&t, &local)) return {};
  const std::string format(layout);
  // strftime answers 0 both for "did not fit" and for an empty result, so the
  // buffer grows a few times before the layout is taken to print nothing.
  for (size_t size = 64; size <= 64 * 1024; size *= 8) {
    std::vector<char> buffer(size);
    const size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
    if (n > 0) return std::string(buffer.data(), n);
  }
  return {};
}

}  // namespace dorvane
