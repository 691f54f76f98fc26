/*
 * Tests `EventHub`, which fans each emitted event out to a queue per subscriber. `next` waits up
 * to a timeout for an event, and closing the hub wakes every waiting subscriber. A full queue
 * drops its oldest events, and unsubscribed or post-close subscribers get nothing.
 */
#include "bridge/events.h"

#include <gtest/gtest.h>

#include <thread>

namespace dorvane {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, EveryListenerGetsEveryEventInOrderFromManyThreads) {
  EventHub hub;
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  constexpr int kThreads = 4, kEach = 200;
  {
    std::vector<std::jthread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&hub, t] {
        // Each value encodes its sender and position: v / kEach is the thread, and v % kEach is
        // the position within it.
        for (int i = 0; i < kEach; ++i) hub.emit("tick", std::to_string(t * kEach + i));
      });
    }
  }
  // Both subscribers must see all 800 events, with each sender's events in the order sent, and
  // nothing after them.
  for (auto& sub : {a, b}) {
    std::vector<int> lastPerThread(kThreads, -1);
    for (int n = 0; n < kThreads * kEach; ++n) {
      auto e = sub->next(1s);
      ASSERT_TRUE(e);
      const int v = std::stoi(e->data);
      EXPECT_GT(v % kEach, lastPerThread[v / kEach]);  // each sender's order kept
      lastPerThread[v / kEach] = v % kEach;
    }
    EXPECT_FALSE(sub->next(0ms));
  }
}

TEST(EventHub, SlowListenerLosesOldestNotNewest) {
  EventHub hub;
  auto sub = hub.subscribe();
  // After kMaxQueued + 10 emits, the ten oldest ("0" to "9") are gone, so "10" comes first.
  for (size_t i = 0; i < EventHub::kMaxQueued + 10; ++i) hub.emit("p", std::to_string(i));
  EXPECT_EQ(sub->next(0ms)->data, "10");
}

TEST(EventHub, CloseWakesWaitersAndUnsubscribedListenersGetNothing) {
  EventHub hub;
  auto gone = hub.subscribe();
  hub.unsubscribe(gone);
  hub.emit("x", "[]");
  EXPECT_FALSE(gone->next(0ms));

  auto waiting = hub.subscribe();
  std::jthread closer([&hub] {
    std::this_thread::sleep_for(20ms);
    hub.close();
  });
  // `close` at 20 ms must end this wait long before the 10 s timeout, with no event.
  EXPECT_FALSE(waiting->next(10s));
  EXPECT_TRUE(waiting->closed());
  // Subscribing after close gives a subscriber that is already closed.
  EXPECT_TRUE(hub.subscribe()->closed());
}

}  // namespace
}  // namespace dorvane
