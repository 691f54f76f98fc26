/*
 * Turns raw digest bytes into lower-case hex text for the platform SHA-256 implementations.
 */
#include "platform/sha256.h"

namespace dorvane::platform {

std::string hexDigits(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, so byte 0x3c becomes "3c".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace dorvane::platform
