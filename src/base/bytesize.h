// A byte count as people read it, by the same rule as the page's fmtSize:
// "812 B" below 1,024, then steps of 1,024 ("KB", "MB", "GB", "TB") with two
// decimals below 10, one below 100 and none from there on: "5.15 MB",
// "307 KB", "12.5 GB". A size shown by the page and one in a message of the
// back end must read the same.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace dorvane {

inline std::string formatByteSize(int64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  const auto n = static_cast<uint64_t>(bytes);
  size_t unit = 0;
  uint64_t divisor = 1024;
  while (n / divisor >= 1024 && unit + 1 < std::size(kUnits)) {
    divisor *= 1024;
    ++unit;
  }
  const uint64_t whole = n / divisor;
  const uint64_t rest = n % divisor;
  const int decimals = whole >= 100 ? 0 : whole >= 10 ? 1 : 2;
  const uint64_t scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
  // Integer arithmetic, halves rounded up: the page's toFixed does the same
  // on the exact value, and these quotients are often exact halves.
  uint64_t rounded = whole * scale + rest * scale / divisor;
  if (rest * scale % divisor * 2 >= divisor) ++rounded;
  if (decimals == 0) return fmt::format("{} {}", rounded, kUnits[unit]);
  return fmt::format("{}.{:0{}} {}", rounded / scale, rounded % scale, decimals, kUnits[unit]);
}

}  // namespace dorvane
