#include "find/search.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/unicode.h"

namespace dorvane {
namespace {

// decodeNext answers an invalid byte b as U+DC00 + b (b is 0x80..0xFF).
constexpr char32_t kInvalidFirst = 0xDC80;
constexpr char32_t kInvalidLast = 0xDCFF;
// Where RE2 sees the invalid byte b: U+10FF00 + b, in the last private-use
// plane, which real names do not use.
constexpr char32_t kEngineByteBase = 0x10FF00;

// Each word gets an equal share of this, within the bounds below, so that
// memory stays bounded however many words a query has.
constexpr int64_t kWordsMemBudget = 32 << 20;
constexpr int64_t kWordMemMin = 256 << 10;
constexpr int64_t kWordMemMax = 8 << 20;
constexpr int64_t kRegexMem = 8 << 20;

bool isInvalidMarker(char32_t c) { return c >= kInvalidFirst && c <= kInvalidLast; }

bool isAsciiWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ull) == 0;
}

// The first position of s that is not valid UTF-8, or s.size().
size_t firstInvalid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    while (i + 8 <= s.size() && isAsciiWord(s.data() + i)) i += 8;
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t at = i;
    if (isInvalidMarker(unicode::decodeNext(s, i))) return at;
  }
  return s.size();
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
  const std::string_view text = engineText(word, scratch);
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

void to_json(nlohmann::json& j, const DBSearchResult& r) {
  j = nlohmann::json{{"Index", r.Index},
                     {"FileName", r.FileName},
                     {"FilePath", r.FilePath},
                     {"FileSize", r.FileSize},
                     {"FileSizeStr", r.FileSizeStr},
                     {"FileCreated", r.FileCreated},
                     {"CreatedUnix", r.CreatedUnix}};
}

void to_json(nlohmann::json& j, const SearchResponse& r) {
  j = nlohmann::json{{"Results", r.Results},
                     {"Total", r.Total},
                     {"Truncated", r.Truncated},
                     {"Error", r.Error}};
}

std::string_view engineText(std::string_view raw, std::string& scratch) {
  size_t bad = firstInvalid(raw);
  if (bad == raw.size()) return raw;
  scratch.assign(raw.substr(0, bad));
  for (size_t i = bad; i < raw.size();) {
    const size_t at = i;
    const char32_t c = unicode::decodeNext(raw, i);
    if (isInvalidMarker(c)) {
      appendUtf8(scratch, kEngineByteBase + (c - 0xDC00));
    } else {
      scratch.append(raw.substr(at, i - at));
    }
  }
  return scratch;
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
    auto term = std::make_unique<const RE2>(wordPattern(word), options);
    // Every character is escaped, so only size can make a word fail.
    if (!term->ok()) return Err("search word too long: " + term->error());
    terms.push_back(std::move(term));
  }
  return terms;
}

bool matchAllEngineTexts(const SearchTerms& terms, std::string_view name, std::string_view path) {
  // Word patterns have no anchors, so when the name lies inside the path a
  // word that misses the path cannot match the name either.
  const bool nameInPath = path.ends_with(name);
  for (const auto& term : terms) {
    if (RE2::PartialMatch(path, *term)) continue;
    if (nameInPath || !RE2::PartialMatch(name, *term)) return false;
  }
  return true;
}

bool matchAllTerms(const SearchTerms& terms, std::string_view name, std::string_view path) {
  std::string nameScratch;
  std::string pathScratch;
  return matchAllEngineTexts(terms, engineText(name, nameScratch), engineText(path, pathScratch));
}

bool regexMatchesEngineTexts(const RE2& expression, std::string_view name,
                             std::string_view path) {
  return RE2::PartialMatch(path, expression) || RE2::PartialMatch(name, expression);
}

Result<std::unique_ptr<const RE2>> compileSearchRegex(std::string_view expression) {
  std::string scratch;
  auto compiled =
      std::make_unique<const RE2>(engineText(expression, scratch), engineOptions(kRegexMem));
  if (!compiled->ok()) return Err("invalid regular expression: " + compiled->error());
  return compiled;
}

std::string formatSize(int64_t bytes) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = kKB * 1024;
  constexpr int64_t kGB = kMB * 1024;
  if (bytes < kKB) return fmt::sprintf("%d B", bytes);
  if (bytes < kMB) return fmt::sprintf("%.1f KB", static_cast<double>(bytes) / kKB);
  if (bytes < kGB) return fmt::sprintf("%.1f MB", static_cast<double>(bytes) / kMB);
  return fmt::sprintf("%.2f GB", static_cast<double>(bytes) / kGB);
}

}  // namespace dorvane
