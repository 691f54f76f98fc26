/*
 * Turns the operations' progress events into one redrawn line on standard error. emit reads each
 * event's array, using 0 for any missing count, and hands a stage key, a label and the counts to
 * draw. draw throttles redraws, measures the rate from when its stage began, and builds the text
 * with line. clear and logError share the mutex-guarded drawn_ flag, so an error message or the
 * final result always starts on an empty line.
 */
#include "cli/progress.h"

#include <fmt/format.h>

#include <iostream>

#include "base/bytesize.h"
#include "base/log.h"

namespace dorvane::cli {

namespace {

// The bar is kBarWidth characters wide, and redraws within one stage come at most every kRedraw.
constexpr int kBarWidth = 24;
constexpr auto kRedraw = std::chrono::milliseconds(100);

// Rounds to whole seconds, and shows hours only from one hour up: 30.4 gives "0:30" and 3725 gives
// "1:02:05".
std::string clock(double seconds) {
  const auto s = static_cast<int64_t>(seconds + 0.5);
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

// The integer at position i, or 0 when the array is too short or that entry is not a number.
int64_t number(const nlohmann::json& args, size_t i) {
  return i < args.size() && args[i].is_number() ? args[i].get<int64_t>() : 0;
}

}  // namespace

// Example: 50 of 200 files after 10 s gives part 0.25, so 6 '#' and 18 '.', then " 25% 50/200", a
// rate of 5 giving ", 5 files/s", and 150 left at 5/s giving ", 0:30 left". With unit "B" the
// counts and rate are shown through formatByteSize.
std::string Progress::line(std::string_view label, int64_t done, int64_t total,
                           std::chrono::duration<double> elapsed, std::string_view unit) {
  std::string out(label);
  const double seconds = elapsed.count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const bool bytes = unit == "B";
  const auto amount = [bytes](int64_t n) { return bytes ? formatByteSize(n) : fmt::format("{}", n); };
  if (total > 0) {
    // Clamped to 1, so a done count above total still draws a full bar at 100%.
    const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int filled = static_cast<int>(part * kBarWidth);
    out += fmt::format(" [{}{}] {:3}% {}/{}", std::string(filled, '#'),
                       std::string(kBarWidth - filled, '.'), static_cast<int>(part * 100),
                       amount(done), amount(total));
  } else if (done > 0) {
    out += " " + amount(done);
  }
  // No rate is shown at zero elapsed time or zero done, which also keeps the time-left division
  // away from zero.
  if (rate > 0) {
    out += bytes ? fmt::format(", {}/s", formatByteSize(static_cast<int64_t>(rate)))
                 : fmt::format(", {:.0f} {}/s", rate, unit);
    if (total > done) out += ", " + clock(static_cast<double>(total - done) / rate) + " left";
  }
  return out;
}

void Progress::emit(std::string_view name, nlohmann::json args) {
  // With show_ false, or with args that are not an array, nothing is drawn, so drawn_ stays false.
  if (!show_ || !args.is_array()) return;
  if (name == "scan-progress") {
    // [phase, done, total, message]
    const std::string phase = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : "";
    const std::string message =
        args.size() > 3 && args[3].is_string() ? args[3].get<std::string>() : phase;
    const int64_t total = number(args, 2);
    // The message already counts; the bar adds rate and time left.
    const size_t colon = message.find(':');
    // When there is a total, only the text before the message's first colon is kept and the phase
    // is appended. Without a total, or without a colon, the whole message is the label.
    const std::string label = total > 0 && colon != std::string::npos ? message.substr(0, colon) + ": " + phase
                                                                       : message;
    // Each scan phase gets its own key, so the rate and time left restart with every phase.
    draw("scan-" + phase, label, number(args, 1), total, "files");
  } else if (name == "dbcompare-progress") {
    draw(name, "Finding duplicates", number(args, 0), number(args, 1), "files");
  } else if (name == "compare-progress") {
    draw(name, "Comparing", number(args, 0), number(args, 1), "files");
  } else if (name == "confirm-progress") {
    // [doneBytes, totalBytes, doneFiles, totalFiles]
    draw(name, "Confirming by content", number(args, 0), number(args, 1), "B");
  } else if (name == "verify-progress") {
    draw(name, "Verifying", number(args, 0), number(args, 1), "files");
  }
}

void Progress::draw(std::string_view key, std::string_view label, int64_t done, int64_t total,
                    std::string_view unit) {
  std::lock_guard lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  // A new key starts a new stage and always draws. Within a stage, a draw less than kRedraw after
  // the last one is skipped unless done equals total, so the final count is never lost.
  if (key != key_) {
    key_ = key;
    stageStart_ = now;
  } else if (now - lastDraw_ < kRedraw && done != total) {
    return;
  }
  lastDraw_ = now;
  std::string text = line(label, done, total, now - stageStart_, unit);
  // Cut to 160 bytes so the line does not wrap, since a wrapped line would not be fully erased by
  // the next "\r".
  if (text.size() > 160) text.resize(160);
  // "\r" returns to the start of the line and "\033[K" erases it, so each draw replaces the last
  // one.
  std::cerr << "\r\033[K" << escapeControls(text) << std::flush;
  drawn_ = true;
}

// Erases only when a bar was drawn, so output stays untouched when the bar was never shown.
void Progress::clear() {
  std::lock_guard lock(mu_);
  if (!drawn_) return;
  std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

// Clears the bar first so the message gets its own line; the bar is redrawn on the next progress
// event.
void Progress::logError(std::string_view text) {
  clear();
  std::cerr << "dorvane: " << escapeControls(text) << "\n";
}

}  // namespace dorvane::cli
