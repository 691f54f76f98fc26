#include "base/unicode.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(Unicode, LowerCaseKeepsInvalidBytes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"$RECYCLE.BIN", "$recycle.bin"},
      {"\xC3\x84RGER \xD0\x90", "\xC3\xA4rger \xD0\xB0"},  // Ä, Cyrillic A
      {"Bad\xFF\xC3(X", "bad\xFF\xC3(x"},                  // not UTF-8: bytes pass through
      {"\xE2\x82", "\xE2\x82"},                            // truncated sequence
  };
  for (const auto& tc : cases) EXPECT_EQ(toLowerUtf8(tc.in), tc.out) << tc.in;
  EXPECT_TRUE(equalFoldUtf8("System Volume Information", "system volume information"));
}

}  // namespace
}  // namespace dorvane
