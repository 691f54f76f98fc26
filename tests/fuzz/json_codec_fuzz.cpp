// The bridge's JSON codec on arbitrary request bodies: decoding never throws
// or crashes, and what it accepts survives encoding and decoding again
// unchanged (raw bytes of file names included).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/json_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = dorvane::decodeJson(text);
  if (!value) return 0;
  const std::string encoded = dorvane::encodeJson(*value);
  auto again = dorvane::decodeJson(encoded);
  if (!again || *again != *value) std::abort();
  if (dorvane::encodeJson(*again) != encoded) std::abort();
  return 0;
}
