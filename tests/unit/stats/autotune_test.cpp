// The worker auto-tune: candidate counts, group picking, the 5 % rule, and
// whole runs through App with too little data, a sample that runs out, a
// configuration that cannot be saved, large samples (sparse files, so the
// hundreds of megabytes cost no disk) and a stop between rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "base/log.h"
#include "stats/benchmark.h"
#include "support/fake_context.h"
#include "support/hook_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

constexpr int64_t kMiB = 1048576;

TEST(AutoTune, CandidateCounts) {
  const std::pair<int, std::vector<int>> cases[] = {
      {1, {1}}, {4, {1, 2, 4}}, {6, {1, 2, 4, 6}}, {8, {1, 2, 4, 8}}, {24, {1, 2, 4, 8, 16, 24}}};
  for (const auto& [procs, want] : cases) EXPECT_EQ(tuneCandidates(procs), want) << procs;
}

TEST(AutoTune, WinnerIsTheSmallestCountWithinFivePercent) {
  const std::pair<std::vector<double>, int> cases[] = {
      {{100.0, 185.0, 198.0, 200.0}, 4},
      {{100.0, 190.0, 198.0, 200.0}, 2},
      {{100.0, 150.0, 200.0, 189.0}, 4},
      {{50.0}, 1},
  };
  for (const auto& [speeds, want] : cases) {
    std::vector<WorkerSpeed> in;
    const int counts[] = {1, 2, 4, 8};
    for (size_t i = 0; i < speeds.size(); ++i) in.push_back({counts[i], speeds[i]});
    EXPECT_EQ(chooseWorkers(in).Workers, want) << speeds.back();
  }
}

TEST(AutoTune, GroupsMeetBothMinimumsAndConsumeTheSample) {
  const std::vector<BenchFile> sample{{"a", 10}, {"b", 3}, {"c", 10}, {"d", 1}};
  size_t cursor = 0;
  auto g = takeBenchGroup(sample, cursor, 4, 7, 1);  // sizes capped at 4
  ASSERT_TRUE(g);
  EXPECT_EQ(g->paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g->bytes, 7);
  EXPECT_EQ(g->sizes.at("a"), 10);
  EXPECT_EQ(cursor, 2u);
  g = takeBenchGroup(sample, cursor, 0, 1, 2);  // the file count decides
  ASSERT_TRUE(g);
  EXPECT_EQ(g->bytes, 11);
  EXPECT_EQ(cursor, 4u);
  cursor = 2;
  EXPECT_FALSE(takeBenchGroup(sample, cursor, 0, 100, 1));
  EXPECT_EQ(cursor, 4u);
}

class AutoTuneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A root of its own: an operation holds its root's index against other
    // programs, and tests running beside this one share the home folder.
    dir.write("c.yaml", "scan_root: " + dir.path().string() +
                            "\nmin_file_size: 0\nhash_chunk_size: 8388608\nhash_workers: 5\n");
    app.startup(&ctx, dir.file("c.yaml"));
  }
  void TearDown() override { setLogSink(nullptr); }
  void files(int n, int64_t size) {
    for (int i = 0; i < n; ++i) data.write("f" + std::to_string(i), std::string(size, 'z'));
  }
  // Files of zeros without blocks on disk; reading them costs no I/O.
  std::vector<std::string> sparseFiles(int n, int64_t size) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(data.file("s" + std::to_string(i)));
      std::ofstream(out.back(), std::ios::binary).close();
      std::filesystem::resize_file(out.back(), static_cast<uintmax_t>(size));
    }
    return out;
  }
  std::vector<std::string> rounds() const {
    std::vector<std::string> out;
    for (const auto& e : ctx.events()) {
      const auto text = e.args[0].get<std::string>();
      if (text.starts_with("Round ")) out.push_back(text);
    }
    return out;
  }

  TempDir dir;
  TempDir data;
  testing::FakeContext ctx;
  App app;
};

TEST_F(AutoTuneRun, TooLittleDataNamesTheNeed) {
  files(2, kMiB);
  app.setProcessorCount(8);
  const auto r = app.AutoTuneWorkers(data.path().string());
  EXPECT_EQ(r.Message, "Auto-tune: only 2 MB of matching files found below " +
                           data.path().string() +
                           ", need at least 96 MB for a reliable measurement");
  EXPECT_TRUE(r.WorkerSpeeds.empty());
  EXPECT_EQ(app.conf()->HashWorkers, 5);
}

