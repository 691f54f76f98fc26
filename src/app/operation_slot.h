// The slot of one long operation in App: the cancel function of its latest
// run, which its Stop method calls, and the last result it keeps for later
// calls (its figures for the Info tab). Each slot has its own lock, held only
// while a field is copied or replaced, so a Stop never waits for a reader.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <variant>

namespace dorvane {

// The cancel half, which the operation guard arms whatever the result type.
class CancelSlot {
 public:
  // The run that begins now: cancel stops it. The function of an earlier
  // run is dropped.
  void arm(std::function<void()> cancel) {
    std::lock_guard lock(mu_);
    cancel_ = std::move(cancel);
  }
  // Stops the latest run (a finished run's stop does nothing); disarm drops
  // the function afterwards.
  void stop(bool disarm = false) {
    std::lock_guard lock(mu_);
    if (cancel_) cancel_();
    if (disarm) cancel_ = nullptr;
  }

 private:
  std::mutex mu_;
  std::function<void()> cancel_;  // mu_
};

template <class Last = std::monostate>
class OperationSlot : public CancelSlot {
 public:
  void keep(Last last) {
    std::lock_guard lock(mu_);
    last_ = std::move(last);
  }
  Last last() const {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  mutable std::mutex mu_;
  Last last_{};  // mu_
};

}  // namespace dorvane
