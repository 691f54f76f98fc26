// The configuration in force: start-up, the bound methods, and the rule that a
// failed save changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "platform/paths.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::TempDir;

// Each test gets a fresh temporary folder, fake window context and App; start() must run before
// the app is used, and path names the configuration file the tests read back.
class AppConfigTest : public ::testing::Test {
 protected:
  // The default name matches the file that some tests write with dir.write before calling start,
  // so startup reads their text instead of creating defaults.
  void start(const std::string& name = "dorvane.yaml") {
    path = dir.file(name);
    app.startup(&ctx, path);
  }
  // Clears any log sink a test installed so that it does not outlive the fixture.
  void TearDown() override { setLogSink(nullptr); }

  TempDir dir;
  FakeContext ctx;
  App app;
  std::string path;
};

TEST_F(AppConfigTest, FirstStartWritesDefaultsAndSaysSoOnce) {
  start();
  EXPECT_EQ(*app.conf(), DefaultConfig());
  EXPECT_EQ(TempDir::read(path), ConfigToYaml(DefaultConfig()));
  EXPECT_TRUE(app.WasConfigCreated());
  // The created flag is consumed by the first query: a second call answers false.
  EXPECT_FALSE(app.WasConfigCreated());
  EXPECT_EQ(app.GetConfigPath(), path);
}

TEST_F(AppConfigTest, UnusableFileKeepsItsTextAndDefaultsRule) {
  const std::string broken = "scan_root: [unclosed\n# my notes\n";
  dir.write("dorvane.yaml", broken);
  start();
  EXPECT_EQ(*app.conf(), DefaultConfig());
  // Nothing was created: the user's file is there.
  EXPECT_FALSE(app.WasConfigCreated());
  const auto notices = app.GetConfigNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("The file cannot be read (failed to parse YAML")) << notices[0];
  // The user's file is not overwritten before they could mend it, not even by
  // a setting changed meanwhile: that holds for the session and says why.
  EXPECT_EQ(TempDir::read(path), broken);
  EXPECT_EQ(app.LoadConfigText(), broken);
  // The setter fails because the file could not be loaded, yet the new theme is in force in memory
  // for the session; only the file stays untouched.
  const Status theme = app.SetTheme("dark");
  ASSERT_FALSE(theme);
  EXPECT_NE(theme.error().find("cannot be loaded"), std::string::npos) << theme.error();
  EXPECT_EQ(app.conf()->UITheme, "dark");
  app.SetScanRoot(dir.path().string());
  EXPECT_FALSE(app.SetVerifyBeforeDelete(false));
  EXPECT_EQ(TempDir::read(path), broken);

  // Mended in the Config tab, the file takes settings again.
  ASSERT_TRUE(app.SaveConfigText("ui_theme: dark\n# my notes\n"));
  EXPECT_TRUE(app.GetConfigNotices().empty());
  EXPECT_TRUE(app.SetTheme("light"));
  EXPECT_NE(TempDir::read(path).find("ui_theme: light"), std::string::npos);
}

// One bad value ("auto" was the page's own label) used to put the whole
// default configuration in force: scan root, file types and verification.
TEST_F(AppConfigTest, OneBadValueKeepsEveryOtherSetting) {
  const std::string text =
      "scan_root: " + dir.path().string() +
      "\nvalid_extensions: ['.jpg']\nui_theme: auto\nmin_file_size: -5\n"
      "verify_full_hash_before_delete: false\n# my notes\n";
  dir.write("dorvane.yaml", text);
  start();
  const auto c = app.conf();
  // The loader appends the native separator to the scan root.
  EXPECT_EQ(c->ScanRoot, dir.path().string() + paths::separator(paths::kNativeStyle));
  EXPECT_EQ(c->ValidExtensions, std::vector<std::string>{".jpg"});
  // The unknown theme "auto" falls back to "system" without adding a notice.
  EXPECT_EQ(c->UITheme, "system");
  EXPECT_EQ(c->VerifyFullHashBeforeDelete, std::optional<bool>(false));
  EXPECT_EQ(c->MinFileSize, DefaultConfig().MinFileSize);
  EXPECT_EQ(app.GetConfigNotices(),
            std::vector<std::string>{
                "min_file_size, line 4: must not be negative; the default 1024 is in force"});
  // A setting changed meanwhile is not written over the user's text.
  EXPECT_FALSE(app.SetVerifyBeforeDelete(true));
  EXPECT_EQ(TempDir::read(path), text);
  EXPECT_FALSE(app.WasConfigCreated());
}

