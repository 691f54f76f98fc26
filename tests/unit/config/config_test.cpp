#include "config/config.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

// The scan root as kept on this system: typed with "/", it is cleaned to the
// system's separators.
std::string kept(const char* posix, const char* windows) {
  return paths::kNativeStyle == paths::Style::Windows ? windows : posix;
}

TEST(ParseConfig, EmptyFileGivesFilledInZeroValues) {
  auto c = ParseConfig("");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->ValidExtensions.empty());
  EXPECT_TRUE(c->ExcludeFolders.empty());
  EXPECT_EQ(c->MinFileSize, 0);
  EXPECT_EQ(c->HashChunkSize, 1048576);
  EXPECT_EQ(c->RootDBName, "Dorvane.db");
  EXPECT_EQ(c->UITheme, "light");
  EXPECT_EQ(c->DateTimeFormat, "%d.%m.%Y %H:%M:%S");
  EXPECT_EQ(c->VerifyFullHashBeforeDelete, std::optional<bool>(true));
  EXPECT_EQ(c->ScanRoot, defaultScanRoot());
}

// The Config tab saves only a file without problems: each names its key,
// line and reason.
TEST(ParseConfig, ValidationErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"hash_chunk_size: -1", "hash_chunk_size, line 1: must not be negative"},
      {"ui_theme: Dark", "ui_theme, line 1: must be light, dark, system or auto"},
      {"default_delete_action: trash", "default_delete_action, line 1: must be delete or quarantine"},
      {"thumbnail_cache_mb: 2000000", "thumbnail_cache_mb, line 1: must be at most 1048576"},
      {"root_db_name: '   '", "root_db_name, line 1: must not be empty"},
      // A relative reference folder would protect whatever lies below the
      // working folder; an empty one nothing at all.
      {"reference_folders: [archive]", "reference_folders, line 1: must list absolute folders (archive is relative)"},
      {"reference_folders: ['/a', '']", "reference_folders, line 1: must not list an empty folder"},
      {"reference_folders: /a", "reference_folders, line 1: expected a list"},
      // Every problem, in the order of the keys in the file format.
      {"walk_workers: -1\nmin_file_size: -1",
       "min_file_size, line 2: must not be negative; walk_workers, line 1: must not be negative"},
      {"hash_workers: -2", "hash_workers, line 1: must not be negative"},
      {"reference_gb_per_sec: -0.5", "reference_gb_per_sec, line 1: must not be negative"},
      {"reference_files_per_sec: -1", "reference_files_per_sec, line 1: must not be negative"},
      {"reference_hash_mb_per_sec: -1", "reference_hash_mb_per_sec, line 1: must not be negative"},
      // Ranges: a typing error must not start 100,000 threads or read 1 GB per file.
      {"walk_workers: 100000", "walk_workers, line 1: must be at most 256"},
      {"hash_workers: 257", "hash_workers, line 1: must be at most 256"},
      {"hash_chunk_size: 1073741824", "hash_chunk_size, line 1: must be at most 268435456"},
      {"reference_gb_per_sec: .nan", "reference_gb_per_sec, line 1: must be a finite number"},
      {"reference_files_per_sec: .inf", "reference_files_per_sec, line 1: must be a finite number"},
      {"reference_hash_mb_per_sec: -.inf", "reference_hash_mb_per_sec, line 1: must be a finite number"},
      // The database lies in the scan root, whatever the name says.
      {"root_db_name: ../victim_db_target", "root_db_name, line 1: must be a plain file name, without a folder"},
      {"root_db_name: /etc/x.db", "root_db_name, line 1: must be a plain file name, without a folder"},
      {"root_db_name: 'a\\b.db'", "root_db_name, line 1: must be a plain file name, without a folder"},
      {"root_db_name: '..'", "root_db_name, line 1: must be a plain file name, without a folder"},
      // Values that are not of the key's kind.
      {"min_file_size: many", "min_file_size, line 1: cannot read \"many\" as a whole number"},
      {"valid_extensions: .mp4", "valid_extensions, line 1: expected a list"},
      {"hash_workers: 1.5", "hash_workers, line 1: cannot read \"1.5\" as a whole number"},
      {"hash_scan: maybe", "hash_scan, line 1: cannot read \"maybe\" as true or false"},
      // A key written twice: the second line used to be ignored without a word.
      {"ui_theme: dark\nmin_file_size: 5\nui_theme: light",
       "ui_theme, lines 1 and 3: written more than once; keep one of them"},
  };
  for (const auto& tc : cases) {
    auto c = ParseConfig(tc.yaml);
    ASSERT_FALSE(c) << tc.yaml;
    EXPECT_EQ(c.error(), tc.error) << tc.yaml;
  }
}

