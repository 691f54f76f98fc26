// The Markdown help renderer on arbitrary guides: it never crashes and always
// gives valid UTF-8 without a script element.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "help/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string html = dorvane::help::renderHelp(text);
  if (dorvane::help::toValidUtf8(html) != html) std::abort();
  if (html.find("<script") != std::string::npos) std::abort();
  (void)dorvane::help::slugify(text);
  return 0;
}
