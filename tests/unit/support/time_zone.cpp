// On Windows the test process has a TZ from its start (UTC, which is also what
// ScopedTimeZone restores there): once the C runtime has read the system's
// zone, which it does at the first local time asked for without a TZ, a TZ set
// later loses its summer time (under Wine at least), and the local-time tests
// would pass or fail by the order they run in.
#ifdef _WIN32
#include <stdlib.h>
#include <time.h>

namespace {

struct UtcFromTheStart {
  UtcFromTheStart() {
    ::_putenv_s("TZ", "UTC0");
    ::_tzset();
  }
};

const UtcFromTheStart utcFromTheStart;

}  // namespace
#endif
