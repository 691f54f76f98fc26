// The program-wide error log. Code without access to App (the directory walk,
// for instance) logs through logErrorf. Before start-up the log discards
// everything; start-up installs the shell's sink once. Only errors are logged.
// Safe from any thread.
#pragma once

#include <fmt/printf.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dorvane {

using LogSink = std::function<void(std::string_view)>;

// Replaces the sink; an empty function discards entries again.
void setLogSink(LogSink sink);

// Entries are escaped (see escapeControls) before they reach the sink.
void logError(std::string_view text);

// The text with every control character written out, so that a file name can
// neither move the terminal's cursor, ring its bell nor start a new entry:
// newline, carriage return and tab as \n, \r, \t; the other C0 controls, DEL
// and bytes that are not UTF-8 as \xHH; the C1 controls U+0080..U+009F as
// \u0080..\u009F. Printable text (any script) passes unchanged; escaping
// twice changes nothing more.
std::string escapeControls(std::string_view text);

// printf-style, as the log texts are written: logErrorf("cannot read directory %s: %s", dir, err).
template <typename... Args>
void logErrorf(std::string_view format, const Args&... args) {
  logError(fmt::sprintf(format, args...));
}

// Where an operation's time went, for bench/run: with DORVANE_STAGES set in
// the environment, one line "stages OP NAME=SECONDS ..." on standard error per
// call; otherwise nothing.
struct Stage {
  std::string_view name;
  double value;
};
void logStages(std::string_view op, std::initializer_list<Stage> stages);

}  // namespace dorvane
