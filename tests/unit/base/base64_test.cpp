#include "base/base64.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(Base64, KnownVectors) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      // RFC 4648, section 10: every padding length.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // High bytes reach the last two letters of the standard alphabet.
      {"\xfb\xff", "+/8="},
      {"\xff\xfe\xfd", "//79"},
      {std::string("\0", 1), "AA=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\x89PNG\r\n\x1a\n", "iVBORw0KGgo="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Encode(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace dorvane
