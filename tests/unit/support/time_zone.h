// The local time zone set for the life of one object (tests only), from a
// POSIX TZ text such as "CET-1CEST,M3.5.0,M10.5.0/3" or "UTC0".
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace dorvane::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    set(tz);
  }
  ~ScopedTimeZone() { set(saved_.value_or("")); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty removes TZ.
  static void set(const std::string& tz) {
#ifdef _WIN32
    // The C runtime reads "CET-1CEST" and applies its own change dates; the
    // rule after the comma is not for it. Tests pick dates far from a change.
    // No TZ is restored as UTC, the zone the tests start in (time_zone.cpp).
    ::_putenv_s("TZ", tz.empty() ? "UTC0" : tz.substr(0, tz.find(',')).c_str());
    ::_tzset();
#else
    if (tz.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", tz.c_str(), 1);
    }
    ::tzset();
#endif
  }

  std::optional<std::string> saved_;
};

}  // namespace dorvane::testing
