// The inner loop of the pair search: one hash against a run of hashes. Nearly
// all candidates miss, so the kernels test several hashes at once and look
// at single ones only on a hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorvane::similar {

// Writes the positions k < n with popcount(x ^ p[k]) <= t to out (room for n)
// and returns their count; positions ascend.
using ScanFn = size_t (*)(uint64_t x, const uint64_t* p, size_t n, int t, uint32_t* out);

struct ScanKernel {
  const char* name;
  ScanFn scan;
};

// The kernels this processor runs, fastest first; the last is plain C++.
std::vector<ScanKernel> scanKernels();

}  // namespace dorvane::similar
