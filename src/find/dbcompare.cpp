#include "find/dbcompare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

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

// From this many hashes to store on, and when they are a quarter of the
// table or more, the hash index is dropped and built again after them: one
// sort then costs less than putting each into the index at a random place.
constexpr size_t kRebuildIndexesHashes = 20'000;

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

// One row that may join a group. Path, name and hash lie in the arena; the
// name usually is the path's last element and then takes no bytes of its own.
struct Row {
  TextArena::Ref path;
  TextArena::Ref name;
  TextArena::Ref hash;
  uint32_t pathLength = 0;
  uint32_t nameLength = 0;
  uint32_t hashLength = 0;  // 0: no hash
  int64_t size = 0;
  int64_t created = 0;
  int64_t rowid = 0;  // table order: the first of a group is its smallest
};

// The rows that may form groups, in about a hundred bytes each.
struct Loaded {
  TextArena text;
  std::deque<Row> rows;  // grows without copying

  std::string_view path(const Row& r) const { return text.view(r.path, r.pathLength); }
  std::string_view name(const Row& r) const { return text.view(r.name, r.nameLength); }
  std::string_view hash(const Row& r) const { return text.view(r.hash, r.hashLength); }

  void add(const HashedRowView& row, std::string_view hash) {
    Row r;
    r.pathLength = static_cast<uint32_t>(row.path.size());
    r.path = text.add(row.path);
    r.nameLength = static_cast<uint32_t>(row.name.size());
    if (row.path.ends_with(row.name)) {
      r.name = TextArena::Ref{r.path.block,
                              r.path.offset + static_cast<uint32_t>(row.path.size() - row.name.size())};
    } else {
      r.name = text.add(row.name);
    }
    r.hashLength = static_cast<uint32_t>(hash.size());
    if (!hash.empty()) r.hash = text.add(hash);
    r.size = row.size;
    r.created = row.created;
    r.rowid = row.rowid;
    rows.push_back(r);
  }
};

// A row of a shared size without a stored hash: what hashing it needs.
struct Unhashed {
  int64_t rowid = 0;
  TextArena::Ref path;
  uint32_t pathLength = 0;
  int64_t size = 0;
  int64_t mtime = 0;  // 0 when not recorded (rows of older versions)
  uint64_t head = 0;
  bool hasHead = false;  // stored, or read now (then headRead too)
  bool headRead = false;
  bool lanesKept = false;  // Hashing::lanes[lanes] holds the digest's state after the head
  uint32_t lanes = 0;
};

struct ToHash {
  TextArena text;
  std::vector<Unhashed> rows;  // in table order
  std::string_view path(const Unhashed& r) const { return text.view(r.path, r.pathLength); }
};

Status loadUnhashed(Db& db, const SharedSizes& shared, ToHash& out) {
  const int64_t bound = shared.rows;
  const Status read = forEachUnhashedRowOfSizes(db, shared.sizes, [&](const UnhashedRowView& row) {
    // Reserved at the first row, so that a large list never exists twice
    // while it grows, and an index whose rows are all hashed reserves nothing.
    if (out.rows.empty()) out.rows.reserve(static_cast<size_t>(bound));
    out.rows.push_back(Unhashed{row.rowid, out.text.add(row.path), static_cast<uint32_t>(row.path.size()),
                                row.size, row.mtime, row.head.value_or(0), row.head.has_value()});
  });
  // Files are read, and hashes written, in table order: that is path order
  // for a first scan, so reads walk folder by folder and writes go to
  // neighbouring pages.
  std::sort(out.rows.begin(), out.rows.end(),
            [](const Unhashed& a, const Unhashed& b) { return a.rowid < b.rowid; });
  return read;
}

// The hashes computed now, by rowid (ascending); row is the position in the
// list of rows to hash.
struct Computed {
  int64_t rowid = 0;
  uint32_t row = 0;
  std::array<char, 16> hash{};
};

// The rows that can form groups once the computed hashes are stored: those
// whose hash another row holds too.
Status loadRepeated(Db& db, Loaded& out) {
  return forEachRowOfRepeatedHash(db, [&](const HashedRowView& row) { out.add(row, row.hash); });
}

