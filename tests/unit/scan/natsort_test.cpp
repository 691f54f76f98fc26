#include "scan/natsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dorvane {
namespace {

TEST(NaturalCompare, Table) {
  const std::string digits29(29, '9');
  struct Case {
    std::string a;
    std::string b;
    int want;
  } cases[] = {
      {"Disc 10", "disc 9", 1},
      {"IMG_0010", "img_10", 0},
      {"a", "ab", -1},
      {"1a", "a1", -1},
      {"file2", "file10", -1},
      {"a", "A", 0},
      {"x07", "x7", 0},
      {"a_b", "ab", -1},
      {"", "", 0},
      {"", "a", -1},
      {"clip 2.mp4", "clip 2.mp4", 0},
      // 30 digits against 29 and against 30 that differ in the last digit.
      {"1" + std::string(29, '0'), digits29, 1},
      {"123456789012345678901234567891", "123456789012345678901234567890", 1},
      {"v" + std::string(40, '0') + "1", "v1", 0},
      {"0", "000", 0},
      {"a0", "a", 1},
      {"2024-01-05", "2024-1-5", 0},
      {"track9b", "track9a", 1},
      {"9 lives", "10 lives", -1},
      // Other characters before digits before letters.
      {" b", "1b", -1},
      {"-1", "1", -1},
      {"z9", "zz", -1},
      // Letters beyond ASCII: case ignored through the simple mapping, then
      // ordered by the lower-case code point.
      {"\xc3\x84pfel", "\xc3\xa4pfel", 0},  // Äpfel, äpfel
      {"\xce\xa9mega", "\xcf\x89MEGA", 0},  // Ωmega, ωMEGA
      {"\xc3\xa4", "z", 1},                 // ä after z
      {"\xe4\xb8\xad", "a", 1},             // a CJK letter is a letter
      // Digits of other scripts are numbers too.
      {"part \xd9\xa3", "part 10", -1},  // Arabic-Indic 3 before 10
      {"part \xd9\xa3", "part 2", 1},
      {"x\xd9\xa3", "x3", 1},  // same value, different digits: not equal
      {"\xc2\xb2", "2", -1},   // superscript two is no digit
      // Names that are not UTF-8 still get a fixed answer.
      {"a\xff", "a\xfe", 1},
      {"a\xff", "a\xff", 0},
      {"\xff", "a", -1},
      {"a\xe2\x82", "a\xe2\x82\xac", 1},  // cut off sequence against the euro sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(naturalCompare(c.a, c.b), c.want) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(naturalCompare(c.b, c.a), -c.want) << "'" << c.b << "' vs '" << c.a << "'";
    EXPECT_EQ(explorerCompare(c.a, c.b), c.want) << "'" << c.a << "' vs '" << c.b << "'";
  }
}

TEST(CharClass, LettersThenDigitsThenTheRest) {
  struct Case {
    char32_t ch;
    int want;
  } cases[] = {
      {'a', 2}, {'Z', 2}, {U'\u00E9', 2}, {U'\u4E2D', 2}, {U'\u02B0', 2},  // ʰ is Lm
      {'0', 1}, {'9', 1}, {U'\u0663', 1}, {U'\uFF15', 1}, {'_', 0},
      {' ', 0}, {'.', 0}, {U'\u00B2', 0}, {U'\u216B', 0}, {U'\u0301', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charClass(c.ch), c.want) << std::hex << static_cast<uint32_t>(c.ch);
  }
}

TEST(NaturalCompare, SortsAFolderListWithAByteTieBreak) {
  std::vector<std::string> names = {"Disc 10", "disc 9", "x7",     "Disc 1", "x07",
                                    "_old",    "2019",   "2019-2", "10 b",   "Disc 09b"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = naturalCompare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"_old", "10 b", "2019", "2019-2", "Disc 1", "disc 9",
                                             "Disc 09b", "Disc 10", "x07", "x7"}));
}

}  // namespace
}  // namespace dorvane
