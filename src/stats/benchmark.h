// Speed measurement of the storage below a folder: how fast a random sample of
// eligible files is listed, read (first chunk of each) and hashed. The sampler
// collectBenchFiles walks on one thread in name order, so the same folder
// gives the same sample, which is then shuffled so that runs split it
// differently between reading and hashing.
//
// Thread safety: collectBenchFiles runs on the caller's thread; the shuffle
// generator is shared and locked.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/outcome.h"
#include "bridge/window_context.h"
#include "config/config.h"
#include "platform/fs.h"

namespace dorvane {

inline constexpr int64_t kBenchBytes = 134'217'728;
inline constexpr int kBenchSampleLimit = 1000;

struct BenchFile {
  std::string path;
  int64_t size = 0;
  // The bytes a read of at most limit bytes covers (the whole file when limit
  // is 0 or negative).
  int64_t readBytes(int64_t limit) const { return limit > 0 && limit < size ? limit : size; }
};

struct WorkerSpeed {
  int Workers = 0;
  double SpeedMB = 0;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(WorkerSpeed, Workers, SpeedMB)

struct BenchmarkResult {
  int64_t EnumFiles = 0;
  double EnumDuration = 0;
  double EnumSpeed = 0;
  int64_t ReadBytes = 0;
  double ReadDuration = 0;
  double ReadSpeedMB = 0;
  int64_t HashBytes = 0;
  double HashDuration = 0;
  double HashSpeedMB = 0;
  int OptimalWorkers = 0;
  std::string Message;
  std::vector<WorkerSpeed> WorkerSpeeds;
  // outcomeName (base/outcome.h): "done", or "stopped", "busy" or "failed"
  // when nothing was measured.
  std::string Kind = "done";
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(BenchmarkResult, EnumFiles, EnumDuration, EnumSpeed, ReadBytes,
                                   ReadDuration, ReadSpeedMB, HashBytes, HashDuration, HashSpeedMB,
                                   OptimalWorkers, Message, WorkerSpeeds, Kind)

// A result that carries only its message and its kind (refusals, stops, failures).
BenchmarkResult benchmarkMessage(Outcome kind, std::string message);
// Sends "benchmark-progress" with one text; nothing without a window context.
std::function<void(const std::string&)> benchmarkProgress(WindowContext* ctx);

// Called with the sample size every 100 files.
using BenchProgressFn = std::function<void(int64_t found)>;

// The first limit eligible files below folder in depth-first name order, in
// random order. Eligible: a regular file (links and special files are left
// out) of a listed extension (any when none is listed), at least
// min_file_size and at least 1 byte, not inside an excluded folder (the
// folder itself included). Unreadable folders are passed over.
std::vector<BenchFile> collectBenchFiles(std::stop_token stop, const std::string& folder,
                                         const Config& config, int limit,
                                         const BenchProgressFn& progress,
                                         FileSystem& fs = realFileSystem());

// The hash chunk size of config, 1 MiB when it is not positive.
int64_t benchChunkSize(const Config& config);

// The speed measurement: samples up to kBenchSampleLimit eligible files below
// folder, times the listing, reads the first chunk of one half and hashes the
// other half (up to kBenchBytes each). Nothing when stop was requested; a
// result with "Benchmark: no files found to sample" when none qualified.
std::optional<BenchmarkResult> measureSpeeds(std::stop_token stop, const std::string& folder,
                                             const Config& config, FileSystem& fs,
                                             const std::function<void(const std::string&)>& emit);

// --- worker auto-tune ---

inline constexpr int kTuneSampleLimit = 3000;
inline constexpr int kTuneRounds = 3;
inline constexpr int64_t kTuneMinBytes = 8'388'608;

// 1, then 2, 4, 8, 16 up to processors, then processors; ascending, unique.
std::vector<int> tuneCandidates(int processors);

struct BenchGroup {
  std::vector<std::string> paths;
  std::unordered_map<std::string, int64_t> sizes;
  int64_t bytes = 0;  // sizes capped at the chunk
};

// The next files of sample from cursor on until their capped bytes reach
// minBytes and there are at least minFiles; nothing when the sample runs out
// first (the files taken stay consumed).
std::optional<BenchGroup> takeBenchGroup(const std::vector<BenchFile>& sample, size_t& cursor,
                                         int64_t chunk, int64_t minBytes, size_t minFiles);

// The smallest count whose speed is at least 95 % of the fastest.
// REQUIRES: speeds is not empty.
WorkerSpeed chooseWorkers(const std::vector<WorkerSpeed>& speeds);

}  // namespace dorvane
