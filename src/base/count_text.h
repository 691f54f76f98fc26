// A count with its noun, as messages write it: "1 file", "3 files",
// "1 entry", "2 entries". The plural is given, English has too many forms.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

inline std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

inline std::string counted(int64_t n, std::string_view one) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}s", n, one);
}

}  // namespace dorvane