TEST_F(AutoTuneRun, KeepsOnlyCompleteRoundsAndSavesTheWinner) {
  // Two counts, 8 MB each: round 1 uses 1 + 2 files, round 2 2 + 1, round 3 runs out.
  files(6, 8 * kMiB);
  app.setProcessorCount(2);
  const auto r = app.AutoTuneWorkers(data.path().string());
  EXPECT_TRUE(r.Message.starts_with("Auto-tune complete: 6 files, 8 MB per measurement, 2 rounds. "
                                    "Best worker count: "))
      << r.Message;
  EXPECT_TRUE(r.Message.ends_with(" MB/s). Speeds within 5% count as equal; then the smallest "
                                  "count wins."))
      << r.Message;
  ASSERT_EQ(r.WorkerSpeeds.size(), 2u);
  EXPECT_EQ(r.EnumFiles, 6);
  EXPECT_EQ(app.conf()->HashWorkers, r.OptimalWorkers);
  EXPECT_EQ(app.GetBenchmarkResult().Message, "");
  std::vector<std::string> texts;
  for (const auto& e : ctx.events()) texts.push_back(e.args[0].get<std::string>());
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 5, texts.end() - 1),
            (std::vector<std::string>{"Round 1 of 3: testing 1 worker...",
                                      "Round 1 of 3: testing 2 workers...",
                                      "Round 2 of 3: testing 2 workers...",
                                      "Round 2 of 3: testing 1 worker..."}));
  EXPECT_EQ(texts.back(), r.Message);
}

TEST_F(AutoTuneRun, UnsavedWinnerIsReportedAndLogged) {
  files(3, 8 * kMiB);
  app.setProcessorCount(1);
  std::filesystem::remove(dir.file("c.yaml"));
  std::filesystem::create_directories(dir.file("c.yaml"));  // saving cannot replace a folder
  const auto r = app.AutoTuneWorkers(data.path().string());
  EXPECT_EQ(r.OptimalWorkers, 1);
  EXPECT_TRUE(r.Message.starts_with("Auto-tune complete: 3 files, 8 MB per measurement, 3 rounds."));
  EXPECT_NE(r.Message.find(" (config not saved: "), std::string::npos) << r.Message;
  EXPECT_EQ(app.conf()->HashWorkers, 5);
  ASSERT_FALSE(ctx.log().empty());
  EXPECT_TRUE(ctx.log().back().starts_with("Failed to save hash workers: ")) << ctx.log().back();
}

TEST_F(AutoTuneRun, OneMeasurementNeverExceeds128MB) {
  // 392 MB for 3 measurements would be 130 MB each; capped, a group is 16 files.
  sparseFiles(49, 8 * kMiB);
  app.setProcessorCount(1);
  const auto r = app.AutoTuneWorkers(data.path().string());
  EXPECT_TRUE(r.Message.starts_with(
      "Auto-tune complete: 48 files, 128 MB per measurement, 3 rounds. Best worker count: 1 ("))
      << r.Message;
  EXPECT_EQ(r.EnumFiles, 48);
  EXPECT_EQ(app.conf()->HashWorkers, 1);
}

TEST_F(AutoTuneRun, CountsGoUpDownUpWithAtLeastOneFilePerWorker) {
  // 176 MB over 3 counts x 3 rounds: 19.6 MB, so 3 files per measurement, but
  // 4 for 4 workers. Two rounds take 20 files; the 2 left cannot start round 3.
  sparseFiles(22, 8 * kMiB);
  app.setProcessorCount(4);
  const auto r = app.AutoTuneWorkers(data.path().string());
  EXPECT_TRUE(r.Message.starts_with("Auto-tune complete: 20 files, 19 MB per measurement, 2 rounds."))
      << r.Message;
  EXPECT_EQ(rounds(), (std::vector<std::string>{
                          "Round 1 of 3: testing 1 worker...", "Round 1 of 3: testing 2 workers...",
                          "Round 1 of 3: testing 4 workers...", "Round 2 of 3: testing 4 workers...",
                          "Round 2 of 3: testing 2 workers...", "Round 2 of 3: testing 1 worker..."}));

  // The winner is the smallest count within 5 % of the fastest of these speeds.
  ASSERT_EQ(r.WorkerSpeeds.size(), 3u);
  double best = 0;
  for (const auto& w : r.WorkerSpeeds) best = std::max(best, w.SpeedMB);
  int want = 0;
  for (const auto& w : r.WorkerSpeeds) {
    if (w.SpeedMB >= 0.95 * best) {
      want = w.Workers;
      EXPECT_EQ(r.HashSpeedMB, w.SpeedMB);
      break;
    }
  }
  EXPECT_EQ(r.OptimalWorkers, want);
  EXPECT_EQ(app.conf()->HashWorkers, want);
}

TEST_F(AutoTuneRun, StopInALaterRoundKeepsEarlierSpeedsAndSavesNothing) {
  // Two counts, 16 MB (two files) per measurement: round 1 reads 4 files.
  const auto paths = sparseFiles(12, 8 * kMiB);
  app.setProcessorCount(2);
  testing::HookFs hooks;
  std::atomic<int> reads{0};
  for (const auto& p : paths) {
    hooks.onRead(p, [&] {
      if (++reads == 5) app.StopBenchmark();
    });
  }
  app.setFileSystem(hooks);
  const auto r = app.AutoTuneWorkers(data.path().string());
  EXPECT_EQ(r.Message, "Auto-tune stopped");
  ASSERT_EQ(r.WorkerSpeeds.size(), 2u);  // from round 1, which was complete
  EXPECT_EQ(r.OptimalWorkers, 0);
  EXPECT_EQ(app.conf()->HashWorkers, 5);
  EXPECT_EQ(rounds().back(), "Round 2 of 3: testing 2 workers...");
}

}  // namespace
}  // namespace dorvane
