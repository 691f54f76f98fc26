/*
 * Lets one long operation run at a time in this process and keeps other processes off its index.
 * begin try-locks runMu, takes the index lock through holdIndex, and only then builds the guard,
 * whose constructor arms the operation's cancel slot with the guard's stop source. holdIndex hands
 * out one shared lock per index folder, kept as weak pointers in indexHolds. Holders in this
 * process share it, and the file lock goes when the last one drops it.
 */
#include "app/operation.h"

#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane {

std::optional<OperationGuard> OperationGuard::begin(App& app, Kind kind) {
  // Never waits: a second operation is refused at once, not queued.
  std::unique_lock lock(app.runMu, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  std::shared_ptr<platform::FileLock> indexLock;
  if (app.conf()) {
    auto taken = app.holdIndex({});
    // An error (another process holds the index) refuses the run; a null pointer, where no lock
    // was taken, lets it go on.
    if (!taken) return std::nullopt;
    indexLock = std::move(*taken);
  }
  return OperationGuard(app, kind, std::move(lock), std::move(indexLock));
}

Result<std::shared_ptr<platform::FileLock>> App::holdIndex(const std::string& dbPath) {
  if (indexLockHeld()) return nullptr;
  std::string path = dbPath;
  if (path.empty()) {
    const auto config = conf();
    if (!config) return nullptr;
    path = defaultDBPath(*config);
  }
  const size_t slash = path.find_last_of(paths::kNativeStyle == paths::Style::Windows ? "/\\" : "/");
  // An index named without its folder (no scan root set) has no place that
  // another program would name the same way.
  if (slash == std::string::npos) return nullptr;
  const std::string folder = path.substr(0, slash);
  std::lock_guard lock(indexHoldMu);
  // A live holder in this process: share it rather than lock the file twice.
  if (auto held = indexHolds[folder].lock()) return held;
  auto taken = platform::lockIndex(path);
  if (!taken) {
    if (taken.error().code() == ErrorCode::Locked) return Err(std::move(taken.error()));
    // Any other failure (no folder yet) leaves nothing another process could use.
    return nullptr;
  }
  auto held = std::make_shared<platform::FileLock>(std::move(*taken));
  indexHolds[folder] = held;
  // Prunes the folders whose holders are all gone.
  std::erase_if(indexHolds, [](const auto& entry) { return entry.second.expired(); });
  return held;
}

OperationGuard::OperationGuard(App& app, Kind kind, std::unique_lock<std::mutex> lock,
                               std::shared_ptr<platform::FileLock> indexLock)
    : app_(&app), kind_(kind), lock_(std::move(lock)), indexLock_(std::move(indexLock)) {
  CancelSlot* slot = &app.scanSlot;
  switch (kind) {
    case Kind::Scan:
      break;
    case Kind::Compare:
      slot = &app.compareSlot;
      break;
    case Kind::DBCompare:
      slot = &app.dbCompareSlot;
      break;
    case Kind::Benchmark:
      slot = &app.benchmarkSlot;
      break;
    case Kind::Confirm:
      slot = &app.confirmSlot;
      break;
    case Kind::Similar:
      slot = &app.similarSlot;
      break;
  }
  // The lambda holds a copy of the stop source, which shares its stop state, so a Stop reaches
  // this run's token.
  slot->arm([source = source_]() mutable { source.request_stop(); });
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
