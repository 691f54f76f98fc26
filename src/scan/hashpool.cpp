#include "scan/hashpool.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <thread>

namespace dorvane {
namespace {

// Buffers beyond this many stay allocated only while borrowed; the pool keeps
// enough for every hashing thread of a large machine.
constexpr size_t kMaxIdleBuffers = 64;

struct Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<char[]>> idle;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

BufferLease::BufferLease() {
  {
    std::lock_guard lock(pool().mu);
    if (!pool().idle.empty()) {
      buffer_ = std::move(pool().idle.back());
      pool().idle.pop_back();
      return;
    }
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
}

BufferLease::~BufferLease() {
  std::lock_guard lock(pool().mu);
  if (pool().idle.size() < kMaxIdleBuffers) pool().idle.push_back(std::move(buffer_));
}

size_t BufferLease::idleCount() {
  std::lock_guard lock(pool().mu);
  return pool().idle.size();
}

namespace {

std::string hexDigest(uint64_t digest) {
  // Sixteen lower-case hex digits, written by hand: this runs once per file.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 0; i < 16; ++i) text[15 - i] = kDigits[(digest >> (4 * i)) & 0xf];
  return text;
}

struct Digests {
  uint64_t chunk = 0;
  uint64_t head = 0;  // of the first headBytes, when asked and read
  bool headHashed = false;
  bool lanesKept = false;
  DigestLanes lanes{};
};

// How hashOpenFile reads: headBytes > 0 also hashes the first headBytes of
// the same read on their own; resume reads on from headBytes with that state;
// keepLanes keeps the state after the chunk, of a file longer than it. Both
// need a multiple of 32 bytes.
struct ReadPlan {
  int64_t chunk = 0;
  int64_t headBytes = 0;
  const DigestLanes* resume = nullptr;
  bool keepLanes = false;
};

// After a multiple of 32 bytes the digest buffers nothing: its four lanes
// and the length are all its state.
bool lanesAt(int64_t offset) { return offset > 0 && offset % 32 == 0; }

Result<Digests> hashOpenFile(InputFile& file, const ReadPlan& plan) {
  BufferLease buffer;
  XXH64_state_t state;
  XXH64_reset(&state, 0);
  XXH64_state_t head;
  XXH64_reset(&head, 0);
  Digests out;
  uint64_t headLeft = plan.headBytes > 0 ? static_cast<uint64_t>(plan.headBytes) : 0;
  // Read up to the chunk, or to the size seen at open when that is smaller:
  // most files of a small-file tree then take one read instead of two.
  uint64_t left = plan.chunk > 0 ? static_cast<uint64_t>(plan.chunk) : UINT64_MAX;
  const auto size = file.sizeAtOpen();
  if (size && *size >= 0) left = std::min(left, static_cast<uint64_t>(*size));
  // A file still longer than its head is read on from there, with the state
  // the head's read left; the head itself was decided by that read.
  if (plan.resume && lanesAt(plan.headBytes) && left > static_cast<uint64_t>(plan.headBytes) &&
      file.seekTo(plan.headBytes)) {
    state.total_len = static_cast<XXH64_hash_t>(plan.headBytes);
    std::copy(plan.resume->begin(), plan.resume->end(), state.v);
    left -= static_cast<uint64_t>(plan.headBytes);
    headLeft = 0;
  } else {
    out.headHashed = plan.headBytes > 0;
  }
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    auto n = file.read(buffer.data(), want);
    if (!n) return Err(n.error());
    if (*n == 0) break;
    XXH64_update(&state, buffer.data(), *n);
    if (headLeft > 0) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(headLeft, *n));
      XXH64_update(&head, buffer.data(), part);
      headLeft -= part;
    }
    left -= *n;
  }
  // The state after exactly the chunk (a head), of a file that goes on beyond it.
  if (plan.keepLanes && lanesAt(plan.chunk) &&
      state.total_len == static_cast<XXH64_hash_t>(plan.chunk) && state.memsize == 0 && size &&
      *size > plan.chunk) {
    std::copy(std::begin(state.v), std::end(state.v), out.lanes.begin());
    out.lanesKept = true;
  }
  out.chunk = XXH64_digest(&state);
  if (out.headHashed) out.head = XXH64_digest(&head);
  return out;
}

}  // namespace

Result<std::string> calcHash(const std::string& path, int64_t chunk, FileSystem& fs) {
  auto file = fs.openRead(path);
  if (!file) return Err(file.error());
  auto digests = hashOpenFile(**file, ReadPlan{chunk});
  if (!digests) return Err(digests.error());
  return hexDigest(digests->chunk);
}

std::string hashText(uint64_t digest) { return hexDigest(digest); }

