/*
 * Computes 64-bit perceptual hashes of a 32 x 32 grayscale square. The DCT path takes the low 8 x
 * 8 block of a separable cosine transform and sets each bit by comparing its coefficient with the
 * median of the 63 non-constant ones. Mirror hashes reuse one coefficient set by negating signs,
 * transposes only move bits, and turnsOf combines both so turnedDistance can take the least
 * Hamming distance over orientations. diffHash instead compares neighbours in an area-averaged 9 x
 * 8 grid.
 */
#include "similar/hash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dorvane::similar {
namespace {

// cos((2x + 1) u pi / 64) for the 8 lowest frequencies u over 32 samples.
const std::array<std::array<double, kHashSide>, 8>& cosines() {
  // Built once, on the first call, as a function-local static; every DCT hash then shares it.
  static const auto table = [] {
    std::array<std::array<double, kHashSide>, 8> t{};
    for (int u = 0; u < 8; ++u) {
      for (int x = 0; x < kHashSide; ++x) {
        // For u = 0 every entry is 1, so frequency 0 is a plain sum of the samples.
        t[u][x] = std::cos((2.0 * x + 1.0) * u * std::numbers::pi / (2.0 * kHashSide));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::vector<double> areaResample(std::span<const uint8_t> square, int side, int w, int h) {
  std::vector<double> out(static_cast<size_t>(w) * h, 0.0);
  // A non-positive side or a too-short square yields all zeros of size w x h.
  if (side <= 0 || square.size() < static_cast<size_t>(side) * side) return out;
  // Example: side 32, w 9 gives sx ≈ 3.556, so target column 1 spans 3.556 to 7.111: pixel 3
  // weighs 0.444, pixels 4 to 6 weigh 1, and pixel 7 weighs 0.111.
  const double sx = static_cast<double>(side) / w;
  const double sy = static_cast<double>(side) / h;
  for (int ty = 0; ty < h; ++ty) {
    const double y0 = ty * sy, y1 = y0 + sy;
    for (int tx = 0; tx < w; ++tx) {
      const double x0 = tx * sx, x1 = x0 + sx;
      double sum = 0, weight = 0;
      for (int y = static_cast<int>(y0); y < side && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < side && x < x1; ++x) {
          const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          sum += wx * wy * square[static_cast<size_t>(y) * side + x];
          weight += wx * wy;
        }
      }
      out[static_cast<size_t>(ty) * w + tx] = weight > 0 ? sum / weight : 0;
    }
  }
  return out;
}

namespace {

// The 8 x 8 lowest frequencies of the 2-D DCT, index 8 * v + u.
std::array<double, 64> dctCoefficients(std::span<const uint8_t> square) {
  const auto& c = cosines();
  // Rows first: 32 rows x 8 horizontal frequencies, then the columns of those.
  std::array<std::array<double, 8>, kHashSide> rows{};
  // Each row's 8 sums are reused by all 8 vertical frequencies, rather than summing over all 1024
  // pixels per coefficient.
  for (int y = 0; y < kHashSide; ++y) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < kHashSide; ++x) s += c[u][x] * square[static_cast<size_t>(y) * kHashSide + x];
      rows[y][u] = s;
    }
  }
  std::array<double, 64> coeff{};
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < kHashSide; ++y) s += c[v][y] * rows[y][u];
      // coeff[0] is the unscaled sum of all pixels, because both of its cosines are 1.
      coeff[v * 8 + u] = s;
    }
  }
  return coeff;
}

uint64_t hashOf(const std::array<double, 64>& coeff) {
  // The median of the 63 frequencies beside the mean brightness (which would
  // decide nothing but its own bit).
  std::array<double, 63> ac{};
  std::copy(coeff.begin() + 1, coeff.end(), ac.begin());
  // Position 31 of 63 is the exact middle; nth_element only partitions around it.
  std::nth_element(ac.begin(), ac.begin() + 31, ac.end());
  const double median = ac[31];
  uint64_t hash = 0;
  for (int i = 0; i < 64; ++i) {
    // Shifting before setting puts coeff[0] in bit 63 and coeff[63] in bit 0.
    hash <<= 1;
    if (coeff[i] > median) hash |= 1;
  }
  return hash;
}

}  // namespace

uint64_t dctHash(std::span<const uint8_t> square) {
  if (square.size() < static_cast<size_t>(kHashSide) * kHashSide) return 0;
  return hashOf(dctCoefficients(square));
}

std::array<uint64_t, 4> dctFlipHashes(std::span<const uint8_t> square) {
  if (square.size() < static_cast<size_t>(kHashSide) * kHashSide) return {};
  const std::array<double, 64> coeff = dctCoefficients(square);
  std::array<uint64_t, 4> out{};
  for (int flip = 0; flip < 4; ++flip) {
    std::array<double, 64> turned = coeff;
    for (int v = 0; v < 8; ++v) {
      for (int u = 0; u < 8; ++u) {
        // With flip 3, u = 1 and v = 1 is negated twice and stays unchanged, while u = 1 and v = 0
        // is negated once.
        const bool odd = ((flip & 1) && (u & 1)) != ((flip & 2) && (v & 1));
        if (odd) turned[v * 8 + u] = -turned[v * 8 + u];
      }
    }
    // The median is taken again, because negation changes the set of values.
    out[flip] = hashOf(turned);
  }
  return out;
}

uint64_t transposeBits(uint64_t hash) {
  uint64_t out = 0;
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      // Example: bit 62 (v 0, u 1) moves to bit 55 (v 1, u 0).
      if (hash >> (63 - (8 * v + u)) & 1) out |= uint64_t{1} << (63 - (8 * u + v));
    }
  }
  return out;
}

Turns turnsOf(const std::array<uint64_t, 4>& flips) {
  return {flips[1],
          flips[2],
          flips[3],
          transposeBits(flips[0]),
          transposeBits(flips[1]),
          transposeBits(flips[2]),
          transposeBits(flips[3])};
}

int turnedDistance(uint64_t a, const Turns& ta, uint64_t b, const Turns& tb) {
  int best = hamming(a, b);
  // Each side's seven orientations are compared only with the other side's plain hash.
  for (int k = 0; k < 7; ++k) best = std::min({best, hamming(ta[k], b), hamming(a, tb[k])});
  return best;
}

uint64_t diffHash(std::span<const uint8_t> square) {
  // A square that is too small resamples to zeros, so no comparison holds and the hash is 0.
  const std::vector<double> small = areaResample(square, kHashSide, 9, 8);
  uint64_t hash = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      hash <<= 1;
      // Rows have a stride of 9, so x + 1 is at most 8 and stays inside the row.
      if (small[static_cast<size_t>(y) * 9 + x] > small[static_cast<size_t>(y) * 9 + x + 1]) hash |= 1;
    }
  }
  return hash;
}

}  // namespace dorvane::similar
