// The one-operation rule through an operation defined here, and the Stop
// methods that reach it.
#include "app/operation.h"

#include <gtest/gtest.h>

#include <future>

#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using Kind = OperationGuard::Kind;
using namespace std::chrono_literals;

// Runs like a long operation: refuses when another one runs, otherwise signals
// `started` and works until it is stopped. A promise, not std::latch: the
// Windows toolchain's latch can miss its wake-up and wait forever.
std::string longOperation(App& app, Kind kind, std::promise<void>* started) {
  auto op = OperationGuard::begin(app, kind);
  if (!op) return std::string(kAnotherOperationRunning);
  started->set_value();
  while (!op->stopRequested()) std::this_thread::sleep_for(1ms);
  return "stopped";
}

struct StopCase {
  Kind kind;
  void (App::*stop)();
  const char* name;
};

class OperationTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(OperationTest, StopEndsTheRunningOperationAndTheLockIsFreeAgain) {
  App app;
  std::promise<void> started;
  auto running = std::async(std::launch::async, longOperation, std::ref(app), GetParam().kind,
                            &started);
  started.get_future().wait();
  // Every kind shares one run lock.
  for (Kind other : {Kind::Scan, Kind::Compare, Kind::DBCompare, Kind::Benchmark, Kind::Confirm}) {
    std::promise<void> never;
    EXPECT_EQ(longOperation(app, other, &never), kAnotherOperationRunning);
  }
  (app.*GetParam().stop)();
  EXPECT_EQ(running.get(), "stopped");
  EXPECT_TRUE(OperationGuard::begin(app, Kind::Compare).has_value());
}

INSTANTIATE_TEST_SUITE_P(AllKinds, OperationTest,
                         ::testing::Values(StopCase{Kind::Scan, &App::StopScan, "Scan"},
                                           StopCase{Kind::Compare, &App::StopCompare, "Compare"},
                                           StopCase{Kind::DBCompare, &App::StopDBCompare,
                                                    "DBCompare"},
                                           StopCase{Kind::Benchmark, &App::StopBenchmark,
                                                    "Benchmark"},
                                           StopCase{Kind::Confirm, &App::StopConfirm, "Confirm"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Operation, StopOfAnotherKindDoesNotStopIt) {
  App app;
  std::promise<void> started;
  auto running = std::async(std::launch::async, longOperation, std::ref(app), Kind::Scan, &started);
  started.get_future().wait();
  app.StopCompare();
  app.StopDBCompare();
  app.StopBenchmark();
  app.StopConfirm();
  EXPECT_EQ(running.wait_for(50ms), std::future_status::timeout);
  app.StopScan();
  EXPECT_EQ(running.get(), "stopped");
}

TEST(Operation, EndedOperationCancelsItsSignalAndLaterStopsAreHarmless) {
  App app;
  std::stop_token token;
  {
    auto op = OperationGuard::begin(app, Kind::Scan);
    ASSERT_TRUE(op);
    token = op->token();
    EXPECT_FALSE(token.stop_requested());
  }
  EXPECT_TRUE(token.stop_requested());
  app.StopScan();
  app.StopScan();
  // A new operation gets a fresh signal that the old Stop did not touch.
  auto next = OperationGuard::begin(app, Kind::Scan);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->stopRequested());
}

TEST(Operation, StopBenchmarkClearsItsFieldSoTheNextRunIsNotStoppedByIt) {
  App app;
  std::stop_token first;
  {
    auto op = OperationGuard::begin(app, Kind::Benchmark);
    first = op->token();
    app.StopBenchmark();
    EXPECT_TRUE(first.stop_requested());
  }
  app.StopBenchmark();  // the field is empty now: nothing to call
  auto next = OperationGuard::begin(app, Kind::Benchmark);
  EXPECT_FALSE(next->stopRequested());
}

TEST(Operation, StopBeforeAnyRunDoesNothing) {
  App app;
  app.StopScan();
  app.StopCompare();
  app.StopDBCompare();
  app.StopBenchmark();
  auto op = OperationGuard::begin(app, Kind::Scan);
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->stopRequested());
}

TEST(Operation, ShutdownStopsTheRunningOperationAndWaitsForIt) {
  App app;
  std::promise<void> started;
  auto running = std::async(std::launch::async, longOperation, std::ref(app), Kind::DBCompare,
                            &started);
  started.get_future().wait();
  app.shutdown(5s);
  EXPECT_EQ(running.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(running.get(), "stopped");
}

}  // namespace
}  // namespace dorvane
