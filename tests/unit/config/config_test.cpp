#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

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

TEST(ParseConfig, ValidationErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"hash_chunk_size: -1", "hash_chunk_size must not be negative"},
      {"ui_theme: Dark", "ui_theme must be light, dark or system"},
      {"default_delete_action: trash", "default_delete_action must be delete or quarantine"},
      {"thumbnail_cache_mb: 2000000", "thumbnail_cache_mb must be at most 1048576"},
      {"root_db_name: '   '", "root_db_name must not be empty"},
      // The first failing check in table order wins.
      {"walk_workers: -1\nmin_file_size: -1", "min_file_size must not be negative"},
      {"hash_workers: -2", "hash_workers must not be negative"},
      {"reference_gb_per_sec: -0.5", "reference_gb_per_sec must not be negative"},
      {"reference_files_per_sec: -1", "reference_files_per_sec must not be negative"},
      {"reference_hash_mb_per_sec: -1", "reference_hash_mb_per_sec must not be negative"},
      // Ranges: a typing error must not start 100,000 threads or read 1 GB per file.
      {"walk_workers: 100000", "walk_workers must be at most 256"},
      {"hash_workers: 257", "hash_workers must be at most 256"},
      {"hash_chunk_size: 1073741824", "hash_chunk_size must be at most 268435456"},
      {"reference_gb_per_sec: .nan", "reference_gb_per_sec must be a finite number"},
      {"reference_files_per_sec: .inf", "reference_files_per_sec must be a finite number"},
      {"reference_hash_mb_per_sec: -.inf", "reference_hash_mb_per_sec must be a finite number"},
      // The database lies in the scan root, whatever the name says.
      {"root_db_name: ../victim_db_target", "root_db_name must be a plain file name, without a folder"},
      {"root_db_name: /etc/x.db", "root_db_name must be a plain file name, without a folder"},
      {"root_db_name: 'a\\b.db'", "root_db_name must be a plain file name, without a folder"},
      {"root_db_name: '..'", "root_db_name must be a plain file name, without a folder"},
  };
  for (const auto& tc : cases) {
    auto c = ParseConfig(tc.yaml);
    ASSERT_FALSE(c) << tc.yaml;
    EXPECT_EQ(c.error(), tc.error) << tc.yaml;
  }
}

TEST(ParseConfig, FillInRules) {
  struct Case {
    const char* yaml;
    const char* scanRoot;
  } cases[] = {
      {"scan_root: /srv/media", "/srv/media/"},
      {"scan_root: /srv/media/", "/srv/media/"},
      {"scan_root: 'E:'", "E:/"},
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
      "min_file_size: many",
      "valid_extensions: .mp4",
      "- just\n- a list",
      "hash_workers: 1.5",
  };
  for (const char* yaml : inputs) {
    auto c = ParseConfig(yaml);
    ASSERT_FALSE(c) << yaml;
    EXPECT_TRUE(c.error().starts_with("failed to parse YAML: ")) << c.error();
  }
}

TEST(Config, YamlRoundTripKeepsEveryField) {
  Config c = DefaultConfig();
  c.ScanRoot = "/mnt/nas: \"quoted\" #not-a-comment/";
  c.ValidExtensions = {};
  c.ExcludeFolders = {"@recycle", "with space", "- dash"};
  c.ReferenceGBPerSec = 0.1234567;
  c.HashWorkers = 3;
  c.UITheme = "system";
  c.VerifyFullHashBeforeDelete = false;
  auto back = ParseConfig(ConfigToYaml(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(Config, KeysAreWrittenInTableOrder) {
  const std::string yaml = ConfigToYaml(DefaultConfig());
  const char* keys[] = {"scan_root",       "valid_extensions",        "min_file_size",
                        "hash_chunk_size", "hash_scan",               "root_db_name",
                        "exclude_folders", "date_time_format",        "reference_files_per_sec",
                        "reference_gb_per_sec", "reference_hash_mb_per_sec", "hash_workers",
                        "walk_workers",    "ui_theme", "verify_full_hash_before_delete",
                        "default_delete_action", "thumbnail_cache_mb"};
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

TEST(SaveConfig, WritesAtomicallyWithReadableMode) {
  TempDir dir;
  const std::string path = dir.file("dorvane.yaml");
  ASSERT_TRUE(SaveConfig(DefaultConfig(), path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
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
