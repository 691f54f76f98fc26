// Times as the results show them: seconds since 1970-01-01 UTC printed in the
// local time zone with a strftime layout (the configured date_time_format).
// Safe from any thread (localtime_r, no shared state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

// The local time of seconds in layout; the empty text when seconds is 0 or
// negative (unknown), when the time cannot be represented, or when the layout
// prints nothing.
std::string formatLocalTime(int64_t seconds, std::string_view layout);

}  // namespace dorvane
