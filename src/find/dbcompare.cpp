#include "find/dbcompare.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/log.h"
#include "base/timefmt.h"
#include "find/compare.h"
#include "find/file_record.h"
#include "index/database.h"
#include "index/files.h"
#include "scan/hashpool.h"
#include "scan/walk.h"

namespace dorvane {
namespace {

using Clock = std::chrono::steady_clock;

using RowsBySize = std::unordered_map<int64_t, std::vector<FileRecord>>;

struct RawGroup {
  std::string hash;
  int64_t size = 0;
  std::vector<FileRecord> records;  // arrival order
  int64_t reclaimable = 0;          // size * (copies - 1), saturated
};

int64_t reclaimableBytes(int64_t size, size_t copies) {
  int64_t out = 0;
  if (__builtin_mul_overflow(size, static_cast<int64_t>(copies - 1), &out)) {
    return size < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// What a row records of its file, to tell whether the file changed since.
struct Recorded {
  int64_t size = 0;
  std::optional<int64_t> mtime;
};

struct Loaded {
  RowsBySize bySize;
  std::vector<std::string> toHash;  // paths of rows without a stored hash
  std::vector<Recorded> toHashRecorded;  // beside toHash
  int64_t rows = 0;
};

Result<Loaded> loadSharedSizes(Db& db) {
  Loaded out;
  const Status read = forEachRowOfSharedSize(db, [&](const HashedRowView& row) {
    FileRecord r{std::string(row.name), std::string(row.path), row.size, std::string(row.hash),
                 row.created};
    if (r.FileHash.empty()) {
      out.toHash.push_back(r.FilePath);
      Recorded rec{r.FileSize, std::nullopt};
      // 0 means not recorded (rows of older versions).
      if (row.mtime != 0) rec.mtime = row.mtime;
      out.toHashRecorded.push_back(rec);
    }
    out.bySize[r.FileSize].push_back(std::move(r));
    ++out.rows;
  });
  if (!read) return Err(read.error());
  return out;
}

// Moves the rows of one size that share a hash with another row into groups;
// rows without a hash (hashing failed) are left out.
void groupOneSize(int64_t size, std::vector<FileRecord>& records, std::vector<RawGroup>& out) {
  std::vector<uint32_t> order;
  order.reserve(records.size());
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].FileHash.empty()) order.push_back(i);
  }
  // Stable, so each hash's rows keep their arrival order.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return records[a].FileHash < records[b].FileHash;
  });
  for (size_t begin = 0; begin < order.size();) {
    size_t end = begin + 1;
    while (end < order.size() && records[order[end]].FileHash == records[order[begin]].FileHash) {
      ++end;
    }
    if (end - begin >= 2) {
      RawGroup g;
      g.hash = records[order[begin]].FileHash;
      g.size = size;
      g.records.reserve(end - begin);
      for (size_t k = begin; k < end; ++k) g.records.push_back(std::move(records[order[k]]));
      g.reclaimable = reclaimableBytes(size, g.records.size());
      out.push_back(std::move(g));
    }
    begin = end;
  }
  std::vector<FileRecord>().swap(records);  // this size is done; free it now
}

// Largest reclaimable space first; ties by the path of the row that arrived
// first, byte by byte.
void orderGroups(std::vector<RawGroup>& groups) {
  std::sort(groups.begin(), groups.end(), [](const RawGroup& a, const RawGroup& b) {
    if (a.reclaimable != b.reclaimable) return a.reclaimable > b.reclaimable;
    return a.records.front().FilePath < b.records.front().FilePath;
  });
}

std::vector<DBDupeGroup> buildResult(std::vector<RawGroup>& raw, const std::string& layout) {
  std::vector<DBDupeGroup> groups;
  groups.reserve(raw.size());
  int64_t fileIndex = 0;
  for (RawGroup& g : raw) {
    std::sort(g.records.begin(), g.records.end(),
              [](const FileRecord& a, const FileRecord& b) { return a.FilePath < b.FilePath; });
    DBDupeGroup out;
    out.GroupIndex = static_cast<int64_t>(groups.size());
    out.Hash = shortHash(g.hash);
    out.FileSize = g.size;
    out.Files.reserve(g.records.size());
    for (FileRecord& r : g.records) {
      out.Files.push_back(DBDupeFile{fileIndex++, std::move(r.FileName), std::move(r.FilePath),
                                     r.FileSize, r.FileCreated,
                                     formatCreated(r.FileCreated, layout), {}});
    }
    std::vector<FileRecord>().swap(g.records);
    groups.push_back(std::move(out));
  }
  return groups;
}

}  // namespace

