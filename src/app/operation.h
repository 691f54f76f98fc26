// The one-operation rule of the long operations, as one RAII guard:
//
//   auto op = OperationGuard::begin(*this, OperationGuard::Kind::Scan);
//   if (!op) return ScanResult{.Message = std::string(kAnotherOperationRunning)};
//   ... work, testing op->token().stop_requested() at batch and item boundaries ...
//
// begin() try-locks runMu (never waits), then the configured index's lock
// that other processes see (platform::lockIndex; unless the caller holds it
// for its whole run, as the command line does), and arms the operation's slot
// (app/operation_slot.h) with a fresh cancel function. On every way out the destructor calls
// that cancel function, invalidates the extension statistics after a scan and
// releases runMu, in this order. The stored function stays in the slot, so a
// later Stop call is harmless.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "app/app.h"
#include "platform/platform.h"

namespace dorvane {

inline constexpr std::string_view kAnotherOperationRunning =
    "Another operation is already running (here or in another Dorvane program using this index). "
    "Stop it or wait until it has finished.";

class OperationGuard {
 public:
  enum class Kind { Scan, Compare, DBCompare, Benchmark, Confirm, Similar };

  // Empty when another operation holds the run lock or another process the
  // index.
  static std::optional<OperationGuard> begin(App& app, Kind kind);

  OperationGuard(OperationGuard&& other) noexcept;
  OperationGuard& operator=(OperationGuard&&) = delete;
  OperationGuard(const OperationGuard&) = delete;
  ~OperationGuard();

  std::stop_token token() const { return source_.get_token(); }
  bool stopRequested() const { return source_.stop_requested(); }

 private:
  OperationGuard(App& app, Kind kind, std::unique_lock<std::mutex> lock,
                 std::shared_ptr<platform::FileLock> indexLock);

  App* app_;
  Kind kind_;
  std::unique_lock<std::mutex> lock_;
  std::shared_ptr<platform::FileLock> indexLock_;  // released before runMu
  std::stop_source source_;
};

}  // namespace dorvane