// The text is stored verbatim, comments included, while settings it omits, such as RootDBName,
// take their defaults.
TEST_F(AppConfigTest, SaveConfigTextKeepsCommentsAndAppliesDefaults) {
  start();
  const std::string text = "# archive settings\nmin_file_size: 5\nui_theme: dark\n";
  ASSERT_TRUE(app.SaveConfigText(text));
  EXPECT_EQ(TempDir::read(path), text);
  EXPECT_EQ(app.conf()->MinFileSize, 5);
  EXPECT_EQ(app.conf()->UITheme, "dark");
  EXPECT_EQ(app.conf()->RootDBName, "Dorvane.db");
}

TEST_F(AppConfigTest, InvalidTextChangesNothing) {
  start();
  const std::string before = TempDir::read(path);
  // Each rejected text must produce an error beginning with "invalid config, not saved: " followed
  // by the loader's own message.
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {
      {"scan_root: [", "invalid config, not saved: failed to parse YAML: "},
      {"min_file_size: -1", "invalid config, not saved: min_file_size, line 1: must not be negative"},
  };
  for (const auto& tc : cases) {
    auto st = app.SaveConfigText(tc.text);
    ASSERT_FALSE(st) << tc.text;
    EXPECT_TRUE(st.error().starts_with(tc.prefix)) << st.error();
  }
  // Both rejections together leave the file and the configuration in force unchanged.
  EXPECT_EQ(TempDir::read(path), before);
  EXPECT_EQ(*app.conf(), DefaultConfig());
}

TEST_F(AppConfigTest, SaveAndLoadOtherFilesMoveTheConfigPath) {
  start();
  const std::string other = dir.file("other.yaml");
  ASSERT_TRUE(app.SaveConfigFile(other, "min_file_size: 7\n"));
  EXPECT_EQ(app.GetConfigPath(), other);
  EXPECT_EQ(app.conf()->MinFileSize, 7);
  // Later setters save to the new path.
  ASSERT_TRUE(app.SetTheme("dark"));
  EXPECT_NE(TempDir::read(other).find("ui_theme: dark"), std::string::npos);
  // The setter wrote only to the new path; the first file keeps its defaults, which is why
  // WalkWorkers is 0 again after the switch back below.
  EXPECT_EQ(TempDir::read(path).find("ui_theme: dark"), std::string::npos);

  const std::string third = dir.write("third.yaml", "walk_workers: 3\n");
  auto text = app.LoadConfigFile(third);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "walk_workers: 3\n");
  EXPECT_EQ(app.conf()->WalkWorkers, 3);
  EXPECT_EQ(app.GetConfigPath(), third);

  // A load that fails keeps the previous path rather than moving to the missing file.
  auto missing = app.LoadConfigFile(dir.file("missing.yaml"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("failed to read config file: "));
  EXPECT_EQ(app.GetConfigPath(), third);

  // LoadDefaultConfigText returns to the start-up path, reloads that file and answers its text.
  EXPECT_EQ(app.LoadDefaultConfigText(), TempDir::read(path));
  EXPECT_EQ(app.GetConfigPath(), path);
  EXPECT_EQ(app.conf()->WalkWorkers, 0);
}

