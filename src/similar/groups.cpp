#include "similar/groups.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <thread>

#include "similar/hash.h"
#include "similar/scan.h"

namespace dorvane::similar {
namespace {

constexpr int kBands = 4;
constexpr uint32_t kKeys = 1u << 16;

inline uint32_t bandOf(uint64_t hash, int band) {
  return static_cast<uint32_t>((hash >> (16 * band)) & 0xffff);
}

// How far each band is probed. Were every band more than its radius r apart,
// the hashes would differ by at least sum(r + 1) bits; radii summing to
// threshold - 3 therefore miss no pair within the threshold (and probe fewer
// keys than threshold / 4 on every band: 1, 2, 2, 2 at 10 bits). A radius of
// -1 leaves the band out.
std::array<int, kBands> bandRadii(int threshold) {
  const int sum = threshold - (kBands - 1);
  std::array<int, kBands> radius{};
  for (int b = 0; b < kBands; ++b) {
    const int x = sum + b;
    radius[b] = x >= 0 ? x / kBands : -((-x + kBands - 1) / kBands);
  }
  return radius;
}

// The fingerprints by the value of one band: their hashes sorted by it (a
// stable counting sort, so positions ascend within a key), the positions
// alongside, and where each key's run starts.
struct BandIndex {
  std::vector<uint32_t> start;  // kKeys + 1 offsets
  std::vector<uint64_t> hash;
  std::vector<uint32_t> item;
};

// Fills idx for one band, reusing its memory from the band before.
void indexBand(std::span<const uint64_t> hashes, int band, BandIndex& idx) {
  idx.start.assign(kKeys + 1, 0);
  for (uint64_t h : hashes) ++idx.start[bandOf(h, band) + 1];
  for (size_t i = 1; i < idx.start.size(); ++i) idx.start[i] += idx.start[i - 1];
  idx.hash.resize(hashes.size());
  idx.item.resize(hashes.size());
  std::vector<uint32_t> fill(idx.start.begin(), idx.start.end() - 1);
  for (uint32_t i = 0; i < hashes.size(); ++i) {
    const uint32_t at = fill[bandOf(hashes[i], band)]++;
    idx.hash[at] = hashes[i];
    idx.item[at] = i;
  }
}

// The non-zero keys within radius bits of 0 by their highest bit: key ^ m
// lies above key exactly when key lacks m's highest bit.
std::array<std::vector<uint32_t>, 16> masksWithin(int radius) {
  std::array<std::vector<uint32_t>, 16> masks;
  for (uint32_t m = 1; m < kKeys; ++m) {
    if (std::popcount(m) <= radius) masks[std::bit_width(m) - 1].push_back(m);
  }
  return masks;
}

}  // namespace

std::vector<Pair> pairsWithin(std::span<const uint64_t> hashes, int threshold,
                              std::stop_token stop) {
  threshold = std::clamp(threshold, 0, 64);
  const auto n = static_cast<uint32_t>(hashes.size());
  if (n < 2) return {};
  const std::array<int, kBands> radius = bandRadii(threshold);
  const ScanFn scan = scanKernels().front().scan;
  // A pair within the threshold lies within the radius on at least one band;
  // it is kept in the first such band only, so no band needs to know what
  // another found. Per band, each key's run is compared with itself and with
  // the runs of the keys above it within the radius: every unordered pair of
  // the band is looked at once, run against run, each run read in place.
  std::array<std::vector<Pair>, 2> found;
  BandIndex idx;
  for (int band = 0; band < kBands; ++band) {
    if (radius[band] < 0) continue;
    indexBand(hashes, band, idx);
    const std::array<std::vector<uint32_t>, 16> masks = masksWithin(radius[band]);
    std::atomic<uint32_t> nextKey{0};
    const auto work = [&](std::vector<Pair>& pairs) {
      Hits hits;
      std::vector<std::pair<uint32_t, uint32_t>> runs;  // index position, length
      const auto fetch = [&](std::pair<uint32_t, uint32_t> r) {
        const uint64_t* p = idx.hash.data() + r.first;
        for (uint32_t k = 0; k < r.second; k += 8) __builtin_prefetch(p + k);
      };
      const auto keep = [&](uint32_t x, uint32_t y) {
        const uint64_t h = hashes[x], g = hashes[y];
        for (int b = 0; b < band; ++b) {
          if (std::popcount(bandOf(h, b) ^ bandOf(g, b)) <= radius[b]) return;
        }
        pairs.push_back({std::min(x, y), std::max(x, y), std::popcount(h ^ g)});
      };
      constexpr uint32_t kChunk = 256;
      for (uint32_t first; (first = nextKey.fetch_add(kChunk)) < kKeys;) {
        if (stop.stop_requested()) return;
        for (uint32_t key = first; key < first + kChunk; ++key) {
          const uint32_t begin = idx.start[key], own = idx.start[key + 1] - begin;
          if (own == 0) continue;
          const uint64_t* run = idx.hash.data() + begin;
          const uint32_t* items = idx.item.data() + begin;
          hits.clear();
          scan(run, own, run, own, threshold, hits);
          for (const auto& [i, j] : hits) {
            if (i < j) keep(items[i], items[j]);
          }
          // The neighbours' runs lie anywhere in the index: listed first and
          // fetched a few runs ahead, so the scans wait less on memory.
          runs.clear();
          for (int top = 0; top < 16; ++top) {
            if (key >> top & 1) continue;
            for (const uint32_t m : masks[top]) {
              const uint32_t other = key ^ m;
              const uint32_t from = idx.start[other], length = idx.start[other + 1] - from;
              if (length != 0) runs.emplace_back(from, length);
            }
          }
          constexpr size_t kAhead = 4;
          for (size_t r = 0; r < std::min(kAhead, runs.size()); ++r) fetch(runs[r]);
          for (size_t r = 0; r < runs.size(); ++r) {
            if (r + kAhead < runs.size()) fetch(runs[r + kAhead]);
            const auto [from, length] = runs[r];
            hits.clear();
            scan(run, own, idx.hash.data() + from, length, threshold, hits);
            for (const auto& [i, j] : hits) keep(items[i], idx.item[from + j]);
          }
        }
      }
    };
    {
      std::jthread second([&] { work(found[1]); });
      work(found[0]);
    }
    if (stop.stop_requested()) return {};
  }
  std::vector<Pair> pairs = std::move(found[0]);
  pairs.insert(pairs.end(), found[1].begin(), found[1].end());
  std::ranges::sort(pairs, [](const Pair& x, const Pair& y) {
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  return pairs;
}

std::vector<Pair> pairsWithinTurned(std::span<const uint64_t> hashes, std::span<const Turns> turns,
                                    int threshold, std::stop_token stop) {
  threshold = std::clamp(threshold, 0, 64);
  const auto n = static_cast<uint32_t>(hashes.size());
  if (n < 2 || turns.size() != hashes.size()) return {};
  // The pairs of plain hashes, then every turned hash against the plain ones:
  // a pair within the threshold in some orientation of either picture lies
  // within it as (turned a, plain b) or (plain a, turned b), both of which
  // the second pass sees from its turned side.
  std::vector<Pair> pairs = pairsWithin(hashes, threshold, stop);
  if (stop.stop_requested()) return {};
  constexpr uint32_t kTurns = std::tuple_size_v<Turns>;
  std::vector<uint64_t> turned(static_cast<size_t>(n) * kTurns);
  for (uint32_t i = 0; i < n; ++i) std::ranges::copy(turns[i], turned.begin() + size_t{i} * kTurns);
  const std::array<int, kBands> radius = bandRadii(threshold);
  const ScanFn scan = scanKernels().front().scan;
  std::array<std::vector<Pair>, 2> found;
  BandIndex plain, queries;
  for (int band = 0; band < kBands; ++band) {
    if (radius[band] < 0) continue;
    indexBand(hashes, band, plain);
    indexBand(turned, band, queries);
    // Every key within the radius of a turned run's key, itself included:
    // the two sides are different lists, so no direction can be left out.
    std::vector<uint32_t> masks{0};
    for (const auto& top : masksWithin(radius[band]))
      masks.insert(masks.end(), top.begin(), top.end());
    std::atomic<uint32_t> nextKey{0};
    const auto work = [&](std::vector<Pair>& out) {
      Hits hits;
      // Found in an earlier band already, as this same (turned, plain) pair.
      const auto earlier = [&](uint64_t q, uint64_t h) {
        for (int b = 0; b < band; ++b) {
          if (radius[b] >= 0 && std::popcount(bandOf(q, b) ^ bandOf(h, b)) <= radius[b])
            return true;
        }
        return false;
      };
      constexpr uint32_t kChunk = 256;
      for (uint32_t first; (first = nextKey.fetch_add(kChunk)) < kKeys;) {
        if (stop.stop_requested()) return;
        for (uint32_t key = first; key < first + kChunk; ++key) {
          const uint32_t begin = queries.start[key], own = queries.start[key + 1] - begin;
          if (own == 0) continue;
          const uint64_t* run = queries.hash.data() + begin;
          for (const uint32_t m : masks) {
            const uint32_t other = key ^ m;
            const uint32_t from = plain.start[other], length = plain.start[other + 1] - from;
            if (length == 0) continue;
            hits.clear();
            scan(run, own, plain.hash.data() + from, length, threshold, hits);
            for (const auto& [i, j] : hits) {
              const uint32_t x = queries.item[begin + i] / kTurns, y = plain.item[from + j];
              if (x == y || earlier(run[i], plain.hash[from + j])) continue;
              out.push_back({std::min(x, y), std::max(x, y), 0});
            }
          }
        }
      }
    };
    {
      std::jthread second([&] { work(found[1]); });
      work(found[0]);
    }
    if (stop.stop_requested()) return {};
  }
  for (auto& part : found) pairs.insert(pairs.end(), part.begin(), part.end());
  found = {};
  std::ranges::sort(
      pairs, [](const Pair& x, const Pair& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
  const auto same = [](const Pair& x, const Pair& y) { return x.a == y.a && x.b == y.b; };
  pairs.erase(std::unique(pairs.begin(), pairs.end(), same), pairs.end());
  // A pair found as plain hashes may lie closer turned; each gets its least.
  for (Pair& p : pairs)
    p.distance = turnedDistance(hashes[p.a], turns[p.a], hashes[p.b], turns[p.b]);
  return pairs;
}

std::vector<std::vector<uint32_t>> groupAroundBest(std::span<const uint64_t> hashes,
                                                   std::span<const int64_t> rank,
                                                   std::span<const Pair> pairs, int threshold,
                                                   std::span<const Turns> turns) {
  const auto n = static_cast<uint32_t>(hashes.size());
  const bool turned = !turns.empty() && turns.size() == hashes.size();
  const auto distance = [&](uint32_t x, uint32_t y) {
    return turned ? turnedDistance(hashes[x], turns[x], hashes[y], turns[y])
                  : hamming(hashes[x], hashes[y]);
  };
  // Each picture's partners, as one list with offsets. The pairs hold every
  // pair within the threshold, so a picture's partners are exactly the
  // pictures it may take into its group: no distance is computed twice, and a
  // large web of pairs costs its pairs, not its size squared.
  std::vector<uint32_t> start(n + 1, 0);
  const auto counts = [&](const Pair& p) {
    return p.a < n && p.b < n && p.a != p.b && distance(p.a, p.b) <= threshold;
  };
  for (const Pair& p : pairs) {
    if (!counts(p)) continue;
    ++start[p.a + 1];
    ++start[p.b + 1];
  }
  for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> partner(start[n]);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const Pair& p : pairs) {
      if (!counts(p)) continue;
      partner[fill[p.a]++] = p.b;
      partner[fill[p.b]++] = p.a;
    }
  }
  const auto better = [&](uint32_t x, uint32_t y) {
    const int64_t rx = x < rank.size() ? rank[x] : 0, ry = y < rank.size() ? rank[y] : 0;
    return rx != ry ? rx > ry : x < y;
  };
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < n; ++i) {
    if (start[i + 1] > start[i]) order.push_back(i);
  }
  std::ranges::sort(order, better);
  // The best remaining picture takes every remaining partner; the rest start
  // over, so a chain a-b-c whose ends lie too far apart splits instead of
  // joining a and c.
  std::vector<uint8_t> taken(n, 0);
  std::vector<std::vector<uint32_t>> groups;
  std::vector<std::pair<int, uint32_t>> near;
  for (const uint32_t best : order) {
    if (taken[best]) continue;
    taken[best] = 1;
    near.clear();
    for (uint32_t k = start[best]; k < start[best + 1]; ++k) {
      const uint32_t m = partner[k];
      if (taken[m]) continue;
      taken[m] = 1;
      near.emplace_back(distance(best, m), m);
    }
    if (near.empty()) continue;
    std::ranges::sort(near);
    std::vector<uint32_t> group{best};
    for (const auto& [d, m] : near) group.push_back(m);
    groups.push_back(std::move(group));
  }
  std::ranges::sort(groups, [](const auto& x, const auto& y) { return x.front() < y.front(); });
  return groups;
}

}  // namespace dorvane::similar