// When the computed hashes could not be stored, every row of a shared size,
// each with its stored hash or the one computed now.
Status loadWithComputed(Db& db, const std::vector<Computed>& computed, Loaded& out) {
  return forEachRowOfSharedSize(db, [&](const HashedRowView& row) {
    const auto it = std::lower_bound(computed.begin(), computed.end(), row.rowid,
                                     [](const Computed& c, int64_t id) { return c.rowid < id; });
    if (it != computed.end() && it->rowid == row.rowid) {
      out.add(row, std::string_view(it->hash.data(), it->hash.size()));
    } else {
      out.add(row, row.hash);
    }
  });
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

// What reading a row without a stored hash found.
constexpr uint8_t kNoChunk = 0;  // no chunk hash (yet, or not needed)
constexpr uint8_t kHashed = 1;   // hashOf holds its chunk hash
constexpr uint8_t kChanged = 2;  // its file is no longer what the row describes

// The rows without a stored hash and what reading them found, by position.
struct Hashing {
  ToHash toHash;
  std::vector<uint8_t> state;                // kNoChunk, kHashed or kChanged
  std::vector<std::array<char, 16>> hashOf;  // when kHashed
  // The digest's state after the head of each file longer than it whose head
  // is read now, with the file's change time then: its chunk is read on from
  // there while that time stays the same.
  struct Resume {
    DigestLanes lanes{};
    int64_t changeNs = 0;
  };
  std::vector<Resume> lanes;
};

// Each row without a hash counts twice (its head, then its chunk or the
// finding that it needs none), each shared size once; a stored head counts
// as done.
int64_t progressTotal(const ToHash& toHash, size_t sizes) {
  int64_t headsStored = 0;
  for (const Unhashed& r : toHash.rows) headsStored += r.hasHead ? 1 : 0;
  return static_cast<int64_t>(2 * toHash.rows.size() - headsStored + sizes);
}

// The file read must still be the file its row describes (see FindDBDuplicates).
bool stampMatches(const Unhashed& row, const HashedFile& file) {
  return file.stamped && file.size == row.size && (row.mtime == 0 || file.mtimeSec == row.mtime) &&
         file.hash.size() == 16;
}

// Whether a row's head hash is its chunk hash: the file is no longer than
// its head, or the chunk no longer than the head.
bool headIsChunk(int64_t size, int64_t headLen, int64_t chunk) {
  return size <= headLen || (chunk > 0 && chunk <= headLen);
}

// Reads the head of every row that has none; a file whose head is its chunk
// gets its chunk hash from the same read.
void readHeads(std::stop_token stop, const Config& config, int64_t headLen,
               const std::function<void()>& tick, FileSystem& fs, Hashing& h,
               DBDupePhases& phases) {
  std::vector<uint32_t> pending;
  for (uint32_t i = 0; i < h.toHash.rows.size(); ++i) {
    Unhashed& row = h.toHash.rows[i];
    if (row.hasHead) continue;
    pending.push_back(i);
    if (!headIsChunk(row.size, headLen, config.HashChunkSize)) {
      row.lanes = static_cast<uint32_t>(h.lanes.size());
      h.lanes.emplace_back();
    }
  }
  phases.headed = static_cast<int64_t>(pending.size());
  hashHeads(
      stop, pending.size(),
      [&](size_t k) { return std::string(h.toHash.path(h.toHash.rows[pending[k]])); }, headLen,
      config.HashWorkers, tick,
      [&](size_t k, HashedFile&& file) {
        Unhashed& row = h.toHash.rows[pending[k]];
        if (!stampMatches(row, file)) {
          h.state[pending[k]] = kChanged;
          return;
        }
        row.head = file.digest;
        row.hasHead = row.headRead = true;
        // Without a change time a rewrite that puts the time back would go
        // unseen: such a file reads its head again with its chunk.
        if (file.lanesKept && file.changeNs != 0 &&
            !headIsChunk(row.size, headLen, config.HashChunkSize)) {
          h.lanes[row.lanes] = Hashing::Resume{file.lanes, file.changeNs};
          row.lanesKept = true;
        }
        if (headIsChunk(row.size, headLen, config.HashChunkSize)) {
          std::memcpy(h.hashOf[pending[k]].data(), file.hash.data(), 16);
          h.state[pending[k]] = kHashed;
        }
      },
      fs);
  if (stop.stop_requested()) return;
  for (const uint32_t i : pending) {
    if (h.state[i] != kChanged) phases.bytesRead += std::min(h.toHash.rows[i].size, headLen);
  }
}

// The rows that need their chunk: those whose size and head another row
// holds too, counting the rows hashed before. A hashed row without a stored
// head (hashed by a scan, or by an older version) could be anything. A row
// no longer than its head takes its head as its chunk hash.
Result<std::vector<uint32_t>> rowsToChunk(Db& db, Hashing& h, int64_t rowsRead, int64_t headLen,
                                          int64_t chunk, const std::function<void()>& tick) {
  const std::vector<Unhashed>& rows = h.toHash.rows;
  std::vector<int64_t> unhashedSizes;
  for (const Unhashed& r : rows) unhashedSizes.push_back(r.size);
  std::sort(unhashedSizes.begin(), unhashedSizes.end());
  unhashedSizes.erase(std::unique(unhashedSizes.begin(), unhashedSizes.end()), unhashedSizes.end());
  std::vector<std::pair<int64_t, uint64_t>> heads;
  std::vector<int64_t> openSizes;  // sizes with a hashed row of unknown head
  for (uint32_t i = 0; i < rows.size(); ++i) {
    if (h.state[i] != kChanged && rows[i].hasHead) heads.emplace_back(rows[i].size, rows[i].head);
  }
  const auto hashedHead = [&](int64_t size, std::optional<uint64_t> head) {
    if (head) {
      heads.emplace_back(size, *head);
    } else {
      openSizes.push_back(size);
    }
  };
  // When every row of a shared size is without a hash (a first search), there
  // are no others to read.
  if (static_cast<int64_t>(rows.size()) < rowsRead) {
    if (auto st = forEachHashedHeadOfSizes(db, unhashedSizes, hashedHead); !st)
      return Err(st.error());
  }
  std::vector<int64_t>().swap(unhashedSizes);
  std::sort(heads.begin(), heads.end());
  std::sort(openSizes.begin(), openSizes.end());
  const auto collides = [&](const Unhashed& row) {
    if (std::binary_search(openSizes.begin(), openSizes.end(), row.size)) return true;
    const auto [lo, hi] = std::equal_range(heads.begin(), heads.end(), std::pair{row.size, row.head});
    return hi - lo >= 2;
  };
  std::vector<uint32_t> pending;
  int64_t decided = 0;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const Unhashed& row = rows[i];
    if (h.state[i] == kNoChunk && row.hasHead && collides(row)) {
      if (!headIsChunk(row.size, headLen, chunk)) {
        pending.push_back(i);
        continue;
      }
      // Its stored head is the whole file's hash: nothing to read.
      const std::string text = hashText(row.head);
      std::memcpy(h.hashOf[i].data(), text.data(), 16);
      h.state[i] = kHashed;
    }
    ++decided;
  }
  std::vector<std::pair<int64_t, uint64_t>>().swap(heads);
  for (int64_t k = 0; k < decided; ++k) tick();  // the rows that need no chunk read
  return pending;
}