// One bad value costs only its own key: the others keep the user's values,
// and the notice says which default is in force instead.
TEST(ParseConfigLenient, ABadValueFallsBackAloneAndSaysSo) {
  const std::string yaml =
      "scan_root: /srv/archive/\n"
      "valid_extensions: ['.jpg', '.mp4']\n"
      "ui_theme: purple\n"
      "min_file_size: 1k\n"
      "verify_full_hash_before_delete: false\n"
      "hash_workers: 3\n"
      "hash_workers: 4\n";
  auto parsed = ParseConfigLenient(yaml);
  ASSERT_TRUE(parsed) << parsed.error();
  const Config& c = parsed->config;
  EXPECT_EQ(c.ScanRoot, kept("/srv/archive/", "\\srv\\archive\\"));
  EXPECT_EQ(c.ValidExtensions, (std::vector<std::string>{".jpg", ".mp4"}));
  EXPECT_EQ(c.VerifyFullHashBeforeDelete, std::optional<bool>(false));
  EXPECT_EQ(c.UITheme, "light");
  EXPECT_EQ(c.MinFileSize, DefaultConfig().MinFileSize);
  EXPECT_EQ(c.HashWorkers, DefaultConfig().HashWorkers);
  std::vector<std::string> texts;
  for (const auto& n : parsed->notices) texts.push_back(n.text());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "min_file_size, line 4: cannot read \"1k\" as a whole number; the default "
                       "1024 is in force",
                       "hash_workers, lines 6 and 7: written more than once; keep one of them; the "
                       "default 0 is in force",
                       "ui_theme, line 3: must be light, dark, system or auto; the default light "
                       "is in force",
                   }));
  // Only a text that is no mapping at all is an error.
  EXPECT_FALSE(ParseConfigLenient("scan_root: [unclosed"));
  EXPECT_FALSE(ParseConfigLenient("- just\n- a list"));
}

// "Auto" is the page's word for following the system.
TEST(ParseConfig, AutoThemeIsTheSystemTheme) {
  auto c = ParseConfig("ui_theme: auto");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->UITheme, "system");
}

TEST(ParseConfig, FillInRules) {
  struct Case {
    const char* yaml;
    std::string scanRoot;
  } cases[] = {
      {"scan_root: /srv/media", kept("/srv/media/", "\\srv\\media\\")},
      {"scan_root: /srv/media/", kept("/srv/media/", "\\srv\\media\\")},
      {"scan_root: 'E:'", kept("E:/", "E:\\")},
      {"scan_root: 'E:/TMP//x'", kept("E:/TMP/x/", "E:\\TMP\\x\\")},
      {"scan_root: '\\\\nas\\media\\'", "\\\\nas\\media\\"},
  };
  for (const auto& tc : cases) {
    auto c = ParseConfig(tc.yaml);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->ScanRoot, tc.scanRoot) << tc.yaml;
  }
  auto c = ParseConfig("hash_chunk_size: 0\nverify_full_hash_before_delete: false\nunknown_key: 3");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->HashChunkSize, 1048576);
  EXPECT_EQ(c->VerifyFullHashBeforeDelete, std::optional<bool>(false));
}

TEST(ParseConfig, MalformedInputNamesTheProblem) {
  const char* inputs[] = {
      "scan_root: [unclosed",
      "- just\n- a list",
  };
  for (const char* yaml : inputs) {
    auto c = ParseConfig(yaml);
    ASSERT_FALSE(c) << yaml;
    EXPECT_TRUE(c.error().starts_with("failed to parse YAML: ")) << c.error();
  }
}

