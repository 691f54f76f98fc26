// The speed measurement and the worker auto-tune as long operations of App
// (RunBenchmark, AutoTuneWorkers): one run at a time, "benchmark-progress"
// events, the last measurement kept and the tuned count saved.
#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "app/app.h"
#include "app/operation.h"
#include "base/count_text.h"
#include "scan/hashpool.h"
#include "stats/benchmark.h"

namespace dorvane {

BenchmarkResult App::RunBenchmark(const std::string& folder) {
  // A second start while any guarded operation runs returns Busy at once, without measuring.
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Benchmark);
  if (!op) return benchmarkMessage(Outcome::Busy, std::string(kAnotherOperationRunning));
  const auto snapshot = conf();
  // A copy is taken so that settings changed during the run do not affect it.
  const Config config = snapshot ? *snapshot : DefaultConfig();
  auto r = measureSpeeds(op->token(), folder, config, fileSystem(), benchmarkProgress(context()));
  if (!r) return benchmarkMessage(Outcome::Stopped, "Benchmark stopped");
  benchmarkSlot.keep(*r);
  return *r;
}

BenchmarkResult App::GetBenchmarkResult() { return benchmarkSlot.last(); }

int App::processorCount() const {
  // A positive stored count overrides the hardware figure. hardware_concurrency() may return 0, so
  // the result is held at 1 or more.
  if (const int n = processors_.load(std::memory_order_relaxed); n > 0) return n;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

BenchmarkResult App::AutoTuneWorkers(const std::string& folder) {
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Benchmark);
  if (!op) return benchmarkMessage(Outcome::Busy, std::string(kAnotherOperationRunning));
  const std::stop_token stop = op->token();
  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  FileSystem& fs = fileSystem();
  const auto emit = benchmarkProgress(context());

  emit("Collecting sample files for worker auto-tune...");
  const auto sample = collectBenchFiles(stop, folder, config, kTuneSampleLimit, [&](int64_t n) {
    emit(fmt::sprintf("Collecting sample files... %d found", n));
  }, fs);
  if (stop.stop_requested()) return benchmarkMessage(Outcome::Stopped, "Auto-tune stopped");

  const std::vector<int> candidates = tuneCandidates(processorCount());
  const int64_t chunk = benchChunkSize(config);
  int64_t capped = 0;
  // capped is the total number of bytes the sample can supply per file when reading with this
  // chunk size.
  for (const auto& f : sample) capped += f.readBytes(chunk);
  const auto measurements = static_cast<int64_t>(candidates.size()) * kTuneRounds;
  // The sample is split evenly across every measurement and capped at kBenchBytes. With 4
  // candidates and 2 rounds, 800 MB of sample gives 100 MB for each measurement.
  const int64_t perMeasurement = std::min(capped / measurements, kBenchBytes);
  // The reported need is the number of measurements times the minimum per measurement, in MB.
  if (perMeasurement < kTuneMinBytes) {
    return benchmarkMessage(
        Outcome::Failed,
        fmt::sprintf(
            "Auto-tune: only %d MB of matching files found below %s, need at least %d MB for a "
            "reliable measurement",
            capped / 1048576, folder, measurements * (kTuneMinBytes / 1048576)));
  }

  struct Total {
    int64_t bytes = 0;
    double secs = 0;
  };
  std::map<int, Total> totals;
  size_t cursor = 0;
  int64_t filesUsed = 0;
  int kept = 0;
  for (int round = 1; round <= kTuneRounds && !stop.stop_requested(); ++round) {
    std::vector<int> order = candidates;
    // Round 2 runs the counts in reverse, so no count always runs first or last.
    if (round == 2) std::reverse(order.begin(), order.end());
    std::vector<std::pair<int, Total>> records;
    bool complete = true;
    for (int g : order) {
      if (stop.stop_requested()) {
        complete = false;
        break;
      }
      auto group = takeBenchGroup(sample, cursor, chunk, perMeasurement, static_cast<size_t>(g));
      if (!group) {
        complete = false;
        break;
      }
      emit(fmt::sprintf("Round %d of %d: testing %s...", round, kTuneRounds, counted(g, "worker")));
      const auto start = std::chrono::steady_clock::now();
      const HashMap hashes = hashPool(stop, group->paths, chunk, g, {}, fs);
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      int64_t bytes = 0;
      // Only files that came back hashed and have a known size count toward the bytes, so skipped
      // or failed files do not inflate the speed.
      for (const auto& [path, hash] : hashes) {
        const auto it = group->sizes.find(path);
        if (it != group->sizes.end()) bytes += BenchFile{path, it->second}.readBytes(chunk);
      }
      // A measurement with no bytes or no time is dropped, which keeps the speed division away
      // from zero.
      if (bytes > 0 && secs > 0) records.push_back({g, Total{bytes, secs}});
      // Every file in the group counts here, whether or not it was hashed.
      filesUsed += static_cast<int64_t>(group->paths.size());
      if (stop.stop_requested()) {  // the pool skipped part of the group
        complete = false;
        break;
      }
    }
    // A cut-short later round would weigh some counts with less data than
    // others; only the first round's partial figures are better than none.
    if (!complete && round != 1) break;
    // The round's figures are merged only after the decision above, so a later round that was cut
    // short adds nothing.
    for (const auto& [g, t] : records) {
      totals[g].bytes += t.bytes;
      totals[g].secs += t.secs;
    }
    // kept counts the rounds whose figures reached totals, and the final message reports it.
    ++kept;
    // A cut-short first round is merged and then ends the loop.
    if (!complete) break;
  }

  BenchmarkResult r;
  for (int g : candidates) {
    const auto it = totals.find(g);
    if (it == totals.end() || it->second.secs <= 0) continue;
    // Speed is MB per second: 524288000 bytes in 2 s gives 500 MB / 2 = 250 MB/s. The speeds
    // follow the candidate order.
    r.WorkerSpeeds.push_back(WorkerSpeed{g, it->second.bytes / 1048576.0 / it->second.secs});
  }
  // When stopped, the speeds measured so far are returned and no worker count is saved.
  if (stop.stop_requested()) {
    r.Message = "Auto-tune stopped";
    return r;
  }
  if (r.WorkerSpeeds.empty())
    return benchmarkMessage(Outcome::Failed, "Auto-tune: no files could be hashed");

  const WorkerSpeed winner = chooseWorkers(r.WorkerSpeeds);
  // The winner is saved through updateConf, which refuses to write while the file has problems. A
  // refusal is logged and added to the message, but the result is still returned.
  const Status saved = updateConf([&](Config& c) { c.HashWorkers = winner.Workers; });
  if (WindowContext* ctx = context(); !saved && ctx) {
    ctx->logError(fmt::sprintf("Failed to save hash workers: %s", saved.error()));
  }
  r.Message = fmt::sprintf(
      "Auto-tune complete: %s, %d MB per measurement, %s. Best worker count: %d "
      "(%.1f MB/s). Speeds within 5%% count as equal; then the smallest count wins.",
      counted(filesUsed, "file"), perMeasurement / 1048576, counted(kept, "round"), winner.Workers,
      winner.SpeedMB);
  if (!saved) r.Message += fmt::sprintf(" (config not saved: %s)", saved.error());
  emit(r.Message);
  r.EnumFiles = filesUsed;
  r.OptimalWorkers = winner.Workers;
  r.HashSpeedMB = winner.SpeedMB;
  return r;
}

}  // namespace dorvane
