// The configuration loader on arbitrary file contents: it never crashes, and a
// configuration it accepts is written back as YAML that loads to the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = dorvane::ParseConfig(text);
  if (!config) return 0;
  const std::string yaml = dorvane::ConfigToYaml(*config);
  auto again = dorvane::ParseConfig(yaml);
  if (!again || dorvane::ConfigToYaml(*again) != yaml) std::abort();
  return 0;
}
