// The path functions in both styles on arbitrary text. The first byte picks
// where the input is split into two paths. Checked: no crash, clean() is
// idempotent, a path is within itself and names the same file as its clean form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/paths.h"

using namespace dorvane::paths;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = std::min<size_t>(data[0], all.size());
  const std::string_view a = all.substr(0, cut), b = all.substr(cut);
  for (const Style style : {Style::Posix, Style::Windows}) {
    const std::string ca = clean(a, style);
    if (clean(ca, style) != ca) std::abort();
    if (!within(a, a, style)) std::abort();
    if (!a.empty() && !sameFilePath(a, ca, style)) std::abort();
    (void)sameFilePath(a, b, style);
    (void)within(a, b, style);
    (void)join(a, b, style);
    (void)withTrailingSeparator(a, style);
    (void)extension(a, style);
    (void)siblingWithExtension(a, b, style);
  }
  return 0;
}
