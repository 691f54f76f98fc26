/*
 * Tests `throttle`, which wraps a (done, total) progress callback in a tick function. Ticks that
 * come sooner than the interval after the last report are dropped, but the first tick and the
 * final one are always reported. `Recorder` collects the reports under a mutex, because ticks may
 * arrive from many threads at once.
 */
#include "base/throttle.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace dorvane {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> reports;
  ProgressReport fn() {
    // The returned callback captures `this`, so the Recorder must outlive every tick made through
    // it.
    return [this](int64_t done, int64_t total) {
      std::lock_guard lock(mu);
      reports.emplace_back(done, total);
    };
  }
};

TEST(Throttle, SingleItemIsReportedOnce) {
  Recorder r;
  auto tick = throttle(1, kProgressInterval, r.fn());
  tick();
  EXPECT_EQ(r.reports, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}}));
}

TEST(Throttle, FastPhaseReportsFirstAndLastOnly) {
  Recorder r;
  // An interval no test machine can exhaust stands in for "finishes within 100 ms".
  auto tick = throttle(1000, std::chrono::hours(1), r.fn());
  for (int i = 0; i < 1000; ++i) tick();
  EXPECT_EQ(r.reports, (std::vector<std::pair<int64_t, int64_t>>{{1, 1000}, {1000, 1000}}));
}

TEST(Throttle, ZeroIntervalReportsEveryItem) {
  Recorder r;
  // A zero interval lets every tick through, ending with {5, 5}.
  auto tick = throttle(5, 0ns, r.fn());
  for (int i = 0; i < 5; ++i) tick();
  ASSERT_EQ(r.reports.size(), 5u);
  EXPECT_EQ(r.reports.back(), (std::pair<int64_t, int64_t>{5, 5}));
}

TEST(Throttle, ManyThreadsAlwaysReportTheTotalExactlyOnce) {
  Recorder r;
  constexpr int kThreads = 8, kPerThread = 5000;
  auto tick = throttle(kThreads * kPerThread, 1ms, r.fn());
  {
    // The jthreads join when this block ends, so all 40000 ticks are done before the reports are
    // read.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) tick();
      });
    }
  }
  int finals = 0;
  for (const auto& [done, total] : r.reports) {
    EXPECT_LE(done, total);
    // Counts reports that claim completion. Racing threads must not report the total twice or
    // never.
    finals += done == total;
  }
  EXPECT_EQ(finals, 1);
}

}  // namespace
}  // namespace dorvane