// Reads the chunk of the pending rows, on from the head where this search
// read it; a head read again that differs from the one read before tells a
// file changed in between.
void readChunks(std::stop_token stop, const Config& config, int64_t headLen,
                const std::function<void()>& tick, FileSystem& fs, Hashing& h,
                const std::vector<uint32_t>& pending, DBDupePhases& phases) {
  phases.hashed = static_cast<int64_t>(pending.size());
  std::vector<uint8_t> resumed(pending.size(), 0);
  hashEachResuming(
      stop, pending.size(),
      [&](size_t k) { return std::string(h.toHash.path(h.toHash.rows[pending[k]])); },
      [&](size_t k) -> const DigestLanes* {
        const Unhashed& row = h.toHash.rows[pending[k]];
        return row.lanesKept ? &h.lanes[row.lanes].lanes : nullptr;
      },
      config.HashChunkSize, headLen, config.HashWorkers, tick,
      [&](size_t k, HashedFile&& file) {
        const Unhashed& row = h.toHash.rows[pending[k]];
        // Read on from the head: the file must not have changed since it.
        const bool changed =
            file.headHashed ? file.head != row.head : file.changeNs != h.lanes[row.lanes].changeNs;
        if (!stampMatches(row, file) || changed) {
          h.state[pending[k]] = kChanged;
          return;
        }
        std::memcpy(h.hashOf[pending[k]].data(), file.hash.data(), 16);
        h.state[pending[k]] = kHashed;
        resumed[k] = file.headHashed ? 0 : 1;
      },
      fs);
  if (stop.stop_requested()) return;
  const int64_t chunk = config.HashChunkSize > 0 ? config.HashChunkSize : std::numeric_limits<int64_t>::max();
  for (size_t k = 0; k < pending.size(); ++k) {
    const uint32_t i = pending[k];
    if (h.state[i] != kHashed) continue;
    phases.bytesRead += std::min(h.toHash.rows[i].size, chunk) - (resumed[k] ? headLen : 0);
  }
}

