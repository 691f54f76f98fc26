// Candidate pairs and groups of fingerprints, on hashes made up for each case.
#include <gtest/gtest.h>

#include <random>

#include "similar/groups.h"
#include "similar/hash.h"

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
