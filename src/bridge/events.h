// Fan-out of events to the page's listeners (one subscription per open event
// stream). emit() may be called from any thread and never blocks on a slow
// listener: each subscription has its own bounded queue, and a listener that
// falls more than kMaxQueued events behind loses the oldest ones (progress
// events are superseded by the next anyway). Events sent while nobody listens
// are dropped, as the page expects. A notifier, when set, is called after each
// emit so that a poll loop serving the streams can wake up instead of waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

struct Event {
  std::string name;
  std::string data;  // JSON text of the argument array
};

class EventHub {
 public:
  static constexpr size_t kMaxQueued = 4096;

  class Subscription {
   public:
    // Waits up to timeout for the next event. Empty when the wait timed out
    // or the hub was closed (see closed()).
    std::optional<Event> next(std::chrono::milliseconds timeout);
    bool closed() const;

   private:
    friend class EventHub;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Event> queue_;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& sub);
  void emit(std::string_view name, std::string data);
  // Called after every emit, outside the hub's locks; must not block.
  void setNotifier(std::function<void()> notifier);
  // Wakes and ends every subscription; later subscriptions start closed.
  void close();
  size_t subscriberCount() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Subscription>> subs_;
  std::shared_ptr<const std::function<void()>> notifier_;
  bool closed_ = false;
};

}  // namespace dorvane
