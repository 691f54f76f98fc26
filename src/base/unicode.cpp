/*
 * Decodes UTF-8 one character at a time, answers character-class questions from sorted range
 * tables, and builds lower-casing on top of both. decodeNext turns each byte that does not start a
 * valid sequence into a code in 0xDC80..0xDCFF and steps one byte. toLowerUtf8 recognizes that
 * code and copies the byte unchanged, so folding never fails and invalid bytes stay where they
 * were. ASCII is answered inline everywhere; other characters are found by binary search, with
 * findRange for the range tables and lower_bound for the one-to-one lower-case map.
 */
#include "base/unicode.h"

#include <algorithm>
#include <span>

namespace dorvane::unicode {
namespace {

// Added to the leading byte of an invalid sequence; that byte is 0x80 or above, so the result
// falls in 0xDC80..0xDCFF, a surrogate range that a valid decode never returns.
constexpr char32_t kInvalidByteBase = 0xDC00;

// The range of ranges that contains c, or nullptr.
const CodeRange* findRange(std::span<const CodeRange> ranges, char32_t c) {
  // The ranges must be sorted by first: upper_bound finds the first range starting after c, so the
  // range just before it is the only one that can hold c.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return c <= it->second ? &*it : nullptr;
}

}  // namespace

// Reads the character at i and moves i past it; i must be below s.size(), since byte(i) reads
// without a check.
char32_t decodeNext(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 only start overlong forms and F5..FF lead beyond U+10FFFF, so these leave len at 0
  // and count as invalid, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  bool ok = len != 0 && i + len <= s.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    const unsigned char b = byte(i + k);
    ok = (b & 0xC0) == 0x80;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9; E0 80 80 gives 0, below min 0x800, so that
  // overlong form is rejected, and so are encoded surrogates.
  ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  if (!ok) {
    ++i;
    return kInvalidByteBase + b0;
  }
  i += len;
  return cp;
}

bool isLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return findRange({tables::kLetters, tables::kLetterCount}, c) != nullptr;
}

bool isDecimalDigit(char32_t c) { return digitValue(c) >= 0; }

int digitValue(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
  const CodeRange* r = findRange({tables::kDigits, tables::kDigitCount}, c);
  // Every run of decimal digits starts at a zero and holds whole sets of ten.
  return r ? static_cast<int>((c - r->first) % 10) : -1;
}

char32_t simpleLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  const std::span<const CodeRange> map{tables::kLower, tables::kLowerCount};
  auto it = std::lower_bound(map.begin(), map.end(), c,
                             [](const CodeRange& r, char32_t v) { return r.first < v; });
  return it != map.end() && it->first == c ? it->second : c;
}

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace dorvane::unicode

namespace dorvane {
namespace {

void appendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string toLowerUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {  // the common case, without decoding
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t c = unicode::decodeNext(text, i);
    // Only a one-byte step whose code lies in that range marks an invalid byte.
    if (i - start == 1 && c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(text[start]);  // an invalid byte stays itself
    } else {
      appendUtf8(unicode::simpleLower(c), out);
    }
  }
  return out;
}

bool equalFoldUtf8(std::string_view a, std::string_view b) {
  return toLowerUtf8(a) == toLowerUtf8(b);
}

}  // namespace dorvane
