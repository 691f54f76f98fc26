// The Info figures: statistics by file type over real indexes, the reference
// comparison texts, the cache and who invalidates it, and GetInfoStats and
// SetScanAsReference through App after real scans, comparisons and
// measurements.
#include "stats/info.h"

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/app.h"
#include "base/log.h"
#include "support/fake_context.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::IndexRows;
using testing::TempDir;

namespace fs = std::filesystem;

constexpr int64_t kGiB = 1073741824;

TEST(ExtensionStats, OneLinePerTypeMostFilesFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> rows;
    std::string want;
  } cases[] = {
      {"case folded, no dot", {{"/m/A.JPG", 10}, {"/m/b.jpg", 20}, {"/m/README", 5}},
       ".jpg: 2 files (30 bytes)\n(none): 1 file (5 bytes)\n"},
      {"equal counts by text", {{"/m/x.mkv", 1}, {"/m/y.avi", 1}},
       ".avi: 1 file (1 byte)\n.mkv: 1 file (1 byte)\n"},
      {"only the last element counts",
       {{"/home/u/.profile", 1}, {"/d/x.y/readme", 1}, {"D:\\x.y\\readme", 1}, {"/d/a.tar.gz", 1}},
       "(none): 2 files (2 bytes)\n.gz: 1 file (1 byte)\n.profile: 1 file (1 byte)\n"},
      {"exact sums", {{"/v/a.MP4", kGiB + kGiB / 2}, {"/v/b.Mp4", kGiB / 2}, {"/v/c.ÄVI", 1}},
       ".mp4: 2 files (2147483648 bytes)\n.ävi: 1 file (1 byte)\n"},
      {"empty index", {}, "(no files)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    {
      IndexRows rows(dir.file("i.db"));
      for (const auto& [path, size] : c.rows) rows.add(path, size, "");
    }
    const auto text = computeExtensionStats(dir.file("i.db"));
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.want) << c.name;
  }
}

