// Perceptual fingerprints of pictures: 64-bit hashes of a small grayscale
// version, equal or a few bits apart for the same photo resized, re-encoded or
// lightly edited, and about 32 bits apart for unrelated photos.
//
// Pure functions over pixels; the decoding is media::grayscale's.
#pragma once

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

// The difference hash: the square reduced to 9 x 8 by area averages, each bit
// set when a pixel is brighter than its right neighbour.
uint64_t diffHash(std::span<const uint8_t> square);

// Averages a side x side square down to w x h, each target pixel the mean of
// the source area it covers (fractional edges weighted).
std::vector<double> areaResample(std::span<const uint8_t> square, int side, int w, int h);

inline int hamming(uint64_t a, uint64_t b) { return std::popcount(a ^ b); }

}  // namespace dorvane::similar
