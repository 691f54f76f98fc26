#include "similar/scan.h"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace dorvane::similar {
namespace {

size_t scanPlain(uint64_t x, const uint64_t* p, size_t n, int t, uint32_t* out) {
  size_t hits = 0;
  for (size_t k = 0; k < n; ++k) {
    if (std::popcount(x ^ p[k]) <= t) out[hits++] = static_cast<uint32_t>(k);
  }
  return hits;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) size_t scanPopcnt(uint64_t x, const uint64_t* p, size_t n,
                                                      int t, uint32_t* out) {
  size_t hits = 0;
  for (size_t k = 0; k < n; ++k) {
    if (__builtin_popcountll(x ^ p[k]) <= t) out[hits++] = static_cast<uint32_t>(k);
  }
  return hits;
}

// mingw does not keep the stack aligned for spilled vector registers, so the
// Windows build stays with the scalar kernels.
#ifndef _WIN32
__attribute__((target("avx2,popcnt"))) size_t scanAvx2(uint64_t x, const uint64_t* p, size_t n,
                                                       int t, uint32_t* out) {
  // Bits counted per nibble by table lookup, summed per 64-bit lane.
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                         0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i vx = _mm256_set1_epi64x(static_cast<long long>(x));
  const __m256i limit = _mm256_set1_epi64x(t + 1);
  const __m256i zero = _mm256_setzero_si256();
  size_t hits = 0, k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256i v = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)), vx);
    const __m256i bytes = _mm256_add_epi8(
        _mm256_shuffle_epi8(table, _mm256_and_si256(v, low)),
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
    const __m256i counts = _mm256_sad_epu8(bytes, zero);
    auto mask = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, counts))));
    while (mask) {
      out[hits++] = static_cast<uint32_t>(k + std::countr_zero(mask));
      mask &= mask - 1;
    }
  }
  for (; k < n; ++k) {
    if (__builtin_popcountll(x ^ p[k]) <= t) out[hits++] = static_cast<uint32_t>(k);
  }
  return hits;
}

__attribute__((target("avx512f,avx512vpopcntdq"))) size_t scanAvx512(uint64_t x, const uint64_t* p,
                                                                     size_t n, int t,
                                                                     uint32_t* out) {
  const __m512i vx = _mm512_set1_epi64(static_cast<long long>(x));
  const __m512i vt = _mm512_set1_epi64(t);
  size_t hits = 0, k = 0;
  for (; k < n; k += 8) {
    const auto take = static_cast<__mmask8>(n - k >= 8 ? 0xff : (1u << (n - k)) - 1);
    const __m512i v = _mm512_xor_si512(_mm512_maskz_loadu_epi64(take, p + k), vx);
    auto mask = static_cast<unsigned>(_mm512_mask_cmple_epu64_mask(take, _mm512_popcnt_epi64(v), vt));
    while (mask) {
      out[hits++] = static_cast<uint32_t>(k + std::countr_zero(mask));
      mask &= mask - 1;
    }
  }
  return hits;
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
