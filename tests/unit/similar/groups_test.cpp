// Candidate pairs and groups of fingerprints, on hashes made up for each case.
#include "similar/groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "similar/hash.h"
#include "similar/scan.h"

namespace dorvane::similar {
namespace {

// hash with the lowest n bits of mask flipped: a copy n bits away.
uint64_t flip(uint64_t hash, int n, int shift = 0) {
  uint64_t mask = 0;
  for (int i = 0; i < n; ++i) mask |= uint64_t{1} << ((shift + i * 7) % 64);
  return hash ^ mask;
}

std::vector<Pair> bruteForce(const std::vector<uint64_t>& hashes, int threshold) {
  std::vector<Pair> out;
  for (uint32_t a = 0; a < hashes.size(); ++a) {
    for (uint32_t b = a + 1; b < hashes.size(); ++b) {
      const int d = hamming(hashes[a], hashes[b]);
      if (d <= threshold) out.push_back({a, b, d});
    }
  }
  return out;
}

TEST(SimilarPairs, FindsExactlyThePairsWithinTheThreshold) {
  // Random hashes with planted neighbours at every distance up to 20, the
  // flipped bits spread over all four bands or packed into one.
  std::mt19937_64 random(42);
  std::vector<uint64_t> hashes;
  for (int i = 0; i < 3000; ++i) hashes.push_back(random());
  for (int d = 0; d <= 20; ++d) {
    const uint64_t base = random();
    hashes.push_back(base);
    hashes.push_back(flip(base, d));
    hashes.push_back(base ^ ((uint64_t{1} << d) - 1));  // all in the lowest band(s)
  }
  for (int threshold : {0, 1, 3, 4, 7, 8, 10, 12, 16, 19}) {
    const std::vector<Pair> got = pairsWithin(hashes, threshold);
    const std::vector<Pair> want = bruteForce(hashes, threshold);
    ASSERT_EQ(got.size(), want.size()) << "threshold " << threshold;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].a, want[i].a) << threshold;
      EXPECT_EQ(got[i].b, want[i].b) << threshold;
      EXPECT_EQ(got[i].distance, want[i].distance) << threshold;
    }
  }
}

TEST(SimilarPairs, NoPairsForFewerThanTwoAndStopsWhenAsked) {
  EXPECT_TRUE(pairsWithin(std::vector<uint64_t>{}, 10).empty());
  EXPECT_TRUE(pairsWithin(std::vector<uint64_t>{5}, 10).empty());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(pairsWithin(std::vector<uint64_t>{5, 5, 5}, 10, stop.get_token()).empty());
}

// n hashes: independent, or drawn around a few centres (crowded band values
// and many pairs, as photos of like scenes give).
std::vector<uint64_t> madeUpHashes(bool clustered, size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> centres(clustered ? 40 : 0);
  for (auto& c : centres) c = random();
  std::vector<uint64_t> hashes;
  while (hashes.size() < n) {
    if (!clustered) {
      hashes.push_back(random());
      continue;
    }
    uint64_t h = centres[random() % centres.size()];
    for (int f = static_cast<int>(random() % 14); f > 0; --f) h ^= uint64_t{1} << (random() % 64);
    hashes.push_back(h);
  }
  return hashes;
}

// The groups as the chain guard defines them, computed the long way: the best
// remaining picture with a partner takes every remaining one within the
// threshold of itself.
std::vector<std::vector<uint32_t>> groupsTheLongWay(const std::vector<uint64_t>& hashes,
                                                    const std::vector<int64_t>& rank,
                                                    const std::vector<Pair>& pairs, int threshold) {
  std::vector<uint8_t> paired(hashes.size(), 0), taken(hashes.size(), 0);
  for (const Pair& p : pairs) paired[p.a] = paired[p.b] = 1;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < hashes.size(); ++i) {
    if (paired[i]) order.push_back(i);
  }
  std::ranges::sort(order, [&](uint32_t x, uint32_t y) { return rank[x] != rank[y] ? rank[x] > rank[y] : x < y; });
  std::vector<std::vector<uint32_t>> groups;
  for (uint32_t best : order) {
    if (taken[best]) continue;
    taken[best] = 1;
    std::vector<std::pair<int, uint32_t>> near;
    for (uint32_t m : order) {
      if (!taken[m] && hamming(hashes[best], hashes[m]) <= threshold) {
        taken[m] = 1;
        near.emplace_back(hamming(hashes[best], hashes[m]), m);
      }
    }
    if (near.empty()) continue;
    std::ranges::sort(near);
    groups.push_back({best});
    for (const auto& [d, m] : near) groups.back().push_back(m);
  }
  std::ranges::sort(groups, [](const auto& x, const auto& y) { return x.front() < y.front(); });
  return groups;
}

