// "Export…" of the page through App: the text of each list is the command
// line's, the save chooser's answer decides where it goes, and what cannot
// be exported says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/export.h"
#include "platform/paths.h"
#include "stats/pareto.h"
#include "support/fake_context.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::TempDir;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportOps : public ::testing::Test {
 protected:
  void SetUp() override { app.startup(&context, dir.file("dorvane.yaml")); }
  TempDir dir;
  FakeContext context;
  App app;
};

TEST_F(ExportOps, WhatCannotBeExportedSaysWhy) {
  struct Case {
    const char* kind;
    const char* format;
    const char* error;
  } cases[] = {
      {"dupes", "xml", "Export: unknown format \"xml\" (csv or json)"},
      {"everything", "csv", "Export: unknown list \"everything\""},
      {"dupes", "csv", "Export: there are no duplicate groups to export yet"},
      {"compare", "json", "Export: there is no comparison to export yet"},
      {"search", "csv", "Export: there are no search results to export yet"},
      {"sizes", "csv", "Export: there is no size view to export yet"},
      {"quarantine", "csv", "Export: Select database first"},
  };
  for (const auto& c : cases) {
    auto text = app.GetExportText(c.kind, c.format, "");
    ASSERT_FALSE(text) << c.kind;
    EXPECT_EQ(text.error(), c.error) << c.kind;
    auto saved = app.SaveExport(c.kind, c.format, "");
    ASSERT_FALSE(saved) << c.kind;
    EXPECT_EQ(saved.error(), c.error) << c.kind;
  }
  EXPECT_TRUE(context.titles().empty()) << "no chooser for what cannot be exported";
}

TEST_F(ExportOps, TheSizeViewIsSavedWhereTheChooserSays) {
  const std::string db = dir.file("i.db");
  const std::string m = dir.file("m");
  {
    testing::IndexRows rows(db);
    rows.add(paths::join(paths::join(m, "a"), "1.jpg"), 100, "");
    rows.add(paths::join(paths::join(m, "a"), "2.jpg"), 50, "");
    rows.add(paths::join(paths::join(m, "b"), "3.jpg"), 25, "");
  }
  auto view = app.GetDirSizePareto(db, m, false);
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(view->TotalFiles, 3);

  for (const char* format : {"csv", "json"}) {
    auto text = app.GetExportText("sizes", format, "");
    ASSERT_TRUE(text) << text.error();
    ExportFormat f;
    ASSERT_TRUE(parseExportFormat(format, f));
    EXPECT_EQ(*text, exportSizes(*view, f)) << format;

    const std::string target = dir.file(std::string("sizes.") + format);
    context.queueAnswer(target);
    auto saved = app.SaveExport("sizes", format, "");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, target);
    EXPECT_EQ(readAll(target), *text) << format;
  }
  EXPECT_EQ(context.titles().back(), "Export size by folder [dorvane-sizes.json]");
  ASSERT_EQ(context.lastFilters().size(), 1u);
  EXPECT_EQ(context.lastFilters()[0].pattern, "*.json");

  // A cancelled chooser writes nothing and is no error.
  context.queueAnswer("");
  auto cancelled = app.SaveExport("sizes", "csv", "");
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, "");
  // A folder that cannot be written is an error naming the file.
  const std::string nowhere = dir.file("missing/folder/sizes.csv");
  context.queueAnswer(nowhere);
  auto failed = app.SaveExport("sizes", "csv", "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("Export: cannot write " + nowhere + ": ", 0), 0u) << failed.error();
}

// A Stop pressed anywhere (another window of the page, a script) while a
// view counts: the view answers "stopped" with no sizes, which the page shows
// as stopped rather than as a failure, and the view before stays the export.
TEST(SizeViewStop, AStopFromElsewhereAnswersStoppedAndKeepsTheLastView) {
  struct StoppingContext : FakeContext {
    App* app = nullptr;
    bool armed = false;
    void emit(std::string_view name, nlohmann::json args) override {
      if (armed && name == "pareto-progress") app->StopDirSizePareto();
      FakeContext::emit(name, std::move(args));
    }
  };
  TempDir dir;
  StoppingContext context;
  App app;
  context.app = &app;
  app.startup(&context, dir.file("dorvane.yaml"));
  const std::string db = dir.file("i.db");
  const std::string m = dir.file("m");
  {
    testing::IndexRows rows(db);
    for (int i = 0; i < 50; ++i)
      rows.add(paths::join(paths::join(m, "a"), std::to_string(i) + ".jpg"), 100, "");
  }
  auto whole = app.GetDirSizePareto(db, m, false);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->Kind, "done");
  const auto exported = app.GetExportText("sizes", "csv", "");
  ASSERT_TRUE(exported);

  context.armed = true;
  auto stopped = app.GetDirSizePareto(db, paths::join(m, "a"), true);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->Kind, "stopped");
  EXPECT_TRUE(stopped->Entries.empty());
  EXPECT_EQ(stopped->Message, "Stopped: the sizes were not counted to the end, so none are shown");
  EXPECT_EQ(*app.GetExportText("sizes", "csv", ""), *exported);
}

TEST_F(ExportOps, AStoppedSizeViewKeepsTheLastViewForExport) {
  const std::string db = dir.file("i.db");
  const std::string m = dir.file("m");
  {
    testing::IndexRows rows(db);
    rows.add(paths::join(paths::join(m, "a"), "1.jpg"), 100, "");
  }
  ASSERT_TRUE(app.GetDirSizePareto(db, m, false));
  const auto before = app.GetExportText("sizes", "csv", "");
  ASSERT_TRUE(before);
  // Nothing runs: a Stop is harmless, and the next view runs to its end.
  app.StopDirSizePareto();
  auto again = app.GetDirSizePareto(db, paths::join(m, "a"), true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(*app.GetExportText("sizes", "csv", ""), *before);
  // The view sent its progress: first (0, 1), last (1, 1).
  std::vector<nlohmann::json> progress;
  for (const auto& e : context.events()) {
    if (e.name == "pareto-progress") progress.push_back(e.args);
  }
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), nlohmann::json::array({1, 1}));
}

}  // namespace
}  // namespace dorvane
