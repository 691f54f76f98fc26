#include "base/timefmt.h"

#include <ctime>

namespace dorvane {

std::string formatCreated(int64_t unixSeconds, std::string_view layout) {
  if (unixSeconds <= 0 || layout.empty()) return {};
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return {};
  const std::string format(layout);
  // strftime answers 0 both for a full buffer and for an empty result, so the
  // buffer grows a few times before the layout counts as printing nothing.
  std::string out;
  for (size_t size = 128; size <= 64 * 1024; size *= 8) {
    out.resize(size);
    const size_t n = std::strftime(out.data(), out.size(), format.c_str(), &local);
    if (n > 0) {
      out.resize(n);
      return out;
    }
  }
  return {};
}

}  // namespace dorvane