TEST(SimilarPairs, MatchBruteForceOnRandomAndClusteredHashes) {
  struct Case {
    const char* name;
    bool clustered;
    size_t n;
  };
  for (const Case& c : {Case{"random", false, 4000}, Case{"clustered", true, 3000}}) {
    const std::vector<uint64_t> hashes = madeUpHashes(c.clustered, c.n, 99);
    std::vector<int64_t> rank(hashes.size());
    for (size_t i = 0; i < rank.size(); ++i) rank[i] = static_cast<int64_t>((i * 7919) % 13);
    for (int threshold : {0, 2, 5, 6, 9, 10, 11, 14, 17, 22}) {
      const std::vector<Pair> got = pairsWithin(hashes, threshold);
      const std::vector<Pair> want = bruteForce(hashes, threshold);
      ASSERT_EQ(got.size(), want.size()) << c.name << " threshold " << threshold;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i].a == want[i].a && got[i].b == want[i].b && got[i].distance == want[i].distance)
            << c.name << " threshold " << threshold << " pair " << i;
      }
      EXPECT_EQ(groupAroundBest(hashes, rank, got, threshold), groupsTheLongWay(hashes, rank, want, threshold))
          << c.name << " threshold " << threshold;
    }
  }
}

// Pictures with made-up orientations: each a plain hash and seven turned
// ones; some pictures are a turned hash of an earlier one, a few bits off, as a
// rotated copy would be.
struct TurnedSet {
  std::vector<uint64_t> hashes;
  std::vector<Turns> turns;
};
TurnedSet madeUpTurned(bool clustered, size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  TurnedSet set;
  set.hashes = madeUpHashes(clustered, n, seed);
  const auto near = [&](uint64_t h) {
    for (int f = static_cast<int>(random() % 12); f > 0; --f) h ^= uint64_t{1} << (random() % 64);
    return h;
  };
  for (size_t i = 0; i < n; ++i) {
    Turns t;
    for (auto& h : t) h = clustered ? near(set.hashes[random() % (i + 1)]) : random();
    if (i > 0 && random() % 3 == 0) {
      // A turned copy of an earlier picture: its plain hash near one of that
      // picture's turned hashes.
      const size_t of = random() % i;
      set.hashes[i] = near(set.turns[of][random() % 7]);
    }
    set.turns.push_back(t);
  }
  return set;
}

TEST(SimilarPairs, TurnedPairsMatchBruteForce) {
  for (const bool clustered : {false, true}) {
    const TurnedSet set = madeUpTurned(clustered, clustered ? 1500 : 2500, 7);
    const auto n = static_cast<uint32_t>(set.hashes.size());
    std::vector<int64_t> rank(n);
    for (size_t i = 0; i < rank.size(); ++i) rank[i] = static_cast<int64_t>((i * 7919) % 13);
    size_t onlyTurned = 0;
    for (int threshold : {0, 2, 6, 10, 14}) {
      const std::vector<Pair> got = pairsWithinTurned(set.hashes, set.turns, threshold);
      std::vector<Pair> want;
      for (uint32_t a = 0; a < n; ++a) {
        for (uint32_t b = a + 1; b < n; ++b) {
          const int d = turnedDistance(set.hashes[a], set.turns[a], set.hashes[b], set.turns[b]);
          if (d <= threshold) want.push_back({a, b, d});
          if (d <= threshold && hamming(set.hashes[a], set.hashes[b]) > threshold) ++onlyTurned;
        }
      }
      ASSERT_EQ(got.size(), want.size()) << clustered << " threshold " << threshold;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i].a == want[i].a && got[i].b == want[i].b &&
                    got[i].distance == want[i].distance)
            << clustered << " threshold " << threshold << " pair " << i;
      }
      // The chain guard holds with turned distances: every member within the
      // threshold of its best picture, each picture in one group at most.
      const auto groups = groupAroundBest(set.hashes, rank, got, threshold, set.turns);
      std::vector<uint8_t> seen(n, 0);
      for (const auto& g : groups) {
        for (uint32_t m : g) {
          EXPECT_LE(turnedDistance(set.hashes[g.front()], set.turns[g.front()], set.hashes[m],
                                   set.turns[m]),
                    threshold);
          EXPECT_EQ(seen[m]++, 0) << m;
        }
      }
    }
    // The sets hold pairs that only a turn brings together.
    EXPECT_GT(onlyTurned, 100u) << clustered;
  }
  std::stop_source stop;
  stop.request_stop();
  const TurnedSet small = madeUpTurned(false, 10, 1);
  EXPECT_TRUE(pairsWithinTurned(small.hashes, small.turns, 10, stop.get_token()).empty());
}

