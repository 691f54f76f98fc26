// Perceptual fingerprints of pictures: 64-bit hashes of a small grayscale
// version, equal or a few bits apart for the same photo resized, re-encoded or
// lightly edited, and about 32 bits apart for unrelated photos.
//
// Pure functions over pixels; the decoding is media::grayscale's.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace dorvane::similar {

// The side of the grayscale square both hashes are computed from.
inline constexpr int kHashSide = 32;

// The DCT hash: the 8 x 8 lowest frequencies of the 2-D DCT of the 32 x 32
// square, each bit set when its coefficient lies above their median. Bit
// 63 - (8*v + u) stands for vertical frequency v, horizontal u.
uint64_t dctHash(std::span<const uint8_t> square);

// The DCT hash of the square and of its three mirror images, from one set
// of coefficients: a mirror swaps x for 31 - x (or y), which only turns the
// sign of the odd horizontal (vertical) frequencies, and the median is taken
// again over the turned values. In order: as is, mirrored left to right,
// upside down, and both (turned by 180 degrees).
std::array<uint64_t, 4> dctFlipHashes(std::span<const uint8_t> square);

// The DCT hash of the transposed square (rows for columns): the same
// coefficients with u and v swapped, so the same median and the bits moved.
uint64_t transposeBits(uint64_t hash);

// The hashes of the other seven orientations of a picture (turned by 90, 180,
// 270 degrees, each also mirrored), made from its dctFlipHashes: the three
// mirror images and the transposes of all four.
using Turns = std::array<uint64_t, 7>;
Turns turnsOf(const std::array<uint64_t, 4>& flips);

// The smallest distance between two pictures over the orientations of either:
// symmetric, and at most hamming(a, b).
int turnedDistance(uint64_t a, const Turns& ta, uint64_t b, const Turns& tb);

// The difference hash: the square reduced to 9 x 8 by area averages, each bit
// set when a pixel is brighter than its right neighbour.
uint64_t diffHash(std::span<const uint8_t> square);

// Averages a side x side square down to w x h, each target pixel the mean of
// the source area it covers (fractional edges weighted).
std::vector<double> areaResample(std::span<const uint8_t> square, int side, int w, int h);

inline int hamming(uint64_t a, uint64_t b) { return std::popcount(a ^ b); }

}  // namespace dorvane::similar
