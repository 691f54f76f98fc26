/*
 * Measures how fast the storage below a folder lists, reads and hashes files. A Sampler walks the
 * folder depth-first in name order, collecting eligible files up to a limit; the sample is then
 * shuffled. measureSpeeds times that listing, reads the first chunk of files from the first half
 * and hashes files of the second half through hashPool, each part up to kBenchBytes. Progress
 * texts go through an emit callback, which benchmarkProgress can turn into window events.
 */
#include "stats/benchmark.h"

#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_set>

#include "base/count_text.h"
#include "base/unicode.h"
#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

// Bytes per MiB, used for every MB figure.
constexpr double kMB = 1048576.0;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seeded once from system randomness, so runs differ.
void shuffleSample(std::vector<BenchFile>& sample) {
  // Static state is shared by all calls; the mutex serializes use of the generator.
  static std::mutex mu;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mu);
  std::shuffle(sample.begin(), sample.end(), generator);
}

// Trailing separators are removed but a lone one is kept; example: "/photos/raw/" gives "raw", and
// on Windows a backslash also separates.
std::string_view lastElement(std::string_view folder) {
  while (folder.size() > 1 && paths::isSeparator(paths::kNativeStyle, folder.back())) {
    folder.remove_suffix(1);
  }
  const size_t cut = folder.find_last_of(paths::kNativeStyle == paths::Style::Windows ? "/\\" : "/");
  return cut == std::string_view::npos ? folder : folder.substr(cut + 1);
}

// One depth-first walk that collects eligible files; run moves the sample out of the object.
class Sampler {
 public:
  Sampler(std::stop_token stop, const Config& config, int limit, const BenchProgressFn& progress,
          FileSystem& fs)
      : stop_(std::move(stop)), limit_(limit), progress_(progress), fs_(fs) {
    // Extensions and excluded names are compared in lower case; the patterns keep their case as
    // given.
    for (const auto& e : config.ValidExtensions) extensions_.insert(toLowerUtf8(e));
    for (const auto& e : config.ExcludeFolders) {
      excluded_.insert(toLowerUtf8(e));
      if (e.find('*') != std::string::npos) patterns_.push_back(e);
    }
    // At least 1, so empty files are never sampled.
    minSize_ = config.MinFileSize > 0 ? config.MinFileSize : 1;
  }

  std::vector<BenchFile> run(const std::string& folder) {
    // The root itself is checked against the exclusions by its last name element.
    if (!isExcluded(lastElement(folder))) walk(folder);
    return std::move(sample_);
  }

 private:
  bool isExcluded(std::string_view name) const {
    return excluded_.contains(toLowerUtf8(name)) || folderNameExcluded(patterns_, name);
  }
  // A negative limit counts as 0, so the sample is full at once.
  bool full() const { return sample_.size() >= static_cast<size_t>(std::max(limit_, 0)); }

  // False once the walk must end.
  bool walk(const std::string& folder) {
    auto dir = fs_.openDirectory(folder);
    // A folder that cannot be opened is passed over and the walk goes on.
    if (!dir) return true;
    std::vector<DirEntry> entries = (*dir)->entries();
    // Name order makes an unchanged tree give the same sample on every run.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const DirEntry& entry : entries) {
      if (stop_.stop_requested()) return false;
      const std::string path = paths::join(folder, entry.name);
      // Links are never followed, so the walk cannot loop through them.
      if (entry.type == EntryType::Symlink || entry.type == EntryType::Other) continue;
      if (entry.type == EntryType::Directory) {
        if (!isExcluded(entry.name) && !walk(path)) return false;
        continue;
      }
      // If the query fails or shows no folder, the entry goes on to the file checks below.
      if (entry.type == EntryType::Unknown) {
        // The listing did not say; ask, without following a link.
        auto info = (*dir)->info(entry);
        if (info && info->isDirectory) {
          if (!isExcluded(entry.name) && !walk(path)) return false;
          continue;
        }
      }
      // Fullness is checked only when a further file is reached, and then the whole walk ends.
      if (full()) return false;
      if (!extensions_.empty() && !extensions_.contains(toLowerUtf8(paths::extension(entry.name)))) {
        continue;
      }
      auto info = (*dir)->info(entry);
      if (!info || info->isDirectory || info->size < minSize_) continue;
      sample_.push_back(BenchFile{path, info->size});
      if (progress_ && sample_.size() % 100 == 0) progress_(static_cast<int64_t>(sample_.size()));
    }
    return true;
  }

  std::stop_token stop_;
  int limit_;
  // Held by reference, so the caller's function must outlive the Sampler.
  const BenchProgressFn& progress_;
  FileSystem& fs_;
  std::unordered_set<std::string> extensions_;
  std::unordered_set<std::string> excluded_;
  std::vector<std::string> patterns_;  // the entries with a '*'

  int64_t minSize_ = 1;
  std::vector<BenchFile> sample_;
};

