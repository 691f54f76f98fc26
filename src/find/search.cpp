#include "find/search.h"

#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "base/bytesize.h"
#include "base/unicode.h"

namespace dorvane {
namespace {

// Where RE2 sees the invalid byte b: U+10FF00 + b, in the last private-use
// plane, which real names do not use.
constexpr char32_t kEngineByteBase = 0x10FF00;

// Each word gets an equal share of this, within the bounds below, so that
// memory stays bounded however many words a query has.
constexpr int64_t kWordsMemBudget = 32 << 20;
constexpr int64_t kWordMemMin = 256 << 10;
constexpr int64_t kWordMemMax = 8 << 20;
constexpr int64_t kRegexMem = 8 << 20;

bool isAsciiWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ull) == 0;
}

// The length of the well-formed UTF-8 sequence that starts at p (whose first
// byte is not ASCII), or 0: no overlong forms, surrogates or values beyond
// U+10FFFF.
size_t sequenceLength(const unsigned char* p, size_t left) {
  const auto cont = [&](size_t k) { return (p[k] & 0xC0) == 0x80; };
  const unsigned b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] > 0x9F)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

struct Scan {
  size_t firstInvalid;  // s.size() when s is valid UTF-8
  bool ascii;
};

Scan scanUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  bool ascii = true;
  size_t i = 0;
  while (i < s.size()) {
    while (i + 8 <= s.size() && isAsciiWord(s.data() + i)) i += 8;
    if (i >= s.size()) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    const size_t n = sequenceLength(p + i, s.size() - i);
    if (n == 0) return {i, false};
    i += n;
  }
  return {s.size(), ascii};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr std::array<unsigned char, 256> kAsciiLower = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

// Whether text holds lower (lower-case ASCII) ignoring ASCII letter case.
bool containsAsciiNoCase(std::string_view text, std::string_view lower) {
  if (lower.size() > text.size()) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* w = reinterpret_cast<const unsigned char*>(lower.data());
  const size_t last = text.size() - lower.size();
  for (size_t i = 0; i <= last; ++i) {
    if (kAsciiLower[t[i]] != w[0]) continue;
    size_t j = 1;
    while (j < lower.size() && kAsciiLower[t[i + j]] == w[j]) ++j;
    if (j == lower.size()) return true;
  }
  return false;
}

// What RE2's \b counts as a word character.
bool isAsciiWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool termMatches(const SearchTerm& term, const EngineText& text) {
  if (!term.asciiLower.empty() && (text.ascii || !term.foldsBeyondAscii)) {
    return containsAsciiNoCase(text.text, term.asciiLower);
  }
  return RE2::PartialMatch(text.text, *term.pattern);
}

