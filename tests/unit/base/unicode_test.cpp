/*
 * Tests the UTF-8 decoder, the per-character properties and the case helpers. Together they map
 * each byte that is not part of valid UTF-8 to a code point in the DC80–DCFF range, and carry it
 * through unchanged. `decodeAll` drives `decodeNext` over a whole string. The property table shows
 * that such placeholders are neither letters, digits nor space, and that they lower-case to
 * themselves.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <vector>

namespace dorvane::unicode {
namespace {

std::vector<char32_t> decodeAll(std::string_view s) {
  std::vector<char32_t> out;
  // `decodeNext` advances `i` itself; the loop ends only if each call moves it forward by at least
  // one byte.
  for (size_t i = 0; i < s.size();) out.push_back(decodeNext(s, i));
  return out;
}

TEST(DecodeNext, ValidAndInvalidUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> chars;
  } cases[] = {
      {"ASCII", "a/1", {'a', '/', '1'}},
      {"two to four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0xE9, 0x20AC, 0x1F600}},
      {"lone continuation byte", "a\x80z", {'a', 0xDC80, 'z'}},
      {"overlong slash", "\xc0\xaf", {0xDCC0, 0xDCAF}},
      {"encoded surrogate", "\xed\xa0\x80", {0xDCED, 0xDCA0, 0xDC80}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
      {"cut off at the end", "x\xe2\x82", {'x', 0xDCE2, 0xDC82}},
      {"latin-1 name", "Caf\xe9", {'C', 'a', 'f', 0xDCE9}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.chars) << c.name;
}

TEST(Properties, LettersDigitsCaseAndSpace) {
  struct Case {
    char32_t c;
    bool letter;
    // -1 means the character is not a decimal digit (Nd).
    int digit;
    char32_t lower;
    bool space;
  } cases[] = {
      {'A', true, -1, 'a', false},
      {'z', true, -1, 'z', false},
      {'7', false, 7, '7', false},
      {U'\u00C4', true, -1, U'\u00E4', false},          // Ä
      {U'\u0130', true, -1, 'i', false},                // İ: the simple mapping, one character
      {U'\u03A9', true, -1, U'\u03C9', false},          // Ω
      {U'\u0416', true, -1, U'\u0436', false},          // Ж
      {U'\u4E2D', true, -1, U'\u4E2D', false},          // 中 (Lo)
      {U'\u1E9E', true, -1, U'\u00DF', false},          // ẞ
      {U'\u0663', false, 3, U'\u0663', false},          // Arabic-Indic three
      {U'\uFF19', false, 9, U'\uFF19', false},          // full-width nine
      {U'\U0001D7D8', false, 0, U'\U0001D7D8', false},  // mathematical double-struck zero
      {U'\u00B2', false, -1, U'\u00B2', false},         // superscript two is No, not Nd
      {U'\u216B', false, -1, U'\u217B', false},         // Roman numeral twelve is Nl
      {'_', false, -1, '_', false},
      {' ', false, -1, ' ', true},
      {U'\u00A0', false, -1, U'\u00A0', true},
      {U'\u2003', false, -1, U'\u2003', true},
      {U'\u200B', false, -1, U'\u200B', false},  // zero width space is Cf
      {0xDCFF, false, -1, 0xDCFF, false},        // an invalid byte
  };
  // Each property is checked separately, and the failing character is printed in hex.
  for (const auto& c : cases) {
    EXPECT_EQ(isLetter(c.c), c.letter) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(digitValue(c.c), c.digit) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(simpleLower(c.c), c.lower) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(isWhiteSpace(c.c), c.space) << std::hex << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace dorvane::unicode

namespace dorvane {
namespace {

// `toLowerUtf8` lowers valid characters and copies invalid or truncated bytes through unchanged.
// `equalFoldUtf8` compares without regard to letter case.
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
