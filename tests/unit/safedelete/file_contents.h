// File contents for the delete tests: distinct per seed, three hash chunks
// long, so that a change after the first chunk leaves the partial hash as it
// was and only the full hash can tell.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace dorvane::testing {

constexpr int64_t kChunk = 4096;

inline std::string content(char seed, size_t size = 3 * kChunk) {
  std::string s(size, seed);
  for (size_t i = 0; i < size; i += 97) s[i] = static_cast<char>(seed + i / 97);
  return s;
}

inline std::string lastByteChanged(std::string s) {
  s.back() ^= 1;
  return s;
}

inline void rewrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace dorvane::testing
