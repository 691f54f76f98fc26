// The creation time of a file in whole seconds since 1970-01-01 UTC. The
// desktop integration owns getCreationTime; until its header is part of this
// tree, the same rule is defined here so the scan builds on its own.
#pragma once

#if __has_include("platform/desktop.h")
#include "platform/desktop.h"
#else
#include <cstdint>

#include "platform/fs.h"

namespace dorvane {

// Whole seconds from the birth time, rounding down; 0 when the file system
// records none.
inline int64_t getCreationTime(const FileInfo& info) {
  if (!info.birthTimeNs) return 0;
  const int64_t ns = *info.birthTimeNs;
  return ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
}

}  // namespace dorvane
#endif
