#include "app/operation.h"

#include "platform/platform.h"

namespace dorvane {

std::optional<OperationGuard> OperationGuard::begin(App& app, Kind kind) {
  std::unique_lock lock(app.runMu, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  platform::FileLock indexLock;
  if (!app.indexLockHeld()) {
    if (const auto config = app.conf()) {
      auto taken = platform::lockIndex(defaultDBPath(*config));
      if (taken) {
        indexLock = std::move(*taken);
      } else if (taken.error().code() == ErrorCode::Locked) {
        return std::nullopt;
      }
      // Any other failure (no folder yet) leaves nothing another process could use.
    }
  }
  return OperationGuard(app, kind, std::move(lock), std::move(indexLock));
}

OperationGuard::OperationGuard(App& app, Kind kind, std::unique_lock<std::mutex> lock,
                               platform::FileLock indexLock)
    : app_(&app), kind_(kind), lock_(std::move(lock)), indexLock_(std::move(indexLock)) {
  std::function<void()> cancel = [source = source_]() mutable { source.request_stop(); };
  std::lock_guard guard(app.cancelMu);
  switch (kind) {
    case Kind::Scan:
      app.scanCancel = std::move(cancel);
      break;
    case Kind::Compare:
      app.compareCancel = std::move(cancel);
      break;
    case Kind::DBCompare:
      app.dbCompareCancel = std::move(cancel);
      break;
    case Kind::Benchmark:
      app.benchmarkCancel = std::move(cancel);
      break;
    case Kind::Confirm:
      app.confirmCancel = std::move(cancel);
      break;
    case Kind::Similar:
      app.similarCancel = std::move(cancel);
      break;
  }
}

OperationGuard::OperationGuard(OperationGuard&& other) noexcept
    : app_(std::exchange(other.app_, nullptr)),
      kind_(other.kind_),
      lock_(std::move(other.lock_)),
      indexLock_(std::move(other.indexLock_)),
      source_(std::move(other.source_)) {}

OperationGuard::~OperationGuard() {
  if (!app_) return;  // moved from
  source_.request_stop();
  if (kind_ == Kind::Scan) app_->invalidateExtStats();
  platform::releaseFreeMemory();
  // lock_ releases runMu last, as a member destructor.
}

}  // namespace dorvane
