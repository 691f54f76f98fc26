// SHA-256 from the system's library: OpenSSL on Linux, CNG (BCrypt) on
// Windows. One object hashes one stream; not shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"

namespace dorvane::platform {

class Sha256 {
 public:
  // An error when the system's provider cannot be opened.
  static Result<std::unique_ptr<Sha256>> create();
  virtual ~Sha256() = default;
  virtual Status update(const void* data, size_t size) = 0;
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  virtual Result<std::string> finishHex() = 0;
};

// Lower-case hex of bytes.
std::string hexDigits(const unsigned char* bytes, size_t size);

}  // namespace dorvane::platform