TEST(Config, YamlRoundTripKeepsEveryField) {
  Config c = DefaultConfig();
  // In the form the program keeps a scan root in (backslashes on Windows).
  c.ScanRoot = paths::folderForm("/mnt/nas: \"quoted\" #not-a-comment/");
  c.ValidExtensions = {};
  c.ExcludeFolders = {"@recycle", "with space", "- dash"};
  c.ReferenceGBPerSec = 0.1234567;
  c.HashWorkers = 3;
  c.UITheme = "system";
  c.VerifyFullHashBeforeDelete = false;
  auto back = ParseConfig(ConfigToYaml(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c) << ConfigToYaml(*back) << "---\n" << ConfigToYaml(c);
}

// Numbers are written as the shortest text that reads back as the same
// number, never as 17 digits; the new default folder names (one starts with
// '#', which would begin a comment) survive the round trip.
TEST(Config, NumbersAreWrittenShortAndReadBackExactly) {
  Config c = DefaultConfig();
  const double values[] = {0.3, 0.1 + 0.2, 1234.5, 1e-7, 5e20, 0};
  for (const double v : values) {
    SCOPED_TRACE(v);
    c.ReferenceFilesPerSec = v;
    c.ReferenceGBPerSec = v / 3;
    const std::string yaml = ConfigToYaml(c);
    auto back = ParseConfig(yaml);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c);
  }
  c.ReferenceFilesPerSec = 0.3;
  c.ReferenceGBPerSec = 2.5;
  const std::string yaml = ConfigToYaml(c);
  EXPECT_NE(yaml.find("reference_files_per_sec: 0.3\n"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("reference_gb_per_sec: 2.5\n"), std::string::npos) << yaml;
}

// The recycle bins and metadata folders of NAS systems are left out of new
// configurations; '*' stands for any run of characters, letter case aside.
TEST(Config, ExcludedFolderNames) {
  const auto defaults = DefaultConfig().ExcludeFolders;
  for (const char* name : {"@eaDir", "#recycle", "#snapshot", ".snapshot", "@tmp", ".Trash-1000",
                           ".trash-0", "@Recycle", "$RECYCLE.BIN"}) {
    EXPECT_TRUE(folderNameExcluded(defaults, name)) << name;
  }
  for (const char* name : {"eaDir", "recycle", ".Trash", "photos", "snapshot", "@tmpx"}) {
    EXPECT_FALSE(folderNameExcluded(defaults, name)) << name;
  }
  const std::vector<std::string> patterns{"*.bak", "a*b*c"};
  EXPECT_TRUE(folderNameExcluded(patterns, "old.BAK"));
  EXPECT_TRUE(folderNameExcluded(patterns, "axxbyyc"));
  EXPECT_TRUE(folderNameExcluded(patterns, "abc"));
  EXPECT_FALSE(folderNameExcluded(patterns, "abcd"));
  EXPECT_FALSE(folderNameExcluded(patterns, "bak"));
}

TEST(Config, KeysAreWrittenInTableOrder) {
  const std::string yaml = ConfigToYaml(DefaultConfig());
  const char* keys[] = {"scan_root",
                        "valid_extensions",
                        "min_file_size",
                        "hash_chunk_size",
                        "hash_scan",
                        "root_db_name",
                        "exclude_folders",
                        "date_time_format",
                        "reference_files_per_sec",
                        "reference_gb_per_sec",
                        "reference_hash_mb_per_sec",
                        "hash_workers",
                        "walk_workers",
                        "ui_theme",
                        "verify_full_hash_before_delete",
                        "default_delete_action",
                        "thumbnail_cache_mb",
                        "reference_folders",
                        "similar_turns"};
  size_t last = 0;
  for (const char* key : keys) {
    const size_t at = yaml.find(std::string(key) + ":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GE(at, last) << key;
    last = at;
  }
}

TEST(LoadConfig, MissingFileNamesTheReadStep) {
  TempDir dir;
  auto c = LoadConfig(dir.file("absent.yaml"));
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().starts_with("failed to read config file: ")) << c.error();
}

TEST(SaveConfig, WritesAtomically) {
  TempDir dir;
  const std::string path = dir.file("dorvane.yaml");
  ASSERT_TRUE(SaveConfig(DefaultConfig(), path));
  auto loaded = LoadConfig(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, DefaultConfig());
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SaveConfig, FolderThatDoesNotExistIsAnError) {
  TempDir dir;
  EXPECT_FALSE(SaveConfig(DefaultConfig(), dir.file("no/such/folder/c.yaml")));
}

TEST(ShouldVerifyBeforeDelete, AbsentMeansYes) {
  EXPECT_TRUE(ShouldVerifyBeforeDelete(nullptr));
  Config c;
  EXPECT_TRUE(ShouldVerifyBeforeDelete(&c));
  c.VerifyFullHashBeforeDelete = false;
  EXPECT_FALSE(ShouldVerifyBeforeDelete(&c));
}

}  // namespace
}  // namespace dorvane
