/*
 * Hands each emitted event to every current subscription using two lock levels. The hub's mutex
 * guards only the subscriber list, the notifier and the closed flag, and it is released before any
 * subscription's own mutex is taken.
 */
#include "bridge/events.h"

#include <algorithm>

namespace dorvane {

std::optional<Event> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate rules out spurious wakeups, and an event already queued returns at once.
  cv_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  // Closing wins: once closed, events still queued are never handed out.
  if (closed_ || queue_.empty()) return std::nullopt;
  Event e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto sub = std::make_shared<Subscription>();
  std::lock_guard lock(mu_);
  if (closed_) {
    sub->closed_ = true;
  } else {
    subs_.push_back(sub);
  }
  return sub;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& sub) {
  std::lock_guard lock(mu_);
  std::erase(subs_, sub);
}

void EventHub::emit(std::string_view name, std::string data) {
  std::vector<std::shared_ptr<Subscription>> targets;
  std::shared_ptr<const std::function<void()>> notifier;
  {
    std::lock_guard lock(mu_);
    // The copy lets delivery run unlocked, so a subscriber removed meanwhile may still get this
    // event.
    targets = subs_;
    notifier = notifier_;
  }
  for (const auto& sub : targets) {
    {
      std::lock_guard lock(sub->mu_);
      // Dropping the oldest first keeps each queue at kMaxQueued or fewer.
      if (sub->queue_.size() >= kMaxQueued) sub->queue_.pop_front();
      sub->queue_.push_back(Event{std::string(name), data});
    }
    sub->cv_.notify_one();
  }
  if (notifier && !targets.empty()) (*notifier)();
}

void EventHub::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(mu_);
  // Shared and const so that emit's copy stays valid even if the notifier is replaced meanwhile.
  notifier_ = notifier ? std::make_shared<const std::function<void()>>(std::move(notifier)) : nullptr;
}

void EventHub::close() {
  std::vector<std::shared_ptr<Subscription>> targets;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    targets.swap(subs_);
  }
  for (const auto& sub : targets) {
    {
      std::lock_guard lock(sub->mu_);
      sub->closed_ = true;
    }
    sub->cv_.notify_all();
  }
}

size_t EventHub::subscriberCount() const {
  std::lock_guard lock(mu_);
  return subs_.size();
}

}  // namespace dorvane
