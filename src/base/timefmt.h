// Times of the index as text for the page: whole Unix seconds printed in the
// local time zone with a strftime layout (the configured date_time_format).
// Shared by every result that shows a creation time. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

// The empty text for 0 or a negative time (the index's "unknown"), for a time
// the calendar cannot hold, and for an empty layout.
// Example: formatCreated(1735685998, "%d.%m.%Y %H:%M:%S") gives
// "31.12.2024 23:59:58" where the local zone is UTC+1.
std::string formatCreated(int64_t unixSeconds, std::string_view layout);

}  // namespace dorvane
