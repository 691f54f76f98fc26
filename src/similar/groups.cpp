#include "similar/groups.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <thread>

#include "similar/hash.h"

namespace dorvane::similar {
namespace {

constexpr int kBands = 4;

inline uint32_t bandOf(uint64_t hash, int band) {
  return static_cast<uint32_t>((hash >> (16 * band)) & 0xffff);
}

// The fingerprints by the value of one 16-bit band: one array sorted by that
// value, with offsets. Each entry carries its hash, so the candidates of a
// key are read in one sequential sweep instead of one cache miss each.
struct BandIndex {
  struct Entry {
    uint64_t hash;
    uint32_t item;
  };
  std::vector<uint32_t> start;  // 65537 offsets into items
  std::vector<Entry> items;
};

BandIndex indexBand(std::span<const uint64_t> hashes, int band) {
  BandIndex idx;
  idx.start.assign(65537, 0);
  for (uint64_t h : hashes) ++idx.start[bandOf(h, band) + 1];
  for (size_t i = 1; i < idx.start.size(); ++i) idx.start[i] += idx.start[i - 1];
  idx.items.resize(hashes.size());
  std::vector<uint32_t> fill(idx.start.begin(), idx.start.end() - 1);
  for (uint32_t i = 0; i < hashes.size(); ++i) {
    idx.items[fill[bandOf(hashes[i], band)]++] = {hashes[i], i};
  }
  return idx;
}

// Calls visit(key) for every 16-bit key at most radius bits from key.
template <class F>
void neighbours(uint32_t key, int radius, F&& visit) {
  visit(key);
  if (radius < 1) return;
  for (int i = 0; i < 16; ++i) {
    const uint32_t k1 = key ^ (1u << i);
    visit(k1);
    if (radius < 2) continue;
    for (int j = i + 1; j < 16; ++j) {
      const uint32_t k2 = k1 ^ (1u << j);
      visit(k2);
      if (radius < 3) continue;
      for (int l = j + 1; l < 16; ++l) {
        const uint32_t k3 = k2 ^ (1u << l);
        visit(k3);
        if (radius < 4) continue;
        for (int m = l + 1; m < 16; ++m) visit(k3 ^ (1u << m));
      }
    }
  }
}

}  // namespace

std::vector<Pair> pairsWithin(std::span<const uint64_t> hashes, int threshold,
                              std::stop_token stop) {
  threshold = std::clamp(threshold, 0, 32);
  // threshold / 4 bits at most per band; past 4 that would be more than a
  // quarter of all keys, and thresholds that high group unrelated pictures.
  const int radius = std::min(threshold / kBands, 4);
  const auto n = static_cast<uint32_t>(hashes.size());
  if (n < 2) return {};
  // A pair found through several bands is kept once: through the first band
  // whose values lie within the radius. The bands are independent, so two
  // threads take two bands each.
  std::array<std::vector<Pair>, kBands> found;
  const auto runBand = [&](int band) {
    std::vector<Pair>& pairs = found[band];
    const BandIndex idx = indexBand(hashes, band);
    for (uint32_t i = 0; i < n; ++i) {
      if ((i & 0xfff) == 0 && stop.stop_requested()) return;
      const uint64_t h = hashes[i];
      neighbours(bandOf(h, band), radius, [&](uint32_t key) {
        const BandIndex::Entry* e = idx.items.data() + idx.start[key];
        const BandIndex::Entry* end = idx.items.data() + idx.start[key + 1];
        for (; e != end; ++e) {
          if (e->item <= i) continue;
          const uint64_t g = e->hash;
          const int d = hamming(h, g);
          if (d > threshold) continue;
          bool earlier = false;
          for (int b = 0; b < band && !earlier; ++b) {
            earlier = std::popcount(static_cast<uint32_t>(bandOf(h, b) ^ bandOf(g, b))) <= radius;
          }
          if (!earlier) pairs.push_back({i, e->item, d});
        }
      });
    }
  };
  {
    std::jthread second([&] {
      runBand(1);
      runBand(3);
    });
    runBand(0);
    runBand(2);
  }
  if (stop.stop_requested()) return {};
  std::vector<Pair> pairs;
  size_t total = 0;
  for (const auto& f : found) total += f.size();
  pairs.reserve(total);
  for (auto& f : found) pairs.insert(pairs.end(), f.begin(), f.end());
  std::ranges::sort(pairs, [](const Pair& x, const Pair& y) {
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  return pairs;
}

std::vector<std::vector<uint32_t>> groupAroundBest(std::span<const uint64_t> hashes,
                                                    std::span<const int64_t> rank,
                                                    std::span<const Pair> pairs, int threshold) {
  const auto n = static_cast<uint32_t>(hashes.size());
  // Components of the pair graph first: only pictures that meet there can
  // share a group.
  std::vector<uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  const auto find = [&](uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const Pair& p : pairs) {
    if (p.a >= n || p.b >= n) continue;
    const uint32_t ra = find(p.a), rb = find(p.b);
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }
  std::vector<std::vector<uint32_t>> components(n);
  std::vector<uint8_t> paired(n, 0);
  for (const Pair& p : pairs) {
    if (p.a < n && p.b < n) paired[p.a] = paired[p.b] = 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (paired[i]) components[find(i)].push_back(i);
  }
  const auto better = [&](uint32_t x, uint32_t y) {
    const int64_t rx = x < rank.size() ? rank[x] : 0, ry = y < rank.size() ? rank[y] : 0;
    return rx != ry ? rx > ry : x < y;
  };
  std::vector<std::vector<uint32_t>> groups;
  for (auto& members : components) {
    if (members.size() < 2) continue;
    // The best remaining picture takes every remaining member within the
    // threshold of itself; the rest start over, so a chain a-b-c whose ends
    // lie too far apart splits instead of joining a and c.
    std::ranges::sort(members, better);
    std::vector<uint8_t> taken(members.size(), 0);
    for (size_t c = 0; c < members.size(); ++c) {
      if (taken[c]) continue;
      taken[c] = 1;
      const uint32_t best = members[c];
      std::vector<std::pair<int, uint32_t>> near;
      for (size_t m = c + 1; m < members.size(); ++m) {
        if (taken[m]) continue;
        const int d = hamming(hashes[best], hashes[members[m]]);
        if (d <= threshold) {
          taken[m] = 1;
          near.emplace_back(d, members[m]);
        }
      }
      if (near.empty()) continue;
      std::ranges::sort(near);
      std::vector<uint32_t> group{best};
      for (const auto& [d, m] : near) group.push_back(m);
      groups.push_back(std::move(group));
    }
  }
  std::ranges::sort(groups, [](const auto& x, const auto& y) { return x.front() < y.front(); });
  return groups;
}

}  // namespace dorvane::similar
