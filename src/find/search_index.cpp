// App::SearchDB and the scan of the index behind it. The search takes no lock
// of App apart from the configuration snapshot and may run beside any
// operation; it has its own connection, which it closes before it returns.
#include <fmt/printf.h>

#include <optional>

#include "app/app.h"
#include "base/timefmt.h"
#include "base/unicode.h"
#include "find/search.h"
#include "index/database.h"

namespace dorvane {
namespace {

constexpr std::string_view kSearchSql =
    "SELECT file_name, file_path, file_size, COALESCE(file_created, 0) FROM files";

bool isBlank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!unicode::isWhiteSpace(unicode::decodeNext(text, i))) return false;
  }
  return true;
}

// The text of a column without a copy, valid until the next step; a null
// data pointer for NULL (or when SQLite ran out of memory converting it).
std::string_view textColumn(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))};
}

// A row whose columns do not hold what the schema promises (a NULL name or
// path, a size or time that is not an integer) cannot be read and is passed
// over. The numbers are only looked at for hits.
bool numbersReadable(sqlite3_stmt* stmt) {
  return sqlite3_column_type(stmt, 2) == SQLITE_INTEGER &&
         sqlite3_column_type(stmt, 3) == SQLITE_INTEGER;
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
  auto db = OpenDB(dbPath);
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

  // The scan reads every page once, so a large page cache only costs: filling
  // it with fresh memory page-faults on every search. A small one is recycled warm.
  (void)db->exec("PRAGMA cache_size=-2048");
  auto stmt = db->prepare(kSearchSql);
  if (!stmt) {
    res.Error = stmt.error();
    return out;
  }
  sqlite3_stmt* raw = stmt->raw();
  std::string nameScratch;
  std::string pathScratch;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      out.rowsError = db->errorText();
      // Hits cut short by a failing index are not the answer to the query;
      // the page must not present them as complete.
      res.Error = "reading the index: " + out.rowsError;
      break;
    }
    const std::string_view name = textColumn(raw, 0);
    const std::string_view path = textColumn(raw, 1);
    if (!name.data() || !path.data()) continue;
    if (!matchAll) {
      const RowTexts row = rowTexts(name, path, nameScratch, pathScratch);
      const bool hit = expression ? regexMatchesEngineTexts(*expression, row)
                                  : matchAllEngineTexts(terms, row);
      if (!hit) continue;
    }
    if (!numbersReadable(raw)) continue;
    ++res.Total;
    if (res.Results.size() >= static_cast<size_t>(kSearchResultCap)) {
      res.Truncated = true;
      continue;
    }
    const int64_t size = sqlite3_column_int64(raw, 2);
    const int64_t created = sqlite3_column_int64(raw, 3);
    res.Results.push_back(DBSearchResult{
        .Index = static_cast<int>(res.Results.size()),
        .FileName = std::string(name),
        .FilePath = std::string(path),
        .FileSize = size,
        .FileSizeStr = formatSize(size),
        .FileCreated = formatCreated(created, layout),
        .CreatedUnix = created,
    });
  }
  return out;
}

SearchResponse App::SearchDB(const std::string& dbPath, const std::string& query, bool regex) {
  const auto snapshot = conf();
  const std::string layout = snapshot && !snapshot->DateTimeFormat.empty()
                                 ? snapshot->DateTimeFormat
                                 : std::string(kDefaultDateTimeFormat);
  SearchOutcome outcome = searchIndex(dbPath, query, regex, layout);
  if (!outcome.rowsError.empty()) {
    if (WindowContext* c = context()) {
      c->logError(fmt::sprintf("SearchDB rows error: %s", outcome.rowsError));
    }
  }
  return std::move(outcome.response);
}

}  // namespace dorvane