TEST(ExtensionStats, AnIndexThatCannotBeReadGivesNoText) {
  TempDir dir;
  std::vector<std::string> log;
  setLogSink([&](std::string_view t) { log.emplace_back(t); });

  EXPECT_FALSE(computeExtensionStats(dir.write("not.db", std::string(4096, 'x'))));

  // A table whose pages break part-way: what was read so far must not pass
  // for the whole index.
  const std::string broken = dir.file("broken.db");
  {
    IndexRows rows(broken);
    ASSERT_TRUE(rows.db().exec("BEGIN"));
    for (int i = 0; i < 3000; ++i) {
      rows.add("/archive/" + std::string(150, 'p') + std::to_string(i) + ".mp4", i, "");
    }
    ASSERT_TRUE(rows.db().exec("COMMIT"));
  }
  ASSERT_FALSE(fs::exists(broken + "-wal"));  // everything is in the main file
  const auto size = static_cast<std::streamoff>(fs::file_size(broken));
  {
    std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(size / 3);
    const std::string junk(static_cast<size_t>(size / 3), '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const auto text = computeExtensionStats(broken);
  setLogSink(nullptr);
  ASSERT_FALSE(text) << *text;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("extension stats rows error: ")) << log[0];
}

TEST(BenchSpeedTexts, ComparedWithTheReferenceWhenBothAreSet) {
  struct Case {
    double enumSpeed, readMB, hashMB;
    double refFiles, refGB, refHash;
    const char *wantEnum, *wantRead, *wantHash;
  } cases[] = {
      {1234.4, 95.0, 300.0, 0, 0.5, 0,  //
       "1234 files/s", "95.0 MB/s (0.19x ref. slower)", "300.0 MB/s"},
      {1234.4, 95.0, 300.0, 1234.4, 95.0 / 1024, 300.0,  //
       "1234 files/s (1.00x ref.)", "95.0 MB/s (1.00x ref.)", "300.0 MB/s (1.00x ref.)"},
      {2000, 2048, 150, 1000, 1, 300,  //
       "2000 files/s (2.00x ref.)", "2048.0 MB/s (2.00x ref.)", "150.0 MB/s (0.50x ref. slower)"},
      // Nothing measured yet: no comparison with a stored reference.
      {0, 0, 0, 1000, 1, 300, "0 files/s", "0.0 MB/s", "0.0 MB/s"},
      // A hand-edited file may hold .nan, which passes the checks for negatives.
      {10, 10, 10, NAN, NAN, NAN, "10 files/s", "10.0 MB/s", "10.0 MB/s"},
  };
  for (const auto& c : cases) {
    BenchmarkResult bench;
    bench.EnumSpeed = c.enumSpeed;
    bench.ReadSpeedMB = c.readMB;
    bench.HashSpeedMB = c.hashMB;
    Config config = DefaultConfig();
    config.ReferenceFilesPerSec = c.refFiles;
    config.ReferenceGBPerSec = c.refGB;
    config.ReferenceHashMBPerSec = c.refHash;
    const auto t = benchSpeedTexts(bench, config);
    EXPECT_EQ(t.enumSpeed, c.wantEnum);
    EXPECT_EQ(t.readSpeed, c.wantRead);
    EXPECT_EQ(t.hashSpeed, c.wantHash);
  }
}

TEST(ExtStatsCache, AnInvalidationDuringAComputationWins) {
  ExtStatsCache cache;
  EXPECT_FALSE(cache.lookup("a.db"));
  const uint64_t started = cache.generation();
  cache.invalidate();  // a scan ends while the text is computed
  EXPECT_FALSE(cache.store(started, "a.db", "old"));
  EXPECT_FALSE(cache.lookup("a.db"));

  EXPECT_TRUE(cache.store(cache.generation(), "a.db", "new"));
  EXPECT_EQ(cache.lookup("a.db"), "new");
  EXPECT_FALSE(cache.lookup("b.db"));
  cache.invalidate();
  EXPECT_FALSE(cache.lookup("a.db"));
}

class InfoApp : public ::testing::Test {
 protected:
  void SetUp() override {
    configPath = dir.write("c.yaml", "scan_root: " + root.path().string() +
                                         "\nmin_file_size: 0\nhash_workers: 3\n");
    app.startup(&ctx, configPath);
    db = root.file("Dorvane.db");
  }
  void TearDown() override { setLogSink(nullptr); }
  InfoStats info(const std::vector<int64_t>& selection = {}) { return app.GetInfoStats(selection); }
  void scan() {
    const auto r = app.StartScan({root.path().string()}, false, false);
    ASSERT_TRUE(r.Message.starts_with("Scan complete")) << r.Message;
  }

  TempDir dir;   // the configuration
  TempDir root;  // the scan root
  FakeContext ctx;
  App app;
  std::string configPath;
  std::string db;
};

TEST_F(InfoApp, BeforeAnyOperationEverythingIsZero) {
  InfoStats want;
  want.ScanSpeed = want.CompareSpeed = "0.0 files/s, 0.00 GB/s";
  want.DBDupeSpeed = "0.0 files/s";
  want.DBExtensionStats = "(no files)";
  want.BenchEnumSpeed = "0 files/s";
  want.BenchReadSpeed = want.BenchHashSpeed = "0.0 MB/s";
  want.BenchOptimalWorkers = 3;
  EXPECT_EQ(nlohmann::json(info({0, -1, 5})), nlohmann::json(want));
  // Looking at the figures leaves no empty index in the scan root.
  EXPECT_FALSE(fs::exists(db));

  // Before start-up there is no configuration and nothing to show.
  App bare;
  EXPECT_EQ(nlohmann::json(bare.GetInfoStats({0})), nlohmann::json(InfoStats{}));
}

TEST_F(InfoApp, FiguresOfTheLastScanComparisonAndDuplicateSearch) {
  root.write("a.mp4", std::string(1000, 'a'));
  root.write("dup/a.mp4", std::string(1000, 'a'));
  root.write("b.mkv", std::string(3000, 'b'));
  scan();
  ASSERT_EQ(app.StartDBCompare(db).Groups.size(), 1u);
  TempDir incoming;
  incoming.write("again.mp4", std::string(1000, 'a'));  // in the index twice: two pairs
  incoming.write("new.mp4", std::string(1000, 'n'));
  ASSERT_EQ(app.StartCompare(db, incoming.path().string(), true).Duplicates.size(), 2u);

  const InfoStats s = info({1, 1, -1, 2, 0});
  EXPECT_EQ(s.DBCount, 3);
  EXPECT_EQ(s.DBSize, 5000);
  EXPECT_DOUBLE_EQ(s.DBSizeGB, 5000.0 / kGiB);
  EXPECT_EQ(s.CompareCount, 2);
  EXPECT_EQ(s.CompareSize, 2000);
  EXPECT_EQ(s.DBDupeGroups, 1);
  EXPECT_EQ(s.DBDupeCount, 2);
  EXPECT_EQ(s.DBDupeSize, 2000);
  // Positions out of range are passed over; one given twice counts twice.
  EXPECT_EQ(s.SelectedCount, 3);
  EXPECT_EQ(s.SelectedSize, 3000);
  EXPECT_DOUBLE_EQ(s.SelectedSizeGB, 3000.0 / kGiB);
  EXPECT_EQ(s.DBExtensionStats, ".mp4: 2 files (2000 bytes)\n.mkv: 1 file (3000 bytes)\n");
  const std::regex speed(R"(\d+\.\d files/s, \d+\.\d\d GB/s)");
  for (const auto& text : {s.ScanSpeed, s.CompareSpeed}) {
    EXPECT_TRUE(std::regex_match(text, speed)) << text;
    EXPECT_NE(text, "0.0 files/s, 0.00 GB/s");
  }
  EXPECT_TRUE(std::regex_match(s.DBDupeSpeed, std::regex(R"(\d+\.\d files/s)"))) << s.DBDupeSpeed;
}

TEST_F(InfoApp, TypeStatisticsAreKeptUntilTheIndexChanges) {
  root.write("a.mp4", "aaaa");
  scan();
  ASSERT_EQ(info().DBExtensionStats, ".mp4: 1 file (4 bytes)\n");
  IndexRows behind(db);  // a change no operation of this program made
  behind.add(root.file("notes.txt"), 3, "");
  const InfoStats cached = info();
  EXPECT_EQ(cached.DBCount, 2);  // counted on every call
  EXPECT_EQ(cached.DBExtensionStats, ".mp4: 1 file (4 bytes)\n");

  // Each operation that changes the index invalidates the cache when it ends.
  scan();
  EXPECT_EQ(info().DBExtensionStats, ".mp4: 1 file (4 bytes)\n.txt: 1 file (3 bytes)\n");

  behind.add(root.file("x.avi"), 3, "");
  const auto deleted = app.DeleteFilesByPaths({root.file("a.mp4")}, db);
  ASSERT_EQ(deleted.Deleted.size(), 1u) << deleted.Message;
  EXPECT_EQ(info().DBExtensionStats, ".avi: 1 file (3 bytes)\n.txt: 1 file (3 bytes)\n");

  // The deletes from the duplicate groups and from the compared files too.
  root.write("c.mkv", "cccc");
  root.write("dup/c.mkv", "cccc");
  scan();
  ASSERT_EQ(app.StartDBCompare(db).Groups.size(), 1u);
  behind.add(root.file("y.ogg"), 3, "");
  const auto fromGroup = app.DeleteDBDupeFiles({0}, db);
  ASSERT_EQ(fromGroup.Deleted.size(), 1u) << fromGroup.Message;
  EXPECT_EQ(info().DBExtensionStats,
            ".avi: 1 file (3 bytes)\n.mkv: 1 file (4 bytes)\n.ogg: 1 file (3 bytes)\n"
            ".txt: 1 file (3 bytes)\n");
  TempDir incoming;
  const auto copy = incoming.write("c.mkv", "cccc");
  ASSERT_EQ(app.StartCompare(db, incoming.path().string(), true).Duplicates.size(), 1u);
  behind.add(root.file("z.flac"), 3, "");
  const auto fromPairs = app.DeleteFiles({0}, db);
  ASSERT_EQ(fromPairs.Deleted, std::vector<std::string>{copy}) << fromPairs.Message;
  EXPECT_NE(info().DBExtensionStats.find(".flac: 1 file"), std::string::npos);

  // Another scan root is another database.
  TempDir other;
  IndexRows(other.file("Dorvane.db")).add(other.file("y.wav"), 1, "");
  app.SetScanRoot(other.path().string());
  EXPECT_EQ(info().DBExtensionStats, ".wav: 1 file (1 byte)\n");
  app.SetScanRoot(root.path().string());

  behind.db() = Db();  // close before the files go
  EXPECT_EQ(app.DeleteAllDBs().Message, "Database deleted");
  const InfoStats gone = info();
  EXPECT_EQ(gone.DBExtensionStats, "(no files)");
  EXPECT_EQ(gone.DBCount, 0);
  EXPECT_EQ(app.DeleteAllDBs().Message, "No database files found");
}

TEST_F(InfoApp, AnUnreadableIndexLeavesItsFiguresEmpty) {
  root.write("Dorvane.db", std::string(4096, 'x'));
  const InfoStats s = info();
  EXPECT_EQ(s.DBCount, 0);
  EXPECT_EQ(s.DBSize, 0);
  EXPECT_EQ(s.DBExtensionStats, "");
  EXPECT_EQ(s.BenchOptimalWorkers, 3);
  EXPECT_EQ(s.ScanSpeed, "0.0 files/s, 0.00 GB/s");

  // The failure was not cached: a readable index is read at the next call.
  fs::remove(db);
  IndexRows(db).add(root.file("c.mov"), 7, "");
  EXPECT_EQ(info().DBExtensionStats, ".mov: 1 file (7 bytes)\n");
}

TEST_F(InfoApp, TheLastMeasurementBecomesTheReference) {
  // Before any measurement there is nothing to use: the stored reference
  // stays and the answer says so (it used to store zeros as a success).
  ASSERT_TRUE(app.SaveConfigText("scan_root: " + root.path().string() +
                                 "\nmin_file_size: 0\nhash_workers: 3\n"
                                 "reference_files_per_sec: 250\nreference_gb_per_sec: 0.5\n"));
  EXPECT_EQ(app.SetScanAsReference().Message,
            "Error: there is no measurement to use yet. Run \"Measure speed\" first; the reference "
            "is unchanged.");
  EXPECT_EQ(app.conf()->ReferenceFilesPerSec, 250);
  EXPECT_EQ(app.conf()->ReferenceGBPerSec, 0.5);

  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) root.write(name, std::string(4096, 'z'));
  const BenchmarkResult bench = app.RunBenchmark(root.path().string());
  ASSERT_GT(bench.EnumSpeed * bench.ReadSpeedMB * bench.HashSpeedMB, 0) << bench.Message;
  EXPECT_EQ(app.SetScanAsReference().Message,
            fmt::sprintf("Reference set: %.0f files/s, %.1f MB/s read, %.1f MB/s hash",
                         bench.EnumSpeed, bench.ReadSpeedMB, bench.HashSpeedMB));
  EXPECT_EQ(app.conf()->ReferenceFilesPerSec, bench.EnumSpeed);
  EXPECT_EQ(app.conf()->ReferenceGBPerSec, bench.ReadSpeedMB / 1024);
  EXPECT_EQ(app.conf()->ReferenceHashMBPerSec, bench.HashSpeedMB);

  // Equal to the reference, also once the saved file is read back.
  for (int pass = 0; pass < 2; ++pass) {
    const InfoStats s = info();
    EXPECT_EQ(s.BenchEnumFiles, 3);
    EXPECT_EQ(s.BenchMessage, bench.Message);
    for (const auto& text : {s.BenchEnumSpeed, s.BenchReadSpeed, s.BenchHashSpeed}) {
      EXPECT_TRUE(text.ends_with(" (1.00x ref.)")) << text;
    }
    ASSERT_TRUE(app.LoadConfigFile(configPath));
  }

  // A file that cannot be written keeps the reference in force.
  const Config before = *app.conf();
  fs::remove(configPath);
  fs::create_directories(configPath);  // saving cannot replace a folder
  const ActionResult answer = app.SetScanAsReference();
  EXPECT_EQ(answer.Kind, "failed");
  const std::string failed = answer.Message;
  EXPECT_TRUE(failed.starts_with("Error saving config: ")) << failed;
  EXPECT_EQ(*app.conf(), before);
}

}  // namespace
}  // namespace dorvane
