// App::SearchDB. The search takes no lock of App apart from the configuration
// snapshot and may run beside any operation.
#include <fmt/printf.h>

#include "app/app.h"
#include "find/search.h"

namespace dorvane {

SearchResponse App::SearchDB(const std::string& dbPath, const std::string& query, bool regex) {
  const auto snapshot = conf();
  const std::string layout = snapshot && !snapshot->DateTimeFormat.empty()
                                 ? snapshot->DateTimeFormat
                                 : std::string(kDefaultDateTimeFormat);
  SearchOutcome outcome = searchIndex(dbPath, query, regex, layout);
  if (outcome.response.Error.empty()) {
    allowMediaRoot(rootOfIndex(dbPath));
    auto kept = std::make_shared<const std::vector<DBSearchResult>>(outcome.response.Results);
    std::lock_guard lock(dataMu);
    lastFound = std::move(kept);
  }
  if (!outcome.rowsError.empty()) {
    if (WindowContext* c = context()) {
      c->logError(fmt::sprintf("SearchDB rows error: %s", outcome.rowsError));
    }
  }
  return std::move(outcome.response);
}

}  // namespace dorvane
