// Levels and destinations of the program's log beyond the shell's error sink
// (base/log.h, whose callers stay as they are): a rotating file under the
// user's state folder, the journal when the program runs as a systemd unit,
// and entries below error level. Every entry is escaped (escapeControls)
// before it goes anywhere; texts holding the access token are never logged.
// On Windows only the shell's sink exists (the functions below keep the level
// and accept no file).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace dorvane {

enum class LogLevel { Debug, Info, Warning, Error, Off };

// "debug", "info", "warning", "error" or "off".
bool parseLogLevel(std::string_view text, LogLevel& out);

// Entries below level are dropped everywhere (default: Info for the file and
// the journal; errors always reach the shell's sink unless Off).
void setLogLevel(LogLevel level);

// Adds a file that rotates at 1 MiB, keeping three; the folder must exist.
Status logToFile(const std::string& path);

// When standard error is connected to the journal (systemd sets
// JOURNAL_STREAM for a unit), entries go to the journal with their priority,
// in place of the shell's sink. True when it does.
bool logToJournalIfService();

void logWarning(std::string_view text);
void logInfo(std::string_view text);
void logDebug(std::string_view text);

// Flushes and closes the file and the journal (tests; the end of the program).
void closeLogDestinations();

}  // namespace dorvane
