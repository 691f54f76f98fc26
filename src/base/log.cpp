/*
 * Routes log text by level. On systems other than Windows it goes to one spdlog logger holding the
 * file and journal sinks, and errors also go to a replaceable sink function unless the journal is
 * in use. Every text first passes through escapeControls. The level and the journal flag are
 * atomics, while the destinations are rebuilt under a mutex, so logToFile and
 * logToJournalIfService add up. closeLogDestinations flushes and drops them. Level names are
 * parsed here, and optional stage timings go to stderr.
 */
#include "base/log.h"

#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>

#ifndef _WIN32
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/systemd_sink.h>
#endif

#include "base/logging.h"

namespace dorvane {
namespace {

// Read on every entry, replaced at start-up: an atomic shared pointer keeps a
// concurrent entry from seeing a half-replaced function.
std::atomic<std::shared_ptr<const LogSink>>& sinkSlot() {
  // A function-local static, built on first use.
  static std::atomic<std::shared_ptr<const LogSink>> slot;
  return slot;
}

}  // namespace

void setLogSink(LogSink sink) {
  // An empty function stores null, and write then skips the sink.
  sinkSlot().store(sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr);
}

namespace {

// Debug entries are dropped until setLogLevel lowers the level.
std::atomic<LogLevel> level{LogLevel::Info};
// Set once the journal is a destination; from then on errors no longer go to the sink function.
std::atomic<bool> toJournal{false};

#ifndef _WIN32
// The file and the journal; replaced only while start-up configures it.
std::mutex destinationsMu;
std::shared_ptr<spdlog::logger> destinations;

std::shared_ptr<spdlog::logger> currentDestinations() {
  std::lock_guard lock(destinationsMu);
  return destinations;
}

// Builds a new logger with the old sinks plus the new one, then swaps it in. A caller still
// holding the old pointer keeps a complete logger. The logger itself passes every level because
// write filters first, and it flushes from warnings up.
void addDestination(spdlog::sink_ptr sink) {
  std::lock_guard lock(destinationsMu);
  auto next = std::make_shared<spdlog::logger>("dorvane");
  if (destinations) {
    for (const auto& s : destinations->sinks()) next->sinks().push_back(s);
  }
  next->sinks().push_back(std::move(sink));
  next->set_level(spdlog::level::trace);
  next->flush_on(spdlog::level::warn);
  destinations = std::move(next);
}

spdlog::level::level_enum spdLevel(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Off: break;
  }
  return spdlog::level::off;
}
#endif

void write(LogLevel at, std::string_view text) {
  // Entries below the set level are dropped before any escaping is done.
  if (at < level.load(std::memory_order_relaxed)) return;
  const std::string escaped = escapeControls(text);
#ifndef _WIN32
  if (auto log = currentDestinations()) {
    // The text is logged as it is, never read as a format.
    log->log(spdLevel(at), "{}", escaped);
  }
#endif
  if (at == LogLevel::Error && !toJournal.load(std::memory_order_relaxed)) {
    if (auto sink = sinkSlot().load()) (*sink)(escaped);
  }
}

}  // namespace

void logError(std::string_view text) { write(LogLevel::Error, text); }
void logWarning(std::string_view text) { write(LogLevel::Warning, text); }
void logInfo(std::string_view text) { write(LogLevel::Info, text); }
void logDebug(std::string_view text) { write(LogLevel::Debug, text); }

bool parseLogLevel(std::string_view text, LogLevel& out) {
  static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
      {"debug", LogLevel::Debug}, {"info", LogLevel::Info}, {"warning", LogLevel::Warning},
      {"error", LogLevel::Error}, {"off", LogLevel::Off}};
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      out = value;
      return true;
    }
  }
  return false;
}

void setLogLevel(LogLevel l) { level.store(l, std::memory_order_relaxed); }

Status logToFile(const std::string& path) {
#ifdef _WIN32
  return Err("a log file is not kept on Windows: " + path);
#else
  try {
    // Rotates at 1 << 20 bytes (1 MiB) and keeps 3 files. A sink that cannot be opened throws, and
    // the exception becomes an Err.
    addDestination(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, 1 << 20, 3));
  } catch (const std::exception& e) {
    return Err("cannot open the log " + path + ": " + e.what());
  }
  return {};
#endif
}

bool logToJournalIfService() {
#ifdef _WIN32
  return false;
#else
  // A set, non-empty JOURNAL_STREAM means the process writes to the systemd journal; an empty
  // value counts as absent.
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  addDestination(std::make_shared<spdlog::sinks::systemd_sink_mt>("dorvane"));
  toJournal.store(true);
  return true;
#endif
}

void closeLogDestinations() {
#ifndef _WIN32
  std::lock_guard lock(destinationsMu);
  if (destinations) destinations->flush();
  destinations.reset();
#endif
  toJournal.store(false);
}

void logStages(std::string_view op, std::initializer_list<Stage> stages) {
  // Read once, on the first call; a later change to the environment is ignored.
  static const bool enabled = std::getenv("DORVANE_STAGES") != nullptr;
  if (!enabled) return;
  std::string line = "stages " + std::string(op);
  // Each stage adds, for example, " fingerprints=1.250000".
  for (const Stage& s : stages) line += fmt::sprintf(" %s=%.6f", s.name, s.value);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  size_t len;
  uint32_t cp;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    // The lead byte fixes the length and gives its payload bits to the code point.
    len = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    // Every following byte must have the form 10xxxxxx.
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t len = utf8Length(text, i);
    // Printable ASCII is copied as is.
    if (len == 1 && b >= 0x20 && b != 0x7F) {
      out.push_back(text[i++]);
    } else if (len == 1 && (b == '\n' || b == '\r' || b == '\t')) {
      out += b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (len == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      out += "\\u00";
      out.push_back(kHex[c1 >> 4]);
      out.push_back(kHex[c1 & 0xF]);
      i += 2;
    } else if (len > 1) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // Invalid bytes, DEL and the remaining C0 controls are written as \xNN: 0xFF becomes "\xff"
      // and 0x7F becomes "\x7f".
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
      ++i;
    }
  }
  return out;
}

}  // namespace dorvane
