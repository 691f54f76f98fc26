// A started App whose helper programs are faked, for the desktop methods.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "support/fake_launcher.h"
#include "support/temp_dir.h"

namespace dorvane::testing {

class RecordingContext : public WindowContext {
 public:
  std::vector<std::string> logged;
  void emit(std::string_view, nlohmann::json) override {}
  void logError(std::string_view text) override { logged.emplace_back(text); }
  std::string pickFolder(std::string_view) override { return ""; }
  std::string pickFile(std::string_view, const std::vector<FileFilter>&) override { return ""; }
};

// A started App whose helper programs are faked. Entries through the error-log
// hook and entries written straight to the window context are kept apart, so
// each test sees which road an entry took.
class DesktopMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    app.startup(&context, dir.file("dorvane.yaml"));
    setLogSink([this](std::string_view text) { hookLogged.emplace_back(text); });
    app.setLauncher(fake.launcher());
  }
  void TearDown() override { setLogSink({}); }

  TempDir dir;
  RecordingContext context;
  FakeLauncher fake;
  std::vector<std::string> hookLogged;
  App app;
};

}  // namespace dorvane::testing
