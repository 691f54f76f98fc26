/*
 * Checks `formatCreated` with the time zone pinned by a scoped override. Times at or before the
 * epoch, and an empty layout, give empty text. Long layouts, and short layouts that expand to long
 * text, come out whole.
 */
#include "base/timefmt.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace dorvane {
namespace {

std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

TEST(FormatLocalTime, LocalTimeUnknownTimesAndLongLayouts) {
  // Local time is one hour ahead of UTC in winter and two in summer. So 22:59:58 UTC reads as
  // 23:59:58, and 22:00 UTC reads as 00:00 the next day.
  testing::ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    int64_t seconds;
    std::string layout;
    std::string expected;
  } cases[] = {
      {1735685998, "%d.%m.%Y %H:%M:%S", "31.12.2024 23:59:58"},  // 22:59:58 UTC, winter
      {1719784800, "%d.%m.%Y %H:%M", "01.07.2024 00:00"},        // 22:00 UTC, summer
      {0, "%Y", ""},
      {-1, "%Y", ""},
      {1735685998, "", ""},
      {1735685998, std::string(300, 'x') + "%Y", std::string(300, 'x') + "2024"},
      {1735685998, repeat("%Y", 50), repeat("2024", 50)},  // short layout, long text
  };
  for (const auto& tc : cases) {
    // Reports the failing case by its seconds value.
    EXPECT_EQ(formatCreated(tc.seconds, tc.layout), tc.expected) << tc.seconds;
  }
}

}  // namespace
}  // namespace dorvane
