#include "stats/info.h"

#include <fmt/printf.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "base/unicode.h"
#include "index/database.h"
#include "index/files.h"
#include "platform/paths.h"

namespace dorvane {
namespace {

struct extStat {
  int64_t count = 0;
  int64_t size = 0;
};

struct kv {
  std::string ext;
  int64_t count = 0;
  int64_t size = 0;
};

// " (%.2fx ref.)" behind base when both figures are above 0; the ratio is
// measured / (reference x scale). A reference that is not a number counts as none.
std::string withReference(std::string base, double measured, double reference, double scale) {
  if (!(reference > 0) || !(measured > 0)) return base;
  const double ratio = measured / (reference * scale);
  return base + fmt::sprintf(" (%.2fx ref.", ratio) + (ratio < 1 ? " slower)" : ")");
}

// The lower-cased extension of a stored path, "(none)" without one. The
// Windows rule ends the search at either slash, so an index written by either
// build reads the same.
std::string extensionKey(std::string_view path) {
  const std::string_view ext = paths::extension(path, paths::Style::Windows);
  if (ext.empty()) return "(none)";
  return toLowerUtf8(ext);
}

}  // namespace

Result<std::string> computeExtensionStats(const std::string& dbPath) {
  auto db = OpenDB(dbPath);
  if (!db) return Err(db.error());
  auto rows = PathSizeRows::select(*db, {}, {});
  if (!rows) return Err(rows.error());

  std::unordered_map<std::string, extStat> byExt;
  const Status read = rows->forEach([&](const PathSizeView& row) {
    if (!row.path.data()) return;  // a NULL path names no file type
    extStat& s = byExt[extensionKey(row.path)];
    ++s.count;
    s.size += row.size;
  });
  if (!read) {
    // Figures of part of the index would pass for the whole of it.
    logErrorf("extension stats rows error: %s", read.error());
    return Err(read.error());
  }
  if (byExt.empty()) return std::string(kNoFilesText);

  std::vector<kv> sorted;
  sorted.reserve(byExt.size());
  for (auto& [ext, s] : byExt) sorted.push_back(kv{ext, s.count, s.size});
  std::sort(sorted.begin(), sorted.end(), [](const kv& a, const kv& b) {
    return a.count != b.count ? a.count > b.count : a.ext < b.ext;
  });
  std::string text;
  for (const kv& e : sorted) {
    text += fmt::sprintf("%s: %d %s (%d %s)\n", e.ext, e.count, e.count == 1 ? "file" : "files",
                         e.size, e.size == 1 ? "byte" : "bytes");
  }
  return text;
}

BenchSpeedTexts benchSpeedTexts(const BenchmarkResult& bench, const Config& config) {
  return BenchSpeedTexts{
      .enumSpeed = withReference(fmt::sprintf("%.0f files/s", bench.EnumSpeed), bench.EnumSpeed,
                                 config.ReferenceFilesPerSec, 1),
      // The read reference is stored in GB/s.
      .readSpeed = withReference(fmt::sprintf("%.1f MB/s", bench.ReadSpeedMB), bench.ReadSpeedMB,
                                 config.ReferenceGBPerSec, 1024),
      .hashSpeed = withReference(fmt::sprintf("%.1f MB/s", bench.HashSpeedMB), bench.HashSpeedMB,
                                 config.ReferenceHashMBPerSec, 1),
  };
}

}  // namespace dorvane