// What storing the hashes left: whether they were stored, and the chunk
// hashes (in rowid order), which stand in for the stored ones when not.
struct Found {
  bool stored = false;
  std::vector<Computed> computed;
};

// Writes every chunk hash and every head read now, of a file that did not
// change meanwhile; counts the changed ones into changedSinceScan.
Found storeFound(Db& db, const std::string& dbPath, const Hashing& h, int64_t& changedSinceScan) {
  Found found;
  std::vector<uint32_t> writes;
  for (uint32_t i = 0; i < h.toHash.rows.size(); ++i) {
    if (h.state[i] == kChanged) {
      ++changedSinceScan;
      continue;
    }
    if (h.state[i] == kHashed)
      found.computed.push_back(Computed{h.toHash.rows[i].rowid, i, h.hashOf[i]});
    if (h.state[i] == kHashed || h.toHash.rows[i].headRead) writes.push_back(i);
  }
  // A kill between drop and rebuild leaves the hash index missing until the
  // next open recreates it.
  const auto tableRows = estimateRows(db);
  const bool rebuild = found.computed.size() >= kRebuildIndexesHashes && tableRows &&
                       static_cast<int64_t>(found.computed.size()) * 4 >= *tableRows &&
                       DropHashIndex(db);
  const Status stored = storeRowHashes(db, writes.size(), [&](size_t k) {
    const uint32_t i = writes[k];
    const Unhashed& row = h.toHash.rows[i];
    return RowHashRef{row.rowid, h.toHash.path(row),
                      h.state[i] == kHashed
                          ? std::string_view(h.hashOf[i].data(), h.hashOf[i].size())
                          : std::string_view(),
                      row.headRead ? std::optional<uint64_t>(row.head) : std::nullopt};
  });
  if (!stored) logErrorf("storing hashes in %s: %s", dbPath, stored.error());
  if (rebuild) {
    if (auto st = CreateSecondaryIndexes(db); !st) {
      logErrorf("creating indexes in %s: %s", dbPath, st.error());
    }
  }
  found.stored = static_cast<bool>(stored);
  return found;
}

// The positions of the rows with a hash, in (size, hash, table order).
std::vector<uint32_t> sortedByContent(const Loaded& loaded) {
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
    return x.rowid < y.rowid;
  });
  return order;
}