TEST(SimilarPairs, EveryScanKernelFindsWhatThePlainLoopFinds) {
  // Runs of every length up to a few vectors on both sides, so each kernel's
  // partial last vector is read; hits planted at every distance around the
  // limit.
  std::mt19937_64 random(5);
  const std::vector<ScanKernel> kernels = scanKernels();
  ASSERT_STREQ(kernels.back().name, "plain");
  const auto runOf = [&](size_t n, uint64_t near) {
    std::vector<uint64_t> run(n);
    for (size_t k = 0; k < n; ++k) {
      run[k] = random();
      if (k % 3 == 0) {
        run[k] = near;
        for (size_t f = 0; f < (k * 5) % 20; ++f) run[k] ^= uint64_t{1} << ((f * 11 + k) % 64);
      }
    }
    return run;
  };
  for (size_t nb = 0; nb <= 27; ++nb) {
    for (size_t na : {size_t{0}, size_t{1}, size_t{3}, size_t{16}}) {
      const uint64_t near = random();
      const std::vector<uint64_t> a = runOf(na, near), b = runOf(nb, near);
      for (int t : {0, 3, 8, 10, 16, 64}) {
        Hits want;
        kernels.back().scan(a.data(), na, b.data(), nb, t, want);
        std::ranges::sort(want);
        for (const ScanKernel& k : kernels) {
          Hits got;
          k.scan(a.data(), na, b.data(), nb, t, got);
          std::ranges::sort(got);
          EXPECT_EQ(got, want) << k.name << " lengths " << na << " x " << nb << " threshold " << t;
        }
      }
    }
  }
}

struct GroupCase {
  const char* name;
  std::vector<uint64_t> hashes;
  std::vector<int64_t> rank;
  int threshold;
  std::vector<std::vector<uint32_t>> want;
};

TEST(SimilarGroups, EveryMemberIsWithinTheThresholdOfTheBestImage) {
  const uint64_t a = 0x0123456789abcdefULL;
  const uint64_t b = flip(a, 6);                // 6 from a
  const uint64_t c = flip(b, 6, 3);             // 6 from b, 12 from a
  const uint64_t far = ~a;
  ASSERT_EQ(hamming(a, c), 12);
  const GroupCase cases[] = {
      // a - b - c: a chain whose ends lie 12 apart. The best image (a) keeps
      // b; c is left without a partner instead of joining a through b.
      {"chain split at the best image", {a, b, c}, {3, 2, 1}, 8, {{0, 1}}},
      // With c best, c takes b, and a stands alone.
      {"chain split from the other end", {a, b, c}, {1, 2, 3}, 8, {{2, 1}}},
      // b in the middle is best: both ends lie within 6 of it.
      {"the middle holds both ends", {a, b, c}, {1, 3, 2}, 8, {{1, 0, 2}}},
      // A threshold wide enough for the ends joins all three.
      {"wide threshold", {a, b, c}, {3, 2, 1}, 12, {{0, 1, 2}}},
      // Two groups and an unrelated picture; members by distance.
      {"two groups", {a, far, flip(a, 2), flip(far, 1), flip(a, 1), 0x5555555555555555ULL},
       {9, 9, 1, 1, 1, 1}, 4, {{0, 4, 2}, {1, 3}}},
      // Equal ranks: the lower position is the best.
      {"ties", {a, a, a}, {0, 0, 0}, 0, {{0, 1, 2}}},
  };
  for (const GroupCase& c : cases) {
    const auto pairs = pairsWithin(c.hashes, c.threshold);
    const auto groups = groupAroundBest(c.hashes, c.rank, pairs, c.threshold);
    EXPECT_EQ(groups, c.want) << c.name;
    for (const auto& g : groups) {
      for (uint32_t m : g) EXPECT_LE(hamming(c.hashes[g.front()], c.hashes[m]), c.threshold) << c.name;
    }
  }
}

