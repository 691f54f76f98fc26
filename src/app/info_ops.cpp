// App::GetInfoStats and App::SetScanAsReference. Neither takes the run lock:
// the figures may be asked for while a scan runs. dataMu is held only while
// the last results are summed and the cache is read or written, never during
// database work.
#include <fmt/printf.h>

#include "app/app.h"
#include "index/database.h"
#include "stats/info.h"

namespace dorvane {
namespace {

constexpr double kGB = 1073741824.0;

std::string filesAndGBPerSecond(double files, double gb) {
  return fmt::sprintf("%.1f files/s, %.2f GB/s", files, gb);
}

}  // namespace

InfoStats App::GetInfoStats(const std::vector<int64_t>& selection) {
  const auto config = conf();
  if (!config) return InfoStats{};

  InfoStats s;
  {
    // Summed in place rather than copied: as quick, and no copy of every path.
    std::lock_guard lock(dataMu);
    s.CompareCount = static_cast<int64_t>(currentDupes.size());
    for (const Duplicate& d : currentDupes) s.CompareSize += d.NewFile.FileSize;
    for (const int64_t i : selection) {
      if (i < 0 || i >= s.CompareCount) continue;
      ++s.SelectedCount;
      s.SelectedSize += currentDupes[static_cast<size_t>(i)].NewFile.FileSize;
    }
    s.DBDupeGroups = static_cast<int64_t>(currentDBDupeGroups.size());
    for (const DBDupeGroup& g : currentDBDupeGroups) {
      for (const DBDupeFile& f : g.Files) {
        ++s.DBDupeCount;
        s.DBDupeSize += f.FileSize;
      }
    }
  }
  const ScanStats scanned = scanSlot.last();
  const CompareStats compared = compareSlot.last();
  const BenchmarkResult bench = benchmarkSlot.last();
  s.CompareSizeGB = s.CompareSize / kGB;
  s.DBDupeSizeGB = s.DBDupeSize / kGB;
  s.SelectedSizeGB = s.SelectedSize / kGB;
  s.ScanSpeed = filesAndGBPerSecond(scanned.FilesPerSecond(), scanned.GBPerSecond());
  s.CompareSpeed = filesAndGBPerSecond(compared.FilesPerSecond(), compared.GBPerSecond());
  s.DBDupeSpeed = fmt::sprintf("%.1f files/s", dbCompareSlot.last().FilesPerSecond());

  s.BenchMessage = bench.Message;
  s.BenchEnumFiles = bench.EnumFiles;
  s.BenchOptimalWorkers = config->HashWorkers;
  BenchSpeedTexts speeds = benchSpeedTexts(bench, *config);
  s.BenchEnumSpeed = std::move(speeds.enumSpeed);
  s.BenchReadSpeed = std::move(speeds.readSpeed);
  s.BenchHashSpeed = std::move(speeds.hashSpeed);

  // Always the configured index, whatever database the tabs have chosen.
  const std::string dbPath = defaultDBPath(*config);
  // Opening would create the file: a look at the figures must not leave an
  // empty index in the share, least of all right after the user deleted it.
  if (const auto exists = fileSystem().exists(dbPath); exists && !*exists) {
    s.DBExtensionStats = std::string(kNoFilesText);
    return s;
  }
  if (const auto count = GetDBCount(dbPath)) {
    s.DBCount = count->files;
    s.DBSize = count->bytes;
    s.DBSizeGB = s.DBSize / kGB;
  }

  std::optional<std::string> cached;
  uint64_t generation = 0;
  {
    std::lock_guard lock(dataMu);
    cached = extStats.lookup(dbPath);
    generation = extStats.generation();
  }
  if (cached) {
    s.DBExtensionStats = std::move(*cached);
  } else if (auto text = computeExtensionStats(dbPath)) {
    s.DBExtensionStats = *text;
    std::lock_guard lock(dataMu);
    extStats.store(generation, dbPath, std::move(*text));
  }
  return s;
}

ActionResult App::SetScanAsReference() {
  const BenchmarkResult bench = GetBenchmarkResult();
  // Zeros would become the reference every later speed is measured against.
  if (bench.EnumSpeed <= 0 || bench.ReadSpeedMB <= 0 || bench.HashSpeedMB <= 0) {
    return actionResult(Outcome::Refused,
                        "Error: there is no measurement to use yet. Run \"Measure speed\" first; "
                        "the reference is unchanged.");
  }
  const Status saved = updateConf([&](Config& c) {
    c.ReferenceFilesPerSec = bench.EnumSpeed;
    c.ReferenceGBPerSec = bench.ReadSpeedMB / 1024;
    c.ReferenceHashMBPerSec = bench.HashSpeedMB;
  });
  if (!saved) return actionResult(Outcome::Failed, "Error saving config: " + saved.error());
  return actionResult(Outcome::Done,
                      fmt::sprintf("Reference set: %.0f files/s, %.1f MB/s read, %.1f MB/s hash",
                                   bench.EnumSpeed, bench.ReadSpeedMB, bench.HashSpeedMB));
}

}  // namespace dorvane