// The query's words: maximal runs of characters that are not white space.
std::vector<std::string_view> splitWords(std::string_view query) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < query.size();) {
    const size_t at = i;
    const bool space = unicode::isWhiteSpace(unicode::decodeNext(query, i));
    if (space && start != std::string_view::npos) {
      words.push_back(query.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(query.substr(start));
  return words;
}

// "(?i)" and the word with `*` as ".*", `?` as "." and all else literal.
std::string wordPattern(std::string_view word) {
  std::string scratch;
  const std::string_view text = engineText(word, scratch).text;
  std::string pattern = "(?i)";
  std::string literal;
  const auto flush = [&] {
    pattern += RE2::QuoteMeta(literal);
    literal.clear();
  };
  // Valid UTF-8 never holds an ASCII byte inside a longer sequence, so the
  // wildcards can be found byte by byte.
  for (const char c : text) {
    if (c == '*' || c == '?') {
      flush();
      pattern += c == '*' ? ".*" : ".";
    } else {
      literal += c;
    }
  }
  flush();
  return pattern;
}

RE2::Options engineOptions(int64_t maxMem) {
  RE2::Options options;  // UTF-8, "." does not match a line break
  options.set_log_errors(false);
  options.set_max_mem(maxMem);
  return options;
}

}  // namespace

EngineText engineText(std::string_view raw, std::string& scratch) {
  const Scan scan = scanUtf8(raw);
  if (scan.firstInvalid == raw.size()) return {raw, scan.ascii};
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  scratch.assign(raw.substr(0, scan.firstInvalid));
  for (size_t i = scan.firstInvalid; i < raw.size();) {
    const size_t n = p[i] < 0x80 ? 1 : sequenceLength(p + i, raw.size() - i);
    if (n == 0) {
      appendUtf8(scratch, kEngineByteBase + p[i]);
      ++i;
    } else {
      scratch.append(raw.substr(i, n));
      i += n;
    }
  }
  return {scratch, false};
}

RowTexts rowTexts(std::string_view name, std::string_view path, std::string& nameScratch,
                  std::string& pathScratch) {
  const EngineText pathText = engineText(path, pathScratch);
  // A name that ends a valid path and starts on a character boundary is
  // valid itself, and ASCII when the path is.
  if (pathText.text.data() == path.data() && path.ends_with(name) &&
      (name.empty() || (static_cast<unsigned char>(name[0]) & 0xC0) != 0x80)) {
    return {{path.substr(path.size() - name.size()), pathText.ascii}, pathText};
  }
  return {engineText(name, nameScratch), pathText};
}

Result<SearchTerms> buildSearchTerms(std::string_view query) {
  std::vector<std::string_view> words;
  std::unordered_set<std::string_view> seen;
  // A repeated word adds nothing to "all words must occur".
  for (const std::string_view word : splitWords(query)) {
    if (seen.insert(word).second) words.push_back(word);
  }
  if (words.size() > kMaxSearchWords) {
    return Err(fmt::sprintf("too many search words: %d (at most %d)", words.size(),
                            kMaxSearchWords));
  }
  const int64_t share =
      std::clamp<int64_t>(kWordsMemBudget / std::max<int64_t>(1, std::ssize(words)),
                          kWordMemMin, kWordMemMax);
  const RE2::Options options = engineOptions(share);
  SearchTerms terms;
  terms.reserve(words.size());
  for (const std::string_view word : words) {
    SearchTerm term{.pattern = std::make_unique<const RE2>(wordPattern(word), options)};
    // Every character is escaped, so only size can make a word fail.
    if (!term.pattern->ok()) return Err("search word too long: " + term.pattern->error());
    const bool plain = std::all_of(word.begin(), word.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && c != '*' && c != '?';
    });
    if (plain) {
      for (const char c : word) term.asciiLower += static_cast<char>(kAsciiLower[static_cast<unsigned char>(c)]);
      term.foldsBeyondAscii = term.asciiLower.find_first_of("ks") != std::string::npos;
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

bool matchAllEngineTexts(const SearchTerms& terms, const RowTexts& row) {
  // Word patterns have no anchors, so when the name lies inside the path a
  // word that misses the path cannot match the name either.
  const bool nameInPath = row.path.text.ends_with(row.name.text);
  for (const SearchTerm& term : terms) {
    if (termMatches(term, row.path)) continue;
    if (nameInPath || !termMatches(term, row.name)) return false;
  }
  return true;
}

bool matchAllTerms(const SearchTerms& terms, std::string_view name, std::string_view path) {
  std::string nameScratch;
  std::string pathScratch;
  return matchAllEngineTexts(terms, rowTexts(name, path, nameScratch, pathScratch));
}

bool regexMatchesEngineTexts(const SearchRegex& expression, const RowTexts& row) {
  const std::string_view path = row.path.text;
  const std::string_view name = row.name.text;
  if (RE2::PartialMatch(path, *expression.pattern)) return true;
  if (!expression.mayAnchorAtStart && path.ends_with(name)) {
    // Every position of the name sees the same neighbours inside the path,
    // up to \b at its start, which a non-word character before it keeps.
    const size_t start = path.size() - name.size();
    const char before = start > 0 ? path[start - 1] : '/';
    if (!isAsciiWordChar(before)) return false;
  }
  return RE2::PartialMatch(name, *expression.pattern);
}

Result<SearchRegex> compileSearchRegex(std::string_view expression) {
  std::string scratch;
  auto compiled = std::make_unique<const RE2>(engineText(expression, scratch).text,
                                              engineOptions(kRegexMem));
  if (!compiled->ok()) return Err("invalid regular expression: " + compiled->error());
  // Textual and so cautious: an escaped ^ or a class [^...] counts too.
  const bool anchors = expression.find('^') != std::string_view::npos ||
                       expression.find("\\A") != std::string_view::npos;
  return SearchRegex{std::move(compiled), anchors};
}

std::string formatSize(int64_t bytes) { return formatByteSize(bytes); }

}  // namespace dorvane
