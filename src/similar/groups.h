// Groups of similar fingerprints: the pairs within a Hamming threshold, found
// without comparing every fingerprint with every other, then grouped around
// their best image so that no chain of small steps joins unrelated pictures.
//
// Pure functions; the stop token is looked at between items.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "similar/hash.h"

namespace dorvane::similar {

struct Pair {
  uint32_t a = 0, b = 0;  // positions, a < b
  int distance = 0;
};

// Every pair of hashes at most threshold (0..64) bits apart, each once, in
// ascending (a, b). Multi-index hashing: the hash is cut into four 16-bit
// bands, and two hashes within threshold bits agree within a few bits on at
// least one band (the band radii sum to threshold - 3), so only a band's
// neighbouring values are looked at. Runs on two threads (the calling one and
// one more).
std::vector<Pair> pairsWithin(std::span<const uint64_t> hashes, int threshold,
                              std::stop_token stop = {});

// The same with the orientations of each picture: every pair whose
// turnedDistance (hashes[i] with turns[i]) is at most threshold, with that
// distance. Beside pairsWithin, the seven turned hashes of every picture are
// looked up among the plain hashes of all, band by band as above.
std::vector<Pair> pairsWithinTurned(std::span<const uint64_t> hashes, std::span<const Turns> turns,
                                    int threshold, std::stop_token stop = {});

// Groups of positions, from pairs holding every pair within the threshold (as
// pairsWithin gives them): every member within threshold bits of the group's
// first member, its best image (the highest rank, ties to the lower
// position); members follow in ascending distance, then position. A member
// belongs to one group; a picture without a partner is in none. The groups
// come in the order of their best images' positions. With turns (one per
// hash), distances are turnedDistance, as pairsWithinTurned gives them.
std::vector<std::vector<uint32_t>> groupAroundBest(std::span<const uint64_t> hashes,
                                                   std::span<const int64_t> rank,
                                                   std::span<const Pair> pairs, int threshold,
                                                   std::span<const Turns> turns = {});

}  // namespace dorvane::similar
