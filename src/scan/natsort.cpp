#include "scan/natsort.h"

#include <cstddef>

#include "base/unicode.h"

namespace dorvane {
namespace {

int sign(auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); }

// A run of decimal digits in a text: its bytes without the leading zeros and
// the number of digits that remain.
struct DigitRun {
  std::string_view significant;
  std::size_t digits = 0;
  std::size_t end = 0;  // byte position after the run
};

DigitRun digitRun(std::string_view s, std::size_t start) {
  DigitRun run;
  std::size_t i = start;
  std::size_t sigStart = std::string_view::npos;
  while (i < s.size()) {
    std::size_t next = i;
    const int value = unicode::digitValue(unicode::decodeNext(s, next));
    if (value < 0) break;
    if (sigStart == std::string_view::npos && value != 0) sigStart = i;
    if (sigStart != std::string_view::npos) ++run.digits;
    i = next;
  }
  run.end = i;
  if (sigStart != std::string_view::npos) run.significant = s.substr(sigStart, i - sigStart);
  return run;
}

// Two runs of equal digit count, digit by digit by value; digits of different
// scripts with equal values then fall back to their bytes so that the answer
// stays 0 only for the same digits.
int compareEqualLengthRuns(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const int x = unicode::digitValue(unicode::decodeNext(a, i));
    const int y = unicode::digitValue(unicode::decodeNext(b, j));
    if (x != y) return sign(x, y);
  }
  return sign(a.compare(b), 0);
}

}  // namespace

int charClass(char32_t ch) {
  if (unicode::isLetter(ch)) return 2;
  if (unicode::isDecimalDigit(ch)) return 1;
  return 0;
}

int naturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t nextI = i;
    std::size_t nextJ = j;
    const char32_t x = unicode::decodeNext(a, nextI);
    const char32_t y = unicode::decodeNext(b, nextJ);
    if (unicode::isDecimalDigit(x) && unicode::isDecimalDigit(y)) {
      const DigitRun ra = digitRun(a, i);
      const DigitRun rb = digitRun(b, j);
      // Compared as texts, so numbers of any length compare correctly.
      if (ra.digits != rb.digits) return sign(ra.digits, rb.digits);
      if (const int c = compareEqualLengthRuns(ra.significant, rb.significant); c != 0) return c;
      i = ra.end;
      j = rb.end;
      continue;
    }
    const int cx = charClass(x);
    const int cy = charClass(y);
    if (cx != cy) return sign(cx, cy);
    const char32_t lx = unicode::simpleLower(x);
    const char32_t ly = unicode::simpleLower(y);
    if (lx != ly) return sign(lx, ly);
    i = nextI;
    j = nextJ;
  }
  // At least one text is used up; the one with characters left sorts last.
  return sign(i < a.size(), j < b.size());
}

int explorerCompare(std::string_view a, std::string_view b) { return naturalCompare(a, b); }

}  // namespace dorvane
