// The command line's window context: the operations' progress events become
// one line on standard error (a bar with the rate and the time left) when that
// is a terminal and --quiet is not given, and nothing otherwise; logged errors
// go to standard error. There are no pickers.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "bridge/window_context.h"

namespace dorvane::cli {

class Progress : public WindowContext {
 public:
  // show: draw the bar (standard error is a terminal and not --quiet).
  explicit Progress(bool show) : show_(show) {}
  ~Progress() override { clear(); }

  void emit(std::string_view name, nlohmann::json args) override;
  void logError(std::string_view text) override;
  std::string pickFolder(std::string_view) override { return {}; }
  std::string pickFile(std::string_view, const std::vector<FileFilter>&) override { return {}; }
  bool hasDesktopPickers() override { return false; }

  // Removes the bar, before the result is printed.
  void clear();

  // The bar's text for done of total items after elapsed (no terminal codes);
  // total 0 draws no bar and no time left.
  static std::string line(std::string_view label, int64_t done, int64_t total,
                          std::chrono::duration<double> elapsed, std::string_view unit);

 private:
  void draw(std::string_view key, std::string_view label, int64_t done, int64_t total,
            std::string_view unit);

  bool show_;
  std::mutex mu_;
  bool drawn_ = false;
  std::string key_;  // the stage the rate is measured over
  std::chrono::steady_clock::time_point stageStart_{};
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace dorvane::cli
