#include "base/log.h"

#include <atomic>
#include <memory>

namespace dorvane {
namespace {

// Read on every entry, replaced at start-up: an atomic shared pointer keeps a
// concurrent entry from seeing a half-replaced function.
std::atomic<std::shared_ptr<const LogSink>>& sinkSlot() {
  static std::atomic<std::shared_ptr<const LogSink>> slot;
  return slot;
}

}  // namespace

void setLogSink(LogSink sink) {
  sinkSlot().store(sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr);
}

void logError(std::string_view text) {
  if (auto sink = sinkSlot().load()) (*sink)(text);
}

}  // namespace dorvane
