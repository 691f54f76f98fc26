// "Export…" of the page: the export text of the last results of a tab, as the
// command line writes it (app/export), handed to the page for a download or
// written where the desktop's save chooser says.
#include "app/app.h"
#include "app/export.h"
#include "find/search.h"
#include "stats/pareto.h"
#include "platform/platform.h"

#include <fmt/format.h>

namespace dorvane {
namespace {

struct ExportKind {
  std::string_view name;   // what the page asks for
  std::string_view title;  // of the save chooser
  std::string_view file;   // the suggested file name, without its extension
};

constexpr ExportKind kKinds[] = {
    {"dupes", "Export duplicate groups", "dorvane-duplicates"},
    {"compare", "Export comparison", "dorvane-comparison"},
    {"search", "Export search results", "dorvane-search"},
    {"sizes", "Export size by folder", "dorvane-sizes"},
    {"quarantine", "Export quarantine list", "dorvane-quarantine"},
};

const ExportKind* findKind(std::string_view name) {
  for (const ExportKind& k : kKinds) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

}  // namespace

bool App::stillThere(const std::string& path) {
  auto present = fileSystem().exists(path);
  // A file the system cannot tell about stays listed: it was found and is
  // not known to be gone.
  return !present || *present;
}

Result<std::string> App::GetExportText(const std::string& kind, const std::string& format,
                                       const std::string& dbPath) {
  ExportFormat f;
  if (!parseExportFormat(format, f)) return Err("Export: unknown format \"" + format + "\" (csv or json)");
  if (!findKind(kind)) return Err("Export: unknown list \"" + kind + "\"");

  if (kind == "quarantine") {
    QuarantineListing listing = ListQuarantine(dbPath);
    if (!listing.Error.empty()) return Err("Export: " + listing.Error);
    return exportQuarantine(listing.Items, f);
  }
  std::shared_ptr<const CompareResult> compared;
  std::shared_ptr<const std::vector<DBSearchResult>> found;
  std::shared_ptr<const ParetoResult> sizes;
  std::vector<DBDupeGroup> groups;
  bool searched = false;
  {
    std::lock_guard lock(dataMu);
    compared = lastCompared;
    found = lastFound;
    sizes = lastSizes;
    searched = !currentDBDupePath.empty();
    if (kind == "dupes") groups = currentDBDupeGroups;
  }
  // The lists hold what was found; a file deleted, moved to the quarantine or
  // moved away since then is left out, so the export lists what is there now.
  if (kind == "dupes") {
    if (!searched) return Err("Export: there are no duplicate groups to export yet");
    std::vector<DBDupeGroup> present;
    for (DBDupeGroup& g : groups) {
      std::erase_if(g.Files, [&](const DBDupeFile& file) { return !stillThere(file.FilePath); });
      if (g.Files.size() >= 2) present.push_back(std::move(g));
    }
    return exportDupes(present, f);
  }
  if (kind == "compare") {
    if (!compared) return Err("Export: there is no comparison to export yet");
    CompareResult now;
    for (const DuplicateInfo& d : compared->Duplicates) {
      if (stillThere(d.NewFilePath)) now.Duplicates.push_back(d);
    }
    for (const FileRecord& r : compared->UniqueFiles) {
      if (stillThere(r.FilePath)) now.UniqueFiles.push_back(r);
    }
    return exportCompare(now, f);
  }
  if (kind == "search") {
    if (!found) return Err("Export: there are no search results to export yet");
    std::vector<DBSearchResult> now;
    for (const DBSearchResult& r : *found) {
      if (stillThere(r.FilePath)) now.push_back(r);
    }
    return exportSearch(now, f);
  }
  if (!sizes) return Err("Export: there is no size view to export yet");
  return dorvane::exportSizes(*sizes, f);
}

Result<std::string> App::SaveExport(const std::string& kind, const std::string& format,
                                    const std::string& dbPath) {
  const ExportKind* k = findKind(kind);
  auto text = GetExportText(kind, format, dbPath);
  if (!text) return text;
  WindowContext* c = context();
  if (!c || !c->hasDesktopPickers()) return Err("Export: no save chooser can be shown here");
  const bool json = format == "json";
  const std::string path =
      c->pickSaveFile(k->title, fmt::format("{}.{}", k->file, json ? "json" : "csv"),
                      {json ? FileFilter{"JSON files", "*.json"} : FileFilter{"CSV files", "*.csv"}});
  if (path.empty()) return std::string();  // cancelled
  if (auto written = platform::writeFileAtomic(path, *text); !written) {
    return Err("Export: cannot write " + path + ": " + written.error());
  }
  return path;
}

}  // namespace dorvane
