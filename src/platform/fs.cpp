#include <memory>

#include "platform/fs.h"

namespace dorvane {

Result<int64_t> OutputFile::copyFrom(InputFile& from) {
  constexpr size_t kBufferSize = 1 << 20;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  int64_t total = 0;
  for (;;) {
    auto n = from.read(buffer.get(), kBufferSize);
    if (!n) return Err("read: " + n.error());
    if (*n == 0) return total;
    if (auto st = write(buffer.get(), *n); !st) return Err("write: " + st.error());
    total += static_cast<int64_t>(*n);
  }
}

}  // namespace dorvane
