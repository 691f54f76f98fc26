// searchIndex: the scan of the index behind the search. It opens its own
// connection, which it closes before it returns.
#include <fmt/printf.h>

#include <optional>

#include "base/timefmt.h"
#include "base/unicode.h"
#include "find/search.h"
#include "index/database.h"
#include "index/files.h"

namespace dorvane {
namespace {

bool isBlank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!unicode::isWhiteSpace(unicode::decodeNext(text, i))) return false;
  }
  return true;
}

}  // namespace

SearchOutcome searchIndex(const std::string& dbPath, std::string_view query, bool regex,
                          std::string_view layout) {
  SearchOutcome out;
  SearchResponse& res = out.response;
  // SQLite reads the path up to its first NUL and would open another file.
  if (dbPath.find('\0') != std::string::npos) {
    res.Error = "invalid database path: it contains a NUL character";
    return out;
  }
  auto db = OpenExistingDB(dbPath);
  if (!db) {
    res.Error = db.error();
    return out;
  }

  const bool matchAll = isBlank(query);
  std::optional<SearchRegex> expression;
  SearchTerms terms;
  if (!matchAll && regex) {
    auto compiled = compileSearchRegex(query);
    if (!compiled) {
      res.Error = compiled.error();
      return out;
    }
    expression = std::move(*compiled);
  } else if (!matchAll) {
    // Splitting at white space drops the surrounding white space too.
    auto built = buildSearchTerms(query);
    if (!built) {
      res.Error = built.error();
      return out;
    }
    terms = std::move(*built);
  }

  auto rows = SearchRows::select(*db);
  if (!rows) {
    res.Error = rows.error();
    return out;
  }
  std::string nameScratch;
  std::string pathScratch;
  const Status read = rows->forEach([&](const SearchRow& row) {
    const std::string_view name = row.name();
    const std::string_view path = row.path();
    if (!name.data() || !path.data()) return;
    if (!matchAll) {
      const RowTexts texts = rowTexts(name, path, nameScratch, pathScratch);
      const bool hit = expression ? regexMatchesEngineTexts(*expression, texts)
                                  : matchAllEngineTexts(terms, texts);
      if (!hit) return;
    }
    // A row whose numbers are not integers cannot be read and is passed over.
    if (!row.numbersReadable()) return;
    ++res.Total;
    if (res.Results.size() >= static_cast<size_t>(kSearchResultCap)) {
      res.Truncated = true;
      return;
    }
    const int64_t size = row.size();
    const int64_t created = row.created();
    res.Results.push_back(DBSearchResult{
        .Index = static_cast<int>(res.Results.size()),
        .FileName = std::string(name),
        .FilePath = std::string(path),
        .FileSize = size,
        .FileSizeStr = formatSize(size),
        .FileCreated = formatCreated(created, layout),
        .CreatedUnix = created,
    });
  });
  if (!read) {
    out.rowsError = read.error();
    // Hits cut short by a failing index are not the answer to the query;
    // the page must not present them as complete.
    res.Error = "reading the index: " + out.rowsError;
  }
  return out;
}

}  // namespace dorvane
