// The export formats of the result lists, shared by the command line and the
// page's "Export…": CSV with a header line (RFC 4180 quoting, names as their
// bytes) and JSON (bytes that are not UTF-8 as the bridge sends them). The
// columns are part of the program's interface (man page dorvane(1)); add new
// ones at the end, never rename or reorder one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "find/compare.h"
#include "find/dbcompare.h"
#include "find/search.h"
#include "safedelete/quarantine.h"
#include "stats/pareto.h"

namespace dorvane {

enum class ExportFormat { Csv, Json };

// "csv" or "json"; false for anything else.
bool parseExportFormat(std::string_view text, ExportFormat& out);

// group,hash,size,confirmed,path,name,created: one row per file. The JSON is
// an array of groups, each {group,hash,size,confirmed,files:[{path,name,size,created}]}.
std::string exportDupes(const std::vector<DBDupeGroup>& groups, ExportFormat format);
// status,path,size,hash,indexed_path: "duplicate" rows (the indexed copy in
// indexed_path), then "unique" rows.
std::string exportCompare(const CompareResult& result, ExportFormat format);
// path,name,size,created
std::string exportSearch(const std::vector<DBSearchResult>& rows, ExportFormat format);
// path,name,kind,files,size,percent,cumulative_percent (kind: folder or file)
std::string exportSizes(const ParetoResult& result, ExportFormat format);
// id,original_path,held_path,size,quarantined_at
std::string exportQuarantine(const std::vector<QuarantineItem>& items, ExportFormat format);

// Seconds since 1970 as 2024-05-01T12:00:00Z; empty for 0 (not recorded).
std::string isoTime(int64_t seconds);

}  // namespace dorvane
