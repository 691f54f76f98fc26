// Progress throttle for a phase of known size. Workers on any thread call the
// returned tick once per finished item; it forwards about one report per
// interval across all threads, always the first item and always the item that
// completes the total. Lock-free: two atomic counters shared by the ticks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace dorvane {

using ProgressReport = std::function<void(int64_t done, int64_t total)>;

inline std::function<void()> throttle(int64_t total, std::chrono::nanoseconds interval,
                                      ProgressReport report) {
  struct Shared {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> lastReportNs{0};
  };
  auto shared = std::make_shared<Shared>();
  return [shared, total, interval, report = std::move(report)] {
    const int64_t n = shared->done.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    int64_t last = shared->lastReportNs.load(std::memory_order_relaxed);
    if (n != total && now - last < interval.count()) return;
    if (!shared->lastReportNs.compare_exchange_strong(last, now, std::memory_order_relaxed) &&
        n != total) {
      return;
    }
    report(n, total);
  };
}

inline constexpr std::chrono::milliseconds kProgressInterval{200};

}  // namespace dorvane