// Reads up to want bytes from the start of path; 0 when it cannot be opened.
int64_t readStart(FileSystem& fs, const std::string& path, int64_t want) {
  auto file = fs.openRead(path);
  if (!file) return 0;
  BufferLease buffer;
  int64_t done = 0;
  while (done < want) {
    const auto n = (*file)->read(
        buffer.data(), static_cast<size_t>(std::min<int64_t>(want - done, BufferLease::size())));
    if (!n || *n == 0) break;
    done += static_cast<int64_t>(*n);
  }
  return done;
}

}  // namespace

BenchmarkResult benchmarkMessage(Outcome kind, std::string message) {
  BenchmarkResult r;
  r.Kind = outcomeName(kind);
  r.Message = std::move(message);
  return r;
}

std::function<void(const std::string&)> benchmarkProgress(WindowContext* ctx) {
  return [ctx](const std::string& text) {
    if (ctx) ctx->emit("benchmark-progress", nlohmann::json::array({text}));
  };
}

int64_t benchChunkSize(const Config& config) {
  return config.HashChunkSize >= 1 ? config.HashChunkSize : kDefaultHashChunkSize;
}

std::vector<BenchFile> collectBenchFiles(std::stop_token stop, const std::string& folder,
                                         const Config& config, int limit,
                                         const BenchProgressFn& progress, FileSystem& fs) {
  auto sample = Sampler(std::move(stop), config, limit, progress, fs).run(folder);
  shuffleSample(sample);
  return sample;
}

std::optional<BenchmarkResult> measureSpeeds(std::stop_token stop, const std::string& folder,
                                             const Config& config, FileSystem& fs,
                                             const std::function<void(const std::string&)>& emit) {
  const auto stopped = [] { return std::nullopt; };

  emit("Enumerating files...");
  auto start = Clock::now();
  const auto sample = collectBenchFiles(
      stop, folder, config, kBenchSampleLimit,
      [&](int64_t n) { emit(fmt::sprintf("Enumerating... %s found", counted(n, "file"))); }, fs);
  if (stop.stop_requested()) return stopped();

  BenchmarkResult r;
  r.EnumFiles = static_cast<int64_t>(sample.size());
  r.EnumDuration = secondsSince(start);
  // A zero duration gives a speed of 0 instead of a division by zero.
  r.EnumSpeed = r.EnumDuration > 0 ? r.EnumFiles / r.EnumDuration : 0;
  if (sample.empty()) {
    r.Kind = outcomeName(Outcome::Failed);
    r.Message = "Benchmark: no files found to sample";
    return r;
  }
  const int64_t chunk = benchChunkSize(config);

  // The halves are disjoint so that hashing never profits from the page cache
  // the read filled.
  emit("Reading 128 MB across files...");
  // Example: 1000 files give 500 to read and 500 for hashing; a single file is read, and hashing
  // then gets none.
  const size_t readCount = std::max<size_t>(1, sample.size() / 2);
  start = Clock::now();
  // Each read takes at most one chunk and no more than is left of kBenchBytes; with 1 MiB chunks
  // at most 128 files are read.
  for (size_t i = 0; i < readCount && r.ReadBytes < kBenchBytes; ++i) {
    if (stop.stop_requested()) return stopped();
    r.ReadBytes += readStart(fs, sample[i].path, std::min(chunk, kBenchBytes - r.ReadBytes));
  }
  r.ReadDuration = secondsSince(start);
  r.ReadSpeedMB = r.ReadDuration > 0 ? r.ReadBytes / kMB / r.ReadDuration : 0;

  emit("Computing xxhash for 128 MB across files...");
  // Example: 500 files left with 1 MiB chunks are cut to kBenchBytes / chunk = 128; a chunk larger
  // than kBenchBytes gives 0 there, raised to 1.
  size_t n = sample.size() - readCount;
  if (static_cast<int64_t>(n) * chunk > kBenchBytes) {
    n = std::max<size_t>(1, std::min<size_t>(n, static_cast<size_t>(kBenchBytes / chunk)));
  }
  std::vector<std::string> hashPaths;
  hashPaths.reserve(n);
  for (size_t i = readCount; i < readCount + n; ++i) hashPaths.push_back(sample[i].path);
  start = Clock::now();
  // The hashed bytes are counted afterwards from the files hashPool returned, so a stop during
  // hashing lowers HashBytes, not the time.
  const HashMap hashes = hashPool(stop, hashPaths, chunk, config.HashWorkers, {}, fs);
  r.HashDuration = secondsSince(start);
  r.HashBytes = hashedBytes(hashPaths, hashes, chunk, fs);
  r.HashSpeedMB = r.HashDuration > 0 ? r.HashBytes / kMB / r.HashDuration : 0;

  // MB figures use integer division, so parts of a MiB are dropped.
  r.Message =
      fmt::sprintf("Benchmark complete: %s enumerated, %d MB read, %d MB hashed",
                   counted(r.EnumFiles, "file"), r.ReadBytes / 1048576, r.HashBytes / 1048576);
  return r;
}

}  // namespace dorvane
