#include "base/bytesize.h"

#include <gtest/gtest.h>

#include <limits>

namespace dorvane {
namespace {

// The texts are those of the page's fmtSize for the same counts, so that a
// size in a message reads as the same size in a table.
TEST(FormatByteSize, ReadsAsThePageDoes) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1152, "1.13 KB"},  // an exact half rounds up, as toFixed does
      {10189, "9.95 KB"},
      {102348, "99.9 KB"},
      {102399, "100.0 KB"},
      {307200, "300 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.00 MB"},
      {5400000, "5.15 MB"},
      {1073741823, "1024 MB"},
      {5LL * 1073741824 + 536870912, "5.50 GB"},
      {int64_t{1} << 50, "1024 TB"},
      {std::numeric_limits<int64_t>::max(), "8388608 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatByteSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace dorvane
