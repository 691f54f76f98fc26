// A Launcher that starts nothing: it records every argument vector and answers
// from a script, so tests see exactly what would run.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace dorvane::testing {

class FakeLauncher {
 public:
  // Programs the fake finds in PATH.
  std::set<std::string> installed = {"xdg-open", "gio", "gdbus"};
  // Answers for the next runs in order; a run without one exits 0.
  std::deque<Result<platform::HelperExit>> answers;
  std::vector<std::vector<std::string>> runs;

  platform::Launcher launcher() {
    return platform::Launcher{
        .available = [this](std::string_view p) { return installed.contains(std::string(p)); },
        .run = [this](const std::vector<std::string>& argv) -> Result<platform::HelperExit> {
          runs.push_back(argv);
          if (answers.empty()) return platform::HelperExit{};
          auto answer = answers.front();
          answers.pop_front();
          return answer;
        },
    };
  }

  static platform::HelperExit exited(int code, std::string errorOutput = "") {
    return platform::HelperExit{.code = code, .signal = 0, .errorOutput = std::move(errorOutput)};
  }
};

}  // namespace dorvane::testing
