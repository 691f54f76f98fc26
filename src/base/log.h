// The program-wide error log. Code without access to App (the directory walk,
// for instance) logs through logErrorf. Before start-up the log discards
// everything; start-up installs the shell's sink once. Only errors are logged.
// Safe from any thread.
#pragma once

#include <fmt/printf.h>

#include <functional>
#include <string>
#include <string_view>

namespace dorvane {

using LogSink = std::function<void(std::string_view)>;

// Replaces the sink; an empty function discards entries again.
void setLogSink(LogSink sink);

void logError(std::string_view text);

// printf-style, as the log texts are written: logErrorf("cannot read directory %s: %s", dir, err).
template <typename... Args>
void logErrorf(std::string_view format, const Args&... args) {
  logError(fmt::sprintf(format, args...));
}

}  // namespace dorvane