// With the start-up file gone, the defaults are answered as YAML and nothing is written.
TEST_F(AppConfigTest, LoadDefaultConfigTextWithoutFileUsesDefaultsWithoutWriting) {
  start();
  std::filesystem::remove(path);
  EXPECT_EQ(app.LoadDefaultConfigText(), ConfigToYaml(DefaultConfig()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AppConfigTest, Setters) {
  start();
  // Theme names are matched case-sensitively. In the error message, quotes and newlines are
  // escaped, so a"b plus a newline is shown as a\"b\n.
  auto st = app.SetTheme("Dark");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "unknown theme \"Dark\"");
  EXPECT_EQ(app.SetTheme("a\"b\n").error(), "unknown theme \"a\\\"b\\n\"");
  ASSERT_TRUE(app.SetTheme("system"));
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  // A root typed with either separator is kept in the system's form.
  const bool windows = paths::kNativeStyle == paths::Style::Windows;
  // The doubled separator is collapsed and a trailing one is added, so "/srv//nas" is stored as
  // "/srv/nas/".
  app.SetScanRoot(windows ? "Z:/TMP//nas" : "/srv//nas");
  auto onDisk = LoadConfig(path);
  ASSERT_TRUE(onDisk) << onDisk.error();
  EXPECT_EQ(onDisk->UITheme, "system");
  EXPECT_EQ(onDisk->VerifyFullHashBeforeDelete, std::optional<bool>(false));
  EXPECT_EQ(onDisk->ScanRoot, windows ? "Z:\\TMP\\nas\\" : "/srv/nas/");
  EXPECT_EQ(*app.conf(), *onDisk);

  // An empty scan root is stored as such; the next load fills in the default.
  app.SetScanRoot("");
  EXPECT_EQ(app.conf()->ScanRoot, "");
  EXPECT_EQ(LoadConfig(path)->ScanRoot, defaultScanRoot());
}

TEST_F(AppConfigTest, FailedSaveLeavesConfigurationAndFileAsTheyWere) {
  start();
  // cfgPath becomes a folder's child that cannot be created: writes fail.
  ASSERT_TRUE(app.SaveConfigFile(dir.file("moved.yaml"), "min_file_size: 9\n"));
  std::filesystem::remove(dir.file("moved.yaml"));
  std::filesystem::create_directory(dir.file("moved.yaml"));  // rename over a folder fails
  const Config before = *app.conf();

  EXPECT_FALSE(app.SetTheme("dark"));
  EXPECT_FALSE(app.SetVerifyBeforeDelete(false));
  app.SetScanRoot("/elsewhere");
  EXPECT_EQ(*app.conf(), before);
  // SetScanRoot returns no status, so its failure reaches the context log, as the only entry. The
  // failed setters above report through their return values and add no entry there.
  ASSERT_EQ(ctx.log().size(), 1u);
  EXPECT_TRUE(ctx.log()[0].starts_with("saving scan root: ")) << ctx.log()[0];
  auto st = app.SaveConfigText("min_file_size: 1\n");
  EXPECT_FALSE(st);
  EXPECT_EQ(*app.conf(), before);
}

// Each thread's last iteration is i = 19: the theme thread sets "dark" and the verify thread sets
// false. The file can hold both values only if each save includes the other thread's latest
// change. The reader checks that readers never see a half-built configuration.
TEST_F(AppConfigTest, ConcurrentSettersEachSaveTheOthersChange) {
  start();
  std::jthread a([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(app.SetTheme(i % 2 ? "dark" : "system"));
  });
  std::jthread b([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(app.SetVerifyBeforeDelete(i % 2 == 0));
  });
  std::jthread reader([&] {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(app.conf()->VerifyFullHashBeforeDelete.has_value());
  });
  a.join();
  b.join();
  reader.join();
  auto onDisk = LoadConfig(path);
  ASSERT_TRUE(onDisk) << onDisk.error();
  EXPECT_EQ(onDisk->UITheme, "dark");
  EXPECT_EQ(onDisk->VerifyFullHashBeforeDelete, std::optional<bool>(false));
  EXPECT_EQ(*app.conf(), *onDisk);
}

TEST_F(AppConfigTest, PickersUseTheirTitlesAndFilters) {
  start();
  // Only one answer is queued, so the later pickers get "" while still recording their titles and
  // filters.
  ctx.queueAnswer("/picked/folder");
  EXPECT_EQ(app.SelectFolder(), "/picked/folder");
  EXPECT_EQ(app.SelectDBFile(), "");
  ASSERT_EQ(ctx.lastFilters().size(), 1u);
  EXPECT_EQ(ctx.lastFilters()[0].pattern, "*.db");
  EXPECT_EQ(app.SelectConfigFile(), "");
  EXPECT_EQ(ctx.lastFilters()[0].displayName, "Config Files");
  EXPECT_EQ(ctx.lastFilters()[0].pattern, "*.yaml;*.yml");
  EXPECT_EQ(ctx.titles(), (std::vector<std::string>{"Select Folder", "Select Database File",
                                                    "Select Config File"}));
}

// An App that has not been started has no configuration, and its picker and stop methods must
// return without failing.
TEST(AppBeforeStartup, AnswersWithoutConfiguration) {
  App app;
  EXPECT_EQ(app.conf(), nullptr);
  EXPECT_EQ(app.SelectFolder(), "");
  app.StopScan();
  app.StopBenchmark();
}

}  // namespace
}  // namespace dorvane
