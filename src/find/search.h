// Finding indexed files by name or path: the word compiler, the matcher, the
// size text of the hits and the records that App::SearchDB returns.
//
// Words are case-insensitive, unanchored RE2 patterns in which `*` and `?` are
// wildcards and every other character stands for itself. RE2 runs in linear
// time, so no query can make a search hang.
//
// Names are bytes. RE2 works on UTF-8 and neither matches an invalid byte with
// "." nor compiles a pattern that holds one, so a name that is not valid UTF-8
// would silently never match across its bad bytes. Texts and patterns are
// therefore shown to RE2 with each invalid byte replaced by its own private-use
// character (U+10FF80..U+10FFFF): "*" and "?" cross it, and a word copied from
// such a name still finds it.
//
// Thread safety: compiled terms may be shared by threads that only match.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace dorvane {

inline constexpr int kSearchResultCap = 20000;
// More distinct words than anyone types; the bound keeps the memory of the
// compiled terms small for any query the bridge admits.
inline constexpr size_t kMaxSearchWords = 256;

struct DBSearchResult {
  int Index = 0;
  std::string FileName;
  std::string FilePath;
  int64_t FileSize = 0;
  std::string FileSizeStr;
  std::string FileCreated;  // local time in the configured layout, or empty
  int64_t CreatedUnix = 0;
};

struct SearchResponse {
  std::vector<DBSearchResult> Results;
  int64_t Total = 0;
  bool Truncated = false;
  std::string Error;
};

DORVANE_JSON_TYPE(DBSearchResult, Index, FileName, FilePath, FileSize, FileSizeStr, FileCreated,
                  CreatedUnix)
DORVANE_JSON_TYPE(SearchResponse, Results, Total, Truncated, Error)

// One word compiled. A word of plain ASCII without wildcards also keeps its
// lower-case text: searching a text for it ignoring ASCII case gives RE2's
// answer without RE2 wherever (?i) cannot reach beyond ASCII, that is for
// ASCII texts, and for any text when the word holds no k or s (the only ASCII
// letters whose case partners, U+212A and U+017F, lie outside ASCII).
struct SearchTerm {
  std::unique_ptr<const RE2> pattern;
  std::string asciiLower;
  bool foldsBeyondAscii = false;
};
// One term per distinct word; empty for a blank query.
using SearchTerms = std::vector<SearchTerm>;

// Splits the query at runs of white space and compiles each word. Fails only
// for more than kMaxSearchWords distinct words or a word too long to compile.
Result<SearchTerms> buildSearchTerms(std::string_view query);

// True when every term matches the name or the path; true for no terms.
bool matchAllTerms(const SearchTerms& terms, std::string_view name, std::string_view path);

// A user's expression compiled. Only ^ and \A can tell the start of a name
// from the same place inside its path; without them a name that ends its path
// after a separator need not be matched on its own.
struct SearchRegex {
  std::unique_ptr<const RE2> pattern;
  bool mayAnchorAtStart = true;
};

// Compiles a user's expression as given (case-sensitive unless it says (?i)).
// The error is "invalid regular expression: " and RE2's message, also for an
// expression too large to compile.
Result<SearchRegex> compileSearchRegex(std::string_view expression);

// The size of a row as the page reads every size (formatByteSize): 1048575
// gives "1024 KB".
std::string formatSize(int64_t bytes);

// A name or path as RE2 sees it: the raw text when it is valid UTF-8,
// otherwise a copy in scratch with every invalid byte replaced by its
// private-use character.
struct EngineText {
  std::string_view text;
  bool ascii = false;  // true only when every byte is ASCII
};
EngineText engineText(std::string_view raw, std::string& scratch);

// Both texts of a row. The name usually ends the path; then it is checked
// once, as part of the path.
struct RowTexts {
  EngineText name;
  EngineText path;
};
RowTexts rowTexts(std::string_view name, std::string_view path, std::string& nameScratch,
                  std::string& pathScratch);

// Row matching over texts prepared by rowTexts.
bool matchAllEngineTexts(const SearchTerms& terms, const RowTexts& row);
bool regexMatchesEngineTexts(const SearchRegex& expression, const RowTexts& row);

struct SearchOutcome {
  SearchResponse response;
  // Set when the index failed while its rows were read; the caller logs it.
  std::string rowsError;
};

// Scans the index at dbPath once: every row whose name or path matches is
// counted, the first kSearchResultCap are listed. A blank query matches all.
// Regular-expression mode compiles query as given; word mode its trimmed form.
// Creation times are printed with layout. No query text becomes SQL.
SearchOutcome searchIndex(const std::string& dbPath, std::string_view query, bool regex,
                          std::string_view layout);

}  // namespace dorvane
