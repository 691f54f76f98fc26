// The inner loop of the pair search: a run of hashes against another. Nearly
// all candidates miss, so the kernels test several hashes at once and look
// at single ones only on a hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dorvane::similar {

// Appends to out every (i, j), i < na, j < nb, with popcount(a[i] ^ b[j]) <= t
// (in no set order).
using Hits = std::vector<std::pair<uint32_t, uint32_t>>;
using ScanFn = void (*)(const uint64_t* a, size_t na, const uint64_t* b, size_t nb, int t, Hits& out);

struct ScanKernel {
  const char* name;
  ScanFn scan;
};

// The kernels this processor runs, fastest first; the last is plain C++.
std::vector<ScanKernel> scanKernels();

}  // namespace dorvane::similar
