// A byte count as people read it in messages: "812 B", "12.0 MB", "1.5 GB"
// (decimal units, one decimal place).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace dorvane {

inline std::string formatByteSize(int64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1000) return fmt::format("{} B", bytes);
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  value /= 1000;
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace dorvane
