#include "similar/scan.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace dorvane::similar {
namespace {

void scanPlain(const uint64_t* a, size_t na, const uint64_t* b, size_t nb, int t, Hits& out) {
  for (size_t j = 0; j < nb; ++j) {
    for (size_t i = 0; i < na; ++i) {
      if (std::popcount(a[i] ^ b[j]) <= t) out.emplace_back(i, j);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void scanPopcnt(const uint64_t* a, size_t na, const uint64_t* b,
                                                    size_t nb, int t, Hits& out) {
  for (size_t j = 0; j < nb; ++j) {
    for (size_t i = 0; i < na; ++i) {
      if (__builtin_popcountll(a[i] ^ b[j]) <= t) out.emplace_back(i, j);
    }
  }
}

// mingw does not keep the stack aligned for spilled vector registers, so the
// Windows build stays with the scalar kernels.
#ifndef _WIN32
// The vector kernels note each a[i]'s hits in a slice of masks and append
// them after the slice: no call inside the loop, so its registers stay put.
constexpr size_t kSlice = 64;

void emit(const uint8_t* masks, size_t from, size_t to, size_t j, Hits& out) {
  for (size_t i = from; i < to; ++i) {
    for (unsigned mask = masks[i - from]; mask; mask &= mask - 1) {
      out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j + std::countr_zero(mask)));
    }
  }
}

// Four of b in one register against each of a in turn; bits counted per
// nibble by table lookup, summed per 64-bit lane.
__attribute__((target("avx2,popcnt"))) void scanAvx2(const uint64_t* a, size_t na, const uint64_t* b,
                                                     size_t nb, int t, Hits& out) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                         0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i limit = _mm256_set1_epi64x(t + 1);
  const __m256i zero = _mm256_setzero_si256();
  uint8_t masks[kSlice];
  size_t j = 0;
  for (; j + 4 <= nb; j += 4) {
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    for (size_t from = 0; from < na; from += kSlice) {
      const size_t to = std::min(na, from + kSlice);
      unsigned any = 0;
      for (size_t i = from; i < to; ++i) {
        const __m256i v = _mm256_xor_si256(vb, _mm256_set1_epi64x(static_cast<long long>(a[i])));
        const __m256i bytes = _mm256_add_epi8(
            _mm256_shuffle_epi8(table, _mm256_and_si256(v, low)),
            _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
        const auto mask = static_cast<uint8_t>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, _mm256_sad_epu8(bytes, zero)))));
        masks[i - from] = mask;
        any |= mask;
      }
      if (any) emit(masks, from, to, j, out);
    }
  }
  // The last few of b, one at a time.
  for (; j < nb; ++j) {
    for (size_t i = 0; i < na; ++i) {
      if (__builtin_popcountll(a[i] ^ b[j]) <= t) out.emplace_back(i, j);
    }
  }
}

// Eight of b in one register against each of a in turn.
__attribute__((target("avx512f,avx512vpopcntdq"))) void scanAvx512(const uint64_t* a, size_t na,
                                                                   const uint64_t* b, size_t nb,
                                                                   int t, Hits& out) {
  const __m512i vt = _mm512_set1_epi64(t);
  uint8_t masks[kSlice];
  for (size_t j = 0; j < nb; j += 8) {
    const auto take = static_cast<__mmask8>(nb - j >= 8 ? 0xff : (1u << (nb - j)) - 1);
    const __m512i vb = _mm512_maskz_loadu_epi64(take, b + j);
    for (size_t from = 0; from < na; from += kSlice) {
      const size_t to = std::min(na, from + kSlice);
      unsigned any = 0;
      for (size_t i = from; i < to; ++i) {
        const __m512i v = _mm512_xor_si512(vb, _mm512_set1_epi64(static_cast<long long>(a[i])));
        const auto mask = static_cast<uint8_t>(_mm512_mask_cmple_epu64_mask(take, _mm512_popcnt_epi64(v), vt));
        masks[i - from] = mask;
        any |= mask;
      }
      if (any) emit(masks, from, to, j, out);
    }
  }
}
#endif  // _WIN32
#endif  // x86-64

}  // namespace

std::vector<ScanKernel> scanKernels() {
  std::vector<ScanKernel> kernels;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
#ifndef _WIN32
  if (__builtin_cpu_supports("avx512vpopcntdq")) kernels.push_back({"avx512", scanAvx512});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", scanAvx2});
#endif
  if (__builtin_cpu_supports("popcnt")) kernels.push_back({"popcnt", scanPopcnt});
#endif
  kernels.push_back({"plain", scanPlain});
  return kernels;
}

}  // namespace dorvane::similar