namespace {

// Runs item(i, t) for i in [0, count) on threads t in [0, threads), each
// taking the next i by one atomic increment; items taken after stop was
// requested are dropped, others end with a tick.
template <class Item>
void onWorkers(std::stop_token stop, size_t count, int threads, const std::function<void()>& tick,
               Item item) {
  std::atomic<size_t> next{0};
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        if (stop.stop_requested()) continue;
        item(i, t);
        if (tick) tick();
      }
    });
  }
}

}  // namespace

void hashEach(std::stop_token stop, size_t count, const std::function<std::string(size_t)>& pathOf,
              int64_t chunk, int workers, const std::function<void()>& tick,
              const std::function<void(size_t, HashedFile&&)>& done, FileSystem& fs) {
  hashEachWithHead(stop, count, pathOf, chunk, 0, workers, tick, done, fs);
}

namespace {

void hashEachPlanned(std::stop_token stop, size_t count,
                     const std::function<std::string(size_t)>& pathOf,
                     const std::function<ReadPlan(size_t)>& planOf, int workers,
                     const std::function<void()>& tick,
                     const std::function<void(size_t, HashedFile&&)>& done, FileSystem& fs) {
  if (count == 0) return;
  onWorkers(stop, count, hashWorkerCount(count, workers), tick, [&](size_t i, int) {
    const std::string path = pathOf(i);
    if (auto file = fs.openRead(path)) {
      if (auto digests = hashOpenFile(**file, planOf(i))) {
        HashedFile out{hexDigest(digests->chunk)};
        out.digest = digests->chunk;
        out.head = digests->head;
        out.headHashed = digests->headHashed;
        out.lanesKept = digests->lanesKept;
        out.lanes = digests->lanes;
        if (const auto stamp = (*file)->stampNow()) {
          out.size = stamp->size, out.mtimeSec = stamp->mtimeSec, out.stamped = true;
          out.changeNs = stamp->changeNs;
        } else if (const auto info = fs.info(path)) {
          out.size = info->size, out.mtimeSec = info->mtimeSec, out.stamped = true;
        }
        done(i, std::move(out));
      }
    }
  });
}

}  // namespace

void hashEachWithHead(std::stop_token stop, size_t count,
                      const std::function<std::string(size_t)>& pathOf, int64_t chunk,
                      int64_t headBytes, int workers, const std::function<void()>& tick,
                      const std::function<void(size_t, HashedFile&&)>& done, FileSystem& fs) {
  const ReadPlan plan{chunk, headBytes};
  hashEachPlanned(
      stop, count, pathOf, [&](size_t) { return plan; }, workers, tick, done, fs);
}

void hashHeads(std::stop_token stop, size_t count, const std::function<std::string(size_t)>& pathOf,
               int64_t headBytes, int workers, const std::function<void()>& tick,
               const std::function<void(size_t, HashedFile&&)>& done, FileSystem& fs) {
  const ReadPlan plan{headBytes, 0, nullptr, true};
  hashEachPlanned(
      stop, count, pathOf, [&](size_t) { return plan; }, workers, tick, done, fs);
}

void hashEachResuming(std::stop_token stop, size_t count,
                      const std::function<std::string(size_t)>& pathOf,
                      const std::function<const DigestLanes*(size_t)>& resumeOf, int64_t chunk,
                      int64_t headBytes, int workers, const std::function<void()>& tick,
                      const std::function<void(size_t, HashedFile&&)>& done, FileSystem& fs) {
  hashEachPlanned(
      stop, count, pathOf,
      [&](size_t i) {
        return ReadPlan{chunk, headBytes, resumeOf(i)};
      },
      workers, tick, done, fs);
}

int hashWorkerCount(size_t count, int workers) {
  if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::max<size_t>(1, std::min(count, static_cast<size_t>(workers))));
}

HashMap hashPool(std::stop_token stop, const std::vector<std::string>& paths, int64_t chunk,
                 int workers, const std::function<void()>& tick, FileSystem& fs) {
  if (paths.empty()) return {};
  // Each worker fills a map of its own and the maps are spliced together at
  // the end (nodes move, nothing is copied), so no lock is taken per file.
  const int count = hashWorkerCount(paths.size(), workers);
  std::vector<HashMap> done(count);
  for (HashMap& mine : done) mine.reserve(paths.size() / count + 1);
  onWorkers(stop, paths.size(), count, tick, [&](size_t i, int t) {
    if (auto hash = calcHash(paths[i], chunk, fs)) done[t].emplace(paths[i], std::move(*hash));
  });
  HashMap hashes = std::move(done[0]);
  for (int t = 1; t < count; ++t) hashes.merge(done[t]);
  return hashes;
}

int64_t hashedBytes(const std::vector<std::string>& paths, const HashMap& hashes, int64_t chunk,
                    FileSystem& fs) {
  int64_t total = 0;
  for (const auto& path : paths) {
    if (!hashes.contains(path)) continue;
    auto info = fs.info(path);
    if (!info) continue;
    total += (chunk > 0 && chunk < info->size) ? chunk : info->size;
  }
  return total;
}

}  // namespace dorvane
