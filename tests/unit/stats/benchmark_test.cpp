// The speed measurement: the sampler's filters and order, and RunBenchmark's
// figures, messages, stored record, refusal and stops, over real files.
#include "stats/benchmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/app.h"
#include "base/log.h"
#include "app/operation.h"
#include "support/fake_context.h"
#include "support/faulty_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::TempDir;

// One mebibyte in bytes; the byte totals expected below are whole multiples of it.
constexpr int64_t kMiB = 1048576;

// Comparing path sets ignores order, which matters because a later test shows collectBenchFiles
// returns its sample in a different order on each run.
std::set<std::string> pathsOf(const std::vector<BenchFile>& sample) {
  std::set<std::string> out;
  for (const auto& f : sample) out.insert(f.path);
  return out;
}

// A file enters only if it is a regular file, its extension matches case-insensitively (".Mp4"
// admits 1.mp4 and 2.MP4), it lies under no excluded folder name at any depth in any letter case
// ("SKIP", "c/Skip"), and it has at least MinFileSize bytes.
TEST(CollectBenchFiles, KeepsOnlyEligibleRegularFiles) {
  TempDir dir;
  const auto root = dir.path().string();
  dir.write("a/1.mp4", "12345");
  dir.write("a/2.MP4", "12345");
  dir.write("b/3.mp4", "12345");
  dir.write("b/small.mp4", "1");
  dir.write("b/empty.mp4", "");
  dir.write("b/text.txt", "12345");
  dir.write("SKIP/4.mp4", "12345");
  dir.write("c/Skip/5.mp4", "12345");
  // A directory whose name carries a valid extension, so only the regular-file check can keep it
  // out.
  std::filesystem::create_directories(dir.file("d/dir.mp4"));
  Config config = DefaultConfig();
  config.ValidExtensions = {".Mp4"};
  config.ExcludeFolders = {"skip"};
  config.MinFileSize = 2;

  // With MinFileSize 2, small.mp4 (1 byte), empty.mp4, text.txt, both excluded folders and the
  // directory all drop out, leaving three five-byte files.
  const std::set<std::string> all{dir.file("a/1.mp4"), dir.file("a/2.MP4"), dir.file("b/3.mp4")};
  EXPECT_EQ(pathsOf(collectBenchFiles({}, root, config, 1000, {})), all);
  // The limit keeps the first files in name order.
  EXPECT_EQ(pathsOf(collectBenchFiles({}, root, config, 2, {})),
            (std::set<std::string>{dir.file("a/1.mp4"), dir.file("a/2.MP4")}));
  // Each entry carries the size found on disk, 5 bytes for every file here.
  for (const auto& f : collectBenchFiles({}, root, config, 1000, {})) EXPECT_EQ(f.size, 5);

  // Without a minimum, empty files still never enter.
  config.MinFileSize = 0;
  // With the minimum at zero, the one-byte file now qualifies.
  EXPECT_EQ(pathsOf(collectBenchFiles({}, root, config, 1000, {})).count(dir.file("b/small.mp4")), 1u);
  EXPECT_EQ(pathsOf(collectBenchFiles({}, root, config, 1000, {})).count(dir.file("b/empty.mp4")), 0u);

  // An excluded or missing starting folder, and a stop, give nothing.
  EXPECT_TRUE(collectBenchFiles({}, dir.file("c/Skip"), config, 1000, {}).empty());
  // A starting folder that does not exist yields an empty sample rather than an error.
  EXPECT_TRUE(collectBenchFiles({}, dir.file("nowhere"), config, 1000, {}).empty());
  // A stop requested before the call is enough to return nothing.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(collectBenchFiles(stopped.get_token(), root, config, 1000, {}).empty());
}

// 250 synthetic files give progress reports at 100 and 200 only, since 250 is not a whole hundred.
// Two runs over the same tree return the same set in different orders, and the first run is not
// sorted by path.
TEST(CollectBenchFiles, ReportsEveryHundredAndShuffles) {
  TempDir dir;
  FaultyFs fs;
  std::filesystem::create_directories(dir.file("many"));
  fs.addSyntheticFolder(dir.file("many"), 250, 10, 0);
  Config config = DefaultConfig();
  config.MinFileSize = 0;
  std::vector<int64_t> reports;
  // The FaultyFs is passed as a trailing argument, so the folder it fakes is walked as if it held
  // real files.
  const auto first = collectBenchFiles({}, dir.path().string(), config, 1000,
                                       [&](int64_t n) { reports.push_back(n); }, fs);
  EXPECT_EQ(reports, (std::vector<int64_t>{100, 200}));
  ASSERT_EQ(first.size(), 250u);
  const auto second = collectBenchFiles({}, dir.path().string(), config, 1000, {}, fs);
  EXPECT_EQ(pathsOf(first), pathsOf(second));
  const auto order = [](const std::vector<BenchFile>& s) {
    std::vector<std::string> out;
    for (const auto& f : s) out.push_back(f.path);
    return out;
  };
  // The orders are expected to differ between two runs over identical input, which is how the
  // shuffle is observed.
  EXPECT_NE(order(first), order(second));
  EXPECT_FALSE(std::is_sorted(first.begin(), first.end(),
                              [](const auto& a, const auto& b) { return a.path < b.path; }));
}

// Passes the text in each emitted event's first argument to onEmit before recording the event, so
// a test can act, such as stopping the run, at the moment a given progress text appears inside
// RunBenchmark.
class HookContext : public testing::FakeContext {
 public:
  void emit(std::string_view name, nlohmann::json args) override {
    if (onEmit) onEmit(args[0].get<std::string>());
    FakeContext::emit(name, std::move(args));
  }
  std::function<void(const std::string&)> onEmit;
};

class BenchmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hash chunk is 1 MiB, and min_file_size 0 lets small test files count.
    dir.write("c.yaml", "min_file_size: 0\nhash_chunk_size: 1048576\n");
    app.startup(&ctx, dir.file("c.yaml"));
    // The app walks through FaultyFs, so synthetic folders added to fs become visible to
    // RunBenchmark.
    app.setFileSystem(fs);
  }
  void TearDown() override { setLogSink(nullptr); }
  // Every recorded event must be a benchmark-progress event. The returned texts come back in
  // emission order.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& e : ctx.events()) {
      EXPECT_EQ(e.name, "benchmark-progress");
      out.push_back(e.args[0].get<std::string>());
    }
    return out;
  }

  TempDir dir;
  TempDir data;
  HookContext ctx;
  FaultyFs fs;
  App app;
};

// A single 3000-byte file: ReadBytes is exactly 3000, which the message shows as 0 MB. Nothing is
// hashed and no worker figures appear. The progress texts still announce 128 MB. The stored result
// equals the returned one field for field.
TEST_F(BenchmarkTest, OneFileIsReadAndNothingHashed) {
  data.write("one.bin", std::string(3000, 'x'));
  const auto r = app.RunBenchmark(data.path().string());
  EXPECT_EQ(r.Message, "Benchmark complete: 1 file enumerated, 0 MB read, 0 MB hashed");
  EXPECT_EQ(r.EnumFiles, 1);
  EXPECT_EQ(r.ReadBytes, 3000);
  EXPECT_EQ(r.HashBytes, 0);
  EXPECT_EQ(r.HashSpeedMB, 0);
  EXPECT_EQ(r.OptimalWorkers, 0);
  EXPECT_TRUE(r.WorkerSpeeds.empty());
  EXPECT_EQ(texts(), (std::vector<std::string>{"Enumerating files...", "Reading 128 MB across files...",
                                               "Computing xxhash for 128 MB across files..."}));
  EXPECT_EQ(nlohmann::json(app.GetBenchmarkResult()), nlohmann::json(r));
}

// Four files of 2 MiB + 7 bytes each give read and hash totals of exactly 2 MiB, both with a 1 MiB
// chunk and with chunk 0.
TEST_F(BenchmarkTest, HalvesAreReadAndHashedUpToTheChunk) {
  for (int i = 0; i < 4; ++i) data.write("f" + std::to_string(i), std::string(2 * kMiB + 7, 'y'));
  for (int64_t chunk : {kMiB, int64_t{0}}) {  // 0 means the default chunk
    // A copy of the current config is changed and installed through setConf so that each iteration
    // runs with its own chunk size.
    Config config = *app.conf();
    config.HashChunkSize = chunk;
    app.setConf(config);
    const auto r = app.RunBenchmark(data.path().string());
    EXPECT_EQ(r.Message, "Benchmark complete: 4 files enumerated, 2 MB read, 2 MB hashed") << chunk;
    EXPECT_EQ(r.ReadBytes, 2 * kMiB);
    EXPECT_EQ(r.HashBytes, 2 * kMiB);
    EXPECT_GT(r.ReadSpeedMB, 0);
    EXPECT_GT(r.HashSpeedMB, 0);
  }
}

// A run that finds nothing is stored as the latest result. A refusal while another operation is
// active, and a run stopped part-way, leave the stored result as it was.
TEST_F(BenchmarkTest, NoFilesIsStoredRefusalAndStopsAreNot) {
  const auto empty = app.RunBenchmark(data.file("nowhere"));
  EXPECT_EQ(empty.Message, "Benchmark: no files found to sample");
  EXPECT_EQ(app.GetBenchmarkResult().Message, "Benchmark: no files found to sample");

  data.write("a.bin", "abc");
  ASSERT_EQ(app.RunBenchmark(data.path().string()).EnumFiles, 1);
  {
    // The guard lives only inside this block; once it goes out of scope, the later runs are no
    // longer refused.
    auto other = OperationGuard::begin(app, OperationGuard::Kind::Scan);
    ASSERT_TRUE(other);
    const auto busy = app.RunBenchmark(data.path().string());
    EXPECT_EQ(busy.Message, kAnotherOperationRunning);
    EXPECT_EQ(busy.Kind, "busy");
  }
  std::filesystem::create_directories(data.file("many"));
  // 150 synthetic files, so enumeration passes 100 and emits its "100 files found" text.
  fs.addSyntheticFolder(data.file("many"), 150, 10, 0);
  for (std::string_view at : {"Enumerating... 100 files found", "Reading 128 MB across files..."}) {
    // Stopping from inside the emit callback interrupts the run at the chosen step: once during
    // enumeration and once at the start of reading.
    ctx.onEmit = [&](const std::string& text) {
      if (text == at) app.StopBenchmark();
    };
    const auto r = app.RunBenchmark(data.path().string());
    // A stopped run returns only its message, an empty WorkerSpeeds and kind "stopped"; every
    // figure keeps its default.
    EXPECT_EQ(nlohmann::json(r),
              nlohmann::json(BenchmarkResult{
                  .Message = "Benchmark stopped", .WorkerSpeeds = {}, .Kind = "stopped"}))
        << at;
  }
  // The stored result is still the earlier one-file run, so neither the busy refusal nor the two
  // stops replaced it.
  EXPECT_EQ(app.GetBenchmarkResult().Message,
            "Benchmark complete: 1 file enumerated, 0 MB read, 0 MB hashed");
}

}  // namespace
}  // namespace dorvane
