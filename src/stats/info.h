// The Info figures: the configured index's size and its files by type, the
// figures of the last comparison, duplicate search and selection, the speeds of
// the last operations and the last speed measurement beside the stored
// reference. App::GetInfoStats (app/info_ops.cpp) gathers them into one record.
//
// The statistics by file type read every row of the index, so App caches their
// text per database path (ExtStatsCache); every scan, delete and database
// deletion invalidates it.
//
// Thread safety: computeExtensionStats opens its own connection on the
// caller's thread. ExtStatsCache is a plain value; App guards it with dataMu.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "base/result.h"
#include "stats/benchmark.h"

namespace dorvane {

// Sizes are bytes; every *GB figure is bytes / 1024^3.
struct InfoStats {
  int64_t DBCount = 0;
  int64_t DBSize = 0;
  double DBSizeGB = 0;
  int64_t CompareCount = 0;  // pairs of the last comparison
  int64_t CompareSize = 0;   // their new files' sizes
  double CompareSizeGB = 0;
  int64_t DBDupeCount = 0;  // files in all current duplicate groups
  int64_t DBDupeSize = 0;   // all copies, not only the surplus ones
  double DBDupeSizeGB = 0;
  int64_t DBDupeGroups = 0;
  int64_t SelectedCount = 0;  // selected pair positions that exist
  int64_t SelectedSize = 0;
  double SelectedSizeGB = 0;
  std::string ScanSpeed;     // "%.1f files/s, %.2f GB/s"
  std::string CompareSpeed;  // "%.1f files/s, %.2f GB/s"
  std::string DBDupeSpeed;   // "%.1f files/s"
  std::string DBExtensionStats;  // see computeExtensionStats; empty when unreadable
  int64_t BenchEnumFiles = 0;
  std::string BenchEnumSpeed;
  std::string BenchReadSpeed;
  std::string BenchHashSpeed;
  int BenchOptimalWorkers = 0;  // the configured hash_workers
  std::string BenchMessage;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(InfoStats, DBCount, DBSize, DBSizeGB, CompareCount, CompareSize,
                                   CompareSizeGB, DBDupeCount, DBDupeSize, DBDupeSizeGB,
                                   DBDupeGroups, SelectedCount, SelectedSize, SelectedSizeGB,
                                   ScanSpeed, CompareSpeed, DBDupeSpeed, DBExtensionStats,
                                   BenchEnumFiles, BenchEnumSpeed, BenchReadSpeed, BenchHashSpeed,
                                   BenchOptimalWorkers, BenchMessage)

inline constexpr std::string_view kNoFilesText = "(no files)";

// The files of the index at dbPath by lower-cased extension (from the last "."
// of the last path element, either slash ending the search; "(none)" without
// one), most files first, equal counts in byte order of the extension, one
// line each: "%s: %d file[s] (%d byte[s])\n", the exact sum, so that the
// page can show a small type and tell two large ones apart. "(no files)" for
// an empty index.
// Fails when the index cannot be opened or read; a read that breaks off is
// logged as "extension stats rows error: ...", never reported as complete.
Result<std::string> computeExtensionStats(const std::string& dbPath);

// The three measured speeds of bench as the Info tab shows them, each followed
// by " (%.2fx ref.)" or " (%.2fx ref. slower)" when both the speed and its
// reference in config are above 0.
struct BenchSpeedTexts {
  std::string enumSpeed;  // "%.0f files/s"
  std::string readSpeed;  // "%.1f MB/s" against reference_gb_per_sec x 1024
  std::string hashSpeed;  // "%.1f MB/s"
};
BenchSpeedTexts benchSpeedTexts(const BenchmarkResult& bench, const Config& config);

// The cached statistics text and which database it belongs to. An
// invalidation that arrives while a text is being computed must win over the
// later store of that text, else statistics from before a scan or delete
// would stay in the cache; so every invalidation moves a generation on, and a
// store carries the generation its computation started from.
class ExtStatsCache {
 public:
  std::optional<std::string> lookup(const std::string& dbPath) const {
    if (valid_ && db_ == dbPath) return text_;
    return std::nullopt;
  }
  uint64_t generation() const { return generation_; }
  // False (and nothing kept) when invalidated since generation was read.
  bool store(uint64_t generation, std::string dbPath, std::string text) {
    if (generation != generation_) return false;
    db_ = std::move(dbPath);
    text_ = std::move(text);
    valid_ = true;
    return true;
  }
  void invalidate() {
    valid_ = false;
    ++generation_;
  }

 private:
  std::string db_;
  std::string text_;
  bool valid_ = false;
  uint64_t generation_ = 0;
};

}  // namespace dorvane