// The runs of two or more rows of one size and hash in order: the groups.
Result<std::vector<RawGroup>> runsOf(std::stop_token stop, const Loaded& loaded,
                                     const std::vector<uint32_t>& order,
                                     const std::function<void()>& tick) {
  std::vector<RawGroup> raw;
  for (size_t begin = 0; begin < order.size();) {
    if (stop.stop_requested()) return Err(Stopped());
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
  return raw;
}

// The candidates in (size, hash, table order), and the runs of two or more
// in that order: the groups.
struct Grouped {
  Loaded loaded;
  std::vector<uint32_t> order;
  std::vector<RawGroup> raw;
};

// Once the hashes are stored, only rows whose hash another row holds can form
// a group; otherwise the computed hashes stand in for the stored ones.
Status groupCandidates(std::stop_token stop, Db& db, Found&& found,
                       const std::function<void()>& tick, Grouped& grouped) {
  if (auto st = found.stored ? loadRepeated(db, grouped.loaded)
                             : loadWithComputed(db, found.computed, grouped.loaded);
      !st) {
    return st;
  }
  std::vector<Computed>().swap(found.computed);
  grouped.order = sortedByContent(grouped.loaded);
  auto raw = runsOf(stop, grouped.loaded, grouped.order, tick);
  if (!raw) return Err(raw.error());
  grouped.raw = std::move(*raw);
  return {};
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

  auto db = openForSearch(dbPath, config.HashChunkSize);
  if (!db) return fail(db.error());
  // Hashes are written in table order, a few pages at a time, and the hash
  // index is built by a sort: a large page cache would only hold memory.
  (void)db->exec("PRAGMA cache_size=-8192");

  // The rows of sizes that occur more than once; those without a hash are read.
  auto phase = Clock::now();
  auto shared = findSharedSizes(*db);
  if (!shared) return fail(shared.error());
  out.rowsRead = shared->rows;
  if (shared->rows == 0) {
    out.phases.query = Clock::now() - phase;
    out.elapsed = Clock::now() - start;
    return out;
  }
  Hashing h;
  if (auto st = loadUnhashed(*db, *shared, h.toHash); !st) return fail(st.error());
  out.phases.query = Clock::now() - phase;
  const int64_t total = progressTotal(h.toHash, shared->sizes.size());
  shared->sizes = {};
  std::function<void()> tick = [] {};
  if (progress) tick = throttle(total, kProgressInterval, progress);

  // Two stages. First the head of every row that has none: within one size,
  // a head that no other row shares rules its file out of every group (the
  // chunk starts with the head). Then the chunk hash only of the rows whose
  // size and head both collide. A file read now must still be the file its
  // row describes: one that grew or shrank since the scan would join a group
  // at a size it no longer has, and one whose head differs between the
  // stages changed in between. Size and time are asked after each read, of
  // the open file, so a change during the read shows too.
  const int64_t headLen = headBytesFor(config.HashChunkSize);
  h.state.assign(h.toHash.rows.size(), kNoChunk);
  h.hashOf.resize(h.toHash.rows.size());
  phase = Clock::now();
  readHeads(stop, config, headLen, tick, fs, h, out.phases);
  out.phases.head = Clock::now() - phase;
  if (stop.stop_requested()) return fail(Stopped());

  phase = Clock::now();
  const auto toChunk = rowsToChunk(*db, h, out.rowsRead, headLen, config.HashChunkSize, tick);
  if (!toChunk) return fail(toChunk.error());
  out.phases.decide = Clock::now() - phase;

  phase = Clock::now();
  readChunks(stop, config, headLen, tick, fs, h, *toChunk, out.phases);
  out.phases.hash = Clock::now() - phase;
  if (stop.stop_requested()) return fail(Stopped());

  phase = Clock::now();
  Found found = storeFound(*db, dbPath, h, out.changedSinceScan);
  h = Hashing();
  out.phases.store = Clock::now() - phase;

  phase = Clock::now();
  Grouped grouped;
  if (auto st = groupCandidates(stop, *db, std::move(found), tick, grouped); !st) {
    return fail(st.error());
  }
  out.phases.group = Clock::now() - phase;

  phase = Clock::now();
  orderGroups(grouped.raw, grouped.loaded, grouped.order);
  const std::string layout =
      config.DateTimeFormat.empty() ? std::string(kDefaultDateTimeFormat) : config.DateTimeFormat;
  out.groups = buildResult(grouped.raw, grouped.loaded, grouped.order, layout);
  out.phases.order = Clock::now() - phase;

  out.elapsed = Clock::now() - start;
  if (progress) progress(total, total);
  return out;
}

}  // namespace dorvane
