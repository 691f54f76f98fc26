#include "find/dbcompare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_set>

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

// From this many hashes to store on, the size and hash indexes are dropped
// and built again after the hashes are written.
constexpr size_t kRebuildIndexesHashes = 100'000;

struct RawGroup {
  size_t first = 0;            // position of the group's first row in the sorted order
  size_t count = 0;            // rows in the group
  int64_t reclaimable = 0;     // size * (copies - 1), saturated
};

int64_t reclaimableBytes(int64_t size, size_t copies) {
  int64_t out = 0;
  if (__builtin_mul_overflow(size, static_cast<int64_t>(copies - 1), &out)) {
    return size < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// Texts back to back in blocks that never move: a reference stays valid while
// more are added, and growing never copies what is there (a single string
// would briefly hold twice the texts of a million rows).
class TextArena {
 public:
  struct Ref {
    uint32_t block = 0;
    uint32_t offset = 0;
  };
  Ref add(std::string_view text) {
    if (blocks_.empty() || used_ + text.size() > blockSize_) {
      const size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      blockSize_ = size;
      used_ = 0;
    }
    const Ref ref{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(used_)};
    std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
    used_ += text.size();
    return ref;
  }
  std::string_view view(Ref ref, size_t length) const {
    return {blocks_[ref.block].get() + ref.offset, length};
  }

 private:
  static constexpr size_t kBlock = 4 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockSize_ = 0;
  size_t used_ = 0;
};

// One row of a shared size. Path, name and hash lie in the arena; the name
// usually is the path's last element and then takes no bytes of its own.
struct Row {
  TextArena::Ref path;
  TextArena::Ref name;
  TextArena::Ref hash;
  uint32_t pathLength = 0;
  uint32_t nameLength = 0;
  uint32_t hashLength = 0;  // 0: no hash (none stored, or hashing failed)
  int64_t size = 0;
  int64_t created = 0;
  int64_t mtime = 0;  // 0 when not recorded (rows of older versions)
};

// The rows whose size another row shares, in table order, held in about a
// hundred bytes each.
struct Loaded {
  TextArena text;
  std::deque<Row> rows;  // grows without copying
  std::vector<uint32_t> toHash;  // rows without a stored hash
  int64_t sizes = 0;             // distinct sizes among the rows

  std::string_view path(const Row& r) const { return text.view(r.path, r.pathLength); }
  std::string_view name(const Row& r) const { return text.view(r.name, r.nameLength); }
  std::string_view hash(const Row& r) const { return text.view(r.hash, r.hashLength); }
};

Status loadSharedSizes(Db& db, Loaded& out) {
  std::unordered_set<int64_t> sizes;
  const Status read = forEachRowOfSharedSize(db, [&](const HashedRowView& row) {
    Row r;
    r.pathLength = static_cast<uint32_t>(row.path.size());
    r.path = out.text.add(row.path);
    r.nameLength = static_cast<uint32_t>(row.name.size());
    if (row.path.ends_with(row.name)) {
      const std::string_view path = out.text.view(r.path, r.pathLength);
      r.name = TextArena::Ref{r.path.block,
                              r.path.offset + static_cast<uint32_t>(path.size() - row.name.size())};
    } else {
      r.name = out.text.add(row.name);
    }
    r.hashLength = static_cast<uint32_t>(row.hash.size());
    if (!row.hash.empty()) r.hash = out.text.add(row.hash);
    r.size = row.size;
    r.created = row.created;
    r.mtime = row.mtime;
    if (row.hash.empty()) out.toHash.push_back(static_cast<uint32_t>(out.rows.size()));
    out.rows.push_back(r);
    sizes.insert(row.size);
  });
  out.sizes = static_cast<int64_t>(sizes.size());
  return read;
}

// Largest reclaimable space first; ties by the path of the row that arrived
// first, byte by byte.
void orderGroups(std::vector<RawGroup>& groups, const Loaded& loaded,
                 const std::vector<uint32_t>& order) {
  std::sort(groups.begin(), groups.end(), [&](const RawGroup& a, const RawGroup& b) {
    if (a.reclaimable != b.reclaimable) return a.reclaimable > b.reclaimable;
    return loaded.path(loaded.rows[order[a.first]]) < loaded.path(loaded.rows[order[b.first]]);
  });
}

std::vector<DBDupeGroup> buildResult(const std::vector<RawGroup>& raw, const Loaded& loaded,
                                     const std::vector<uint32_t>& order, const std::string& layout) {
  std::vector<DBDupeGroup> groups;
  groups.reserve(raw.size());
  int64_t fileIndex = 0;
  std::vector<uint32_t> members;
  for (const RawGroup& g : raw) {
    members.assign(order.begin() + static_cast<ptrdiff_t>(g.first),
                   order.begin() + static_cast<ptrdiff_t>(g.first + g.count));
    std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
      return loaded.path(loaded.rows[a]) < loaded.path(loaded.rows[b]);
    });
    const Row& head = loaded.rows[members.front()];
    DBDupeGroup out;
    out.GroupIndex = static_cast<int64_t>(groups.size());
    out.Hash = shortHash(std::string(loaded.hash(head)));
    out.FileSize = head.size;
    out.Files.reserve(members.size());
    for (const uint32_t m : members) {
      const Row& r = loaded.rows[m];
      out.Files.push_back(DBDupeFile{fileIndex++, std::string(loaded.name(r)),
                                     std::string(loaded.path(r)), r.size, r.created,
                                     formatCreated(r.created, layout), {}});
    }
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
  Loaded loaded;
  if (auto st = loadSharedSizes(*db, loaded); !st) return fail(st.error());
  out.phases.query = Clock::now() - phase;
  out.rowsRead = static_cast<int64_t>(loaded.rows.size());
  if (loaded.rows.empty()) {
    out.elapsed = Clock::now() - start;
    return out;
  }

  const auto total = static_cast<int64_t>(loaded.toHash.size()) + loaded.sizes;
  std::function<void()> tick = [] {};
  if (progress) tick = throttle(total, kProgressInterval, progress);

  phase = Clock::now();
  out.phases.hashed = static_cast<int64_t>(loaded.toHash.size());
  // Hashes land beside the list of rows to hash; each worker writes only its
  // own entries. A file hashed now must still be the file its row describes:
  // one that grew or shrank since the scan would join a group at a size it no
  // longer has. Its size and time are asked after the read, of the open file,
  // so a change during the read shows too.
  std::vector<std::array<char, 16>> computed(loaded.toHash.size());
  std::vector<uint8_t> state(loaded.toHash.size(), 0);  // 0 failed, 1 hashed, 2 changed
  hashEach(
      stop, loaded.toHash.size(),
      [&](size_t i) { return std::string(loaded.path(loaded.rows[loaded.toHash[i]])); },
      config.HashChunkSize, config.HashWorkers, tick,
      [&](size_t i, HashedFile&& file) {
        const Row& row = loaded.rows[loaded.toHash[i]];
        if (!file.stamped || file.size != row.size || (row.mtime != 0 && file.mtimeSec != row.mtime) ||
            file.hash.size() != computed[i].size()) {
          state[i] = 2;
          return;
        }
        std::memcpy(computed[i].data(), file.hash.data(), computed[i].size());
        state[i] = 1;
      },
      fs);
  out.phases.hash = Clock::now() - phase;
  if (stop.stop_requested()) return fail(Error(std::string(kCancelled), ErrorCode::Stopped));

  phase = Clock::now();
  std::vector<PathHashRef> store;
  for (size_t i = 0; i < loaded.toHash.size(); ++i) {
    if (state[i] == 2) ++out.changedSinceScan;
    if (state[i] != 1) continue;
    Row& row = loaded.rows[loaded.toHash[i]];
    const std::string_view hash(computed[i].data(), computed[i].size());
    row.hash = loaded.text.add(hash);
    row.hashLength = static_cast<uint32_t>(hash.size());
    store.push_back(PathHashRef{loaded.path(row), loaded.hash(row)});
  }
  std::vector<std::array<char, 16>>().swap(computed);
  std::vector<uint8_t>().swap(state);
  std::vector<uint32_t>().swap(loaded.toHash);
  // Many hashes at once would each go into the hash index at a random place;
  // building the indexes again after them is one sort. A kill in between
  // leaves them missing until the next open recreates them.
  const bool rebuild = store.size() >= kRebuildIndexesHashes && DropSecondaryIndexes(*db);
  if (auto st = storeHashList(*db, store); !st) {
    logErrorf("storing hashes in %s: %s", dbPath, st.error());
  }
  if (rebuild) {
    if (auto st = CreateSecondaryIndexes(*db); !st) {
      logErrorf("creating indexes in %s: %s", dbPath, st.error());
    }
  }
  std::vector<PathHashRef>().swap(store);
  out.phases.store = Clock::now() - phase;

  // The hashed rows in (size, hash, table order): a run of two or more is a
  // group, its rows in arrival order. Rows without a hash are left out.
  phase = Clock::now();
  std::vector<uint32_t> order;
  order.reserve(loaded.rows.size());
  for (uint32_t i = 0; i < loaded.rows.size(); ++i) {
    if (loaded.rows[i].hashLength > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const Row& x = loaded.rows[a];
    const Row& y = loaded.rows[b];
    if (x.size != y.size) return x.size < y.size;
    if (const auto c = loaded.hash(x).compare(loaded.hash(y)); c != 0) return c < 0;
    return a < b;
  });
  std::vector<RawGroup> raw;
  for (size_t begin = 0; begin < order.size();) {
    if (stop.stop_requested()) return fail(Error(std::string(kCancelled), ErrorCode::Stopped));
    const Row& head = loaded.rows[order[begin]];
    size_t end = begin + 1;
    while (end < order.size() && loaded.rows[order[end]].size == head.size &&
           loaded.hash(loaded.rows[order[end]]) == loaded.hash(head)) {
      ++end;
    }
    if (end - begin >= 2) raw.push_back(RawGroup{begin, end - begin, reclaimableBytes(head.size, end - begin)});
    if (end == order.size() || loaded.rows[order[end]].size != head.size) tick();  // a size done
    begin = end;
  }
  out.phases.group = Clock::now() - phase;

  phase = Clock::now();
  orderGroups(raw, loaded, order);
  const std::string layout =
      config.DateTimeFormat.empty() ? std::string(kDefaultDateTimeFormat) : config.DateTimeFormat;
  out.groups = buildResult(raw, loaded, order, layout);
  out.phases.order = Clock::now() - phase;

  out.elapsed = Clock::now() - start;
  if (progress) progress(total, total);
  return out;
}

}  // namespace dorvane