DBDupeOutcome FindDBDuplicates(std::stop_token stop, const Config& config,
                               const std::string& dbPath, const ProgressReport& progress,
                               FileSystem& fs) {
  const auto start = Clock::now();
  DBDupeOutcome out;
  const auto fail = [&](Error error) -> DBDupeOutcome& {
    out.status = Err(std::move(error));
    return out;
  };

  auto db = OpenExistingDB(dbPath);
  if (!db) return fail(db.error());
  if (auto st = checkChunkSize(*db, config.HashChunkSize); !st) return fail(st.error());

  auto phase = Clock::now();
  auto loaded = loadSharedSizes(*db);
  if (!loaded) return fail(loaded.error());
  out.phases.query = Clock::now() - phase;
  out.rowsRead = loaded->rows;
  if (loaded->rows == 0) {
    out.elapsed = Clock::now() - start;
    return out;
  }

  const auto total = static_cast<int64_t>(loaded->toHash.size() + loaded->bySize.size());
  std::function<void()> tick = [] {};
  if (progress) tick = throttle(total, kProgressInterval, progress);

  phase = Clock::now();
  out.phases.hashed = static_cast<int64_t>(loaded->toHash.size());
  HashMap hashes =
      hashPool(stop, loaded->toHash, config.HashChunkSize, config.HashWorkers, tick, fs);
  // A file hashed now must still be the file its row describes: one that grew
  // or shrank since the scan would join a group at a size it no longer has.
  // Asked after the read, so a change during it shows too.
  for (size_t i = 0; i < loaded->toHash.size(); ++i) {
    const auto h = hashes.find(loaded->toHash[i]);
    if (h == hashes.end()) continue;
    const Recorded& rec = loaded->toHashRecorded[i];
    auto info = fs.info(loaded->toHash[i]);
    if (!info || info->size != rec.size || (rec.mtime && info->mtimeSec != *rec.mtime)) {
      hashes.erase(h);
      ++out.changedSinceScan;
    }
  }
  out.phases.hash = Clock::now() - phase;
  std::vector<std::string>().swap(loaded->toHash);
  std::vector<Recorded>().swap(loaded->toHashRecorded);
  if (stop.stop_requested()) return fail(Error(std::string(kCancelled), ErrorCode::Stopped));

  phase = Clock::now();
  if (!hashes.empty()) {
    for (auto& [size, records] : loaded->bySize) {
      for (FileRecord& r : records) {
        if (!r.FileHash.empty()) continue;
        if (const auto h = hashes.find(r.FilePath); h != hashes.end()) r.FileHash = h->second;
      }
    }
    if (auto st = storeHashes(*db, hashes); !st) {
      logErrorf("storing hashes in %s: %s", dbPath, st.error());
    }
  }
  out.phases.store = Clock::now() - phase;

  phase = Clock::now();
  std::vector<RawGroup> raw;
  for (auto& [size, records] : loaded->bySize) {
    if (stop.stop_requested()) return fail(Error(std::string(kCancelled), ErrorCode::Stopped));
    tick();
    groupOneSize(size, records, raw);
  }
  RowsBySize().swap(loaded->bySize);
  out.phases.group = Clock::now() - phase;

  phase = Clock::now();
  orderGroups(raw);
  const std::string layout =
      config.DateTimeFormat.empty() ? std::string(kDefaultDateTimeFormat) : config.DateTimeFormat;
  out.groups = buildResult(raw, layout);
  out.phases.order = Clock::now() - phase;

  out.elapsed = Clock::now() - start;
  if (progress) progress(total, total);
  return out;
}

}  // namespace dorvane