TEST(SimilarHash, DistancesOfMadeUpPictures) {
  // Seeded noise, a copy 20 levels brighter and a mirror image. Brightness
  // moves only the mean, which neither hash reads; a mirror reverses every
  // gradient and flips the sign of the odd horizontal frequencies.
  std::vector<uint8_t> noise(kHashSide * kHashSide), mirror(noise.size()), brighter(noise.size());
  uint32_t state = 12345;
  for (int y = 0; y < kHashSide; ++y) {
    for (int x = 0; x < kHashSide; ++x) {
      state = state * 1664525u + 1013904223u;
      const auto v = static_cast<uint8_t>((state >> 24) % 200);
      noise[y * kHashSide + x] = v;
      mirror[y * kHashSide + (kHashSide - 1 - x)] = v;
      brighter[y * kHashSide + x] = static_cast<uint8_t>(v + 20);
    }
  }
  EXPECT_EQ(diffHash(noise), diffHash(brighter));
  EXPECT_EQ(dctHash(noise), dctHash(brighter));
  EXPECT_GT(hamming(diffHash(noise), diffHash(mirror)), 16);
  EXPECT_GT(hamming(dctHash(noise), dctHash(mirror)), 8);
  // Too few pixels give no hash rather than reading past the end.
  EXPECT_EQ(dctHash(std::vector<uint8_t>(10, 1)), 0u);
}

TEST(SimilarHash, TurnedHashesAreThoseOfTheTurnedSquares) {
  // The eight orientations of seeded noise, each hashed from its own pixels,
  // against the hashes derived from the coefficients of the square as is.
  std::mt19937 random(3);
  constexpr int n = kHashSide;
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> square(n * n);
    for (auto& p : square) p = static_cast<uint8_t>(random() % 256);
    const std::array<uint64_t, 4> flips = dctFlipHashes(square);
    EXPECT_EQ(flips[0], dctHash(square));
    const Turns turns = turnsOf(flips);
    std::vector<uint64_t> derived(turns.begin(), turns.end());
    derived.push_back(flips[0]);
    std::vector<uint64_t> decoded;
    for (int o = 0; o < 8; ++o) {
      // Bit 0 mirrors x, bit 1 mirrors y, bit 2 swaps the axes.
      std::vector<uint8_t> t(square.size());
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          int sx = (o & 1) ? n - 1 - x : x, sy = (o & 2) ? n - 1 - y : y;
          if (o & 4) std::swap(sx, sy);
          t[y * n + x] = square[sy * n + sx];
        }
      }
      decoded.push_back(dctHash(t));
    }
    std::ranges::sort(derived);
    std::ranges::sort(decoded);
    EXPECT_EQ(derived, decoded) << round;
  }
  EXPECT_EQ(transposeBits(0x8000000000000000ULL), 0x8000000000000000ULL);  // (0, 0) stays
  EXPECT_EQ(transposeBits(0x4000000000000000ULL), 0x0080000000000000ULL);  // u 1 -> v 1
}

TEST(SimilarHash, AreaAveragesKeepTheMeanOfEachArea) {
  std::vector<uint8_t> square(kHashSide * kHashSide);
  for (int y = 0; y < kHashSide; ++y) {
    for (int x = 0; x < kHashSide; ++x) square[y * kHashSide + x] = x < kHashSide / 2 ? 0 : 200;
  }
  const auto two = areaResample(square, kHashSide, 2, 1);
  EXPECT_DOUBLE_EQ(two[0], 0);
  EXPECT_DOUBLE_EQ(two[1], 200);
  // Three columns: the middle one covers both halves equally.
  const auto three = areaResample(square, kHashSide, 3, 1);
  EXPECT_NEAR(three[1], 100, 1e-9);
}

}  // namespace
}  // namespace dorvane::similar
