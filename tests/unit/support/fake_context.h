// A window context that records what the program sends to the shell.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "bridge/window_context.h"

namespace dorvane::testing {

// Every override and accessor takes mu_, so program threads can emit, log or open dialogs while a
// test reads copies of what was recorded.
class FakeContext : public WindowContext {
 public:
  // One emit call: the event name and its arguments as passed.
  struct Sent {
    std::string name;
    nlohmann::json args;
  };

  FakeContext() = default;
  FakeContext(const FakeContext&) = delete;
  FakeContext& operator=(const FakeContext&) = delete;
  // App::startup points the program-wide error log at this context; a later
  // test that logs must not reach it once it is gone.
  ~FakeContext() override { setLogSink(nullptr); }

  void emit(std::string_view name, nlohmann::json args) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), std::move(args)});
  }
  void logError(std::string_view text) override {
    std::lock_guard lock(mu_);
    log_.emplace_back(text);
  }
  // Goes through answer(), which records the title and hands out the next queued answer under the
  // lock.
  std::string pickFolder(std::string_view title) override { return answer(title); }
  // Only the filters of the latest file or save pick are kept; each pick replaces them.
  std::string pickFile(std::string_view title, const std::vector<FileFilter>& filters) override {
    std::lock_guard lock(mu_);
    lastFilters_ = filters;
    titles_.emplace_back(title);
    return next();
  }
  std::string pickSaveFile(std::string_view title, std::string_view name,
                           const std::vector<FileFilter>& filters) override {
    std::lock_guard lock(mu_);
    lastFilters_ = filters;
    // Save picks record "title [name]", so one entry shows both; title "Export" with name
    // "list.csv" gives "Export [list.csv]".
    titles_.emplace_back(std::string(title) + " [" + std::string(name) + "]");
    return next();
  }

  // All three pickers take from this one queue in FIFO order, whatever kind of dialog asks.
  void queueAnswer(std::string a) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(a));
  }
  // Returns a copy made under the lock, so the caller can inspect it while other threads keep
  // appending.
  std::vector<Sent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::vector<std::string> titles() const {
    std::lock_guard lock(mu_);
    return titles_;
  }
  std::vector<FileFilter> lastFilters() const {
    std::lock_guard lock(mu_);
    return lastFilters_;
  }

 private:
  std::string answer(std::string_view title) {
    std::lock_guard lock(mu_);
    titles_.emplace_back(title);
    return next();
  }
  // Callers already hold mu_. With no answer queued it returns an empty string.
  std::string next() {
    if (answers_.empty()) return "";
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }

  // Mutable so the const accessors can lock it.
  mutable std::mutex mu_;
  std::vector<Sent> events_;
  std::vector<std::string> log_;
  std::vector<std::string> titles_;
  std::vector<FileFilter> lastFilters_;
  std::deque<std::string> answers_;
};

}  // namespace dorvane::testing
