/*
 * Turns the result lists into export text, CSV or JSON. Every export except the duplicate groups
 * in JSON goes through Table: its constructor writes the CSV header line or opens the JSON array,
 * row appends one record, and finish closes the array and hands the text over. Each cell is a
 * variant whose held type chooses how appendCell writes it, quoted text or a bare number or truth
 * value. The duplicate groups in JSON nest their files inside each group object, so exportDupes
 * writes that text itself. Times go through isoTime as UTC text, empty when the value is zero.
 */
#include "app/export.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <variant>

#include "base/json_writer.h"

namespace dorvane {

namespace {

// One cell: text, a whole number, a fraction or a truth value.
using Cell = std::variant<std::string, int64_t, double, bool>;

// A field is quoted only when it holds a comma, a quote, CR or LF, or begins or ends with a space;
// inside the quotes each quote is doubled, so a"b becomes "a""b" and plain text stays as it is.
void appendCsv(std::string& out, std::string_view s) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) {
    out += s;
    return;
  }
  out += '"';
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The held type chooses the writing: text is quoted for the chosen format, whole numbers go
// through json_writer, fractions get two decimals and truth values become true or false, the same
// in both formats.
void appendCell(std::string& out, const Cell& cell, bool json) {
  if (const auto* s = std::get_if<std::string>(&cell)) {
    if (json) {
      appendJsonString(out, *s);
    } else {
      appendCsv(out, *s);
    }
  } else if (const auto* i = std::get_if<int64_t>(&cell)) {
    json_writer::write(out, *i);
  } else if (const auto* d = std::get_if<double>(&cell)) {
    // A fraction is rounded to two places, so 12.345 is written about as 12.35 and 50 as 50.00.
    out += fmt::format("{:.2f}", *d);
  } else {
    out += std::get<bool>(cell) ? "true" : "false";
  }
}

// Rows of the same columns: a CSV table, or a JSON array of objects.
class Table {
 public:
  // The column names go into the CSV header without quoting; in JSON there is no header, and the
  // names become the keys of every row object instead.
  Table(std::vector<std::string_view> columns, ExportFormat format)
      : columns_(std::move(columns)), json_(format == ExportFormat::Json) {
    if (json_) {
      out_ = "[";
      return;
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i) out_ += ',';
      out_ += columns_[i];
    }
    out_ += "\r\n";
  }
  // Each row must hold one cell per column, in column order; cells is indexed by the column
  // position without a check.
  void row(const std::vector<Cell>& cells) {
    if (json_) {
      // first_ picks the separator, so only rows after the first are preceded by a comma and the
      // array never ends with one.
      out_ += first_ ? "\n{" : ",\n{";
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (i) out_ += ',';
        appendJsonString(out_, columns_[i]);
        out_ += ':';
        appendCell(out_, cells[i], true);
      }
      out_ += '}';
    } else {
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (i) out_ += ',';
        appendCell(out_, cells[i], false);
      }
      out_ += "\r\n";
    }
    first_ = false;
  }
  std::string finish() {
    // An empty JSON table closes as "[]" and a filled one puts its closing bracket on its own
    // line; CSV text needs no closing.
    if (json_) out_ += first_ ? "]\n" : "\n]\n";
    // The text is moved out, so finish is meant to be called once, as the last call on a table.
    return std::move(out_);
  }

 private:
  std::vector<std::string_view> columns_;
  bool json_;
  bool first_ = true;
  std::string out_;
};

}  // namespace

bool parseExportFormat(std::string_view text, ExportFormat& out) {
  if (text == "csv") {
    out = ExportFormat::Csv;
  } else if (text == "json") {
    out = ExportFormat::Json;
  } else {
    return false;
  }
  return true;
}

std::string isoTime(int64_t seconds) {
  // Zero stands for a time not recorded and gives an empty cell rather than the first second of
  // 1970.
  if (seconds == 0) return {};
  const std::time_t t = static_cast<std::time_t>(seconds);
  // gmtime gives UTC, which the Z suffix states; 86400 seconds, for example, becomes
  // 1970-01-02T00:00:00Z.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(t));
}

std::string exportDupes(const std::vector<DBDupeGroup>& groups, ExportFormat format) {
  if (format == ExportFormat::Csv) {
    Table t({"group", "hash", "size", "confirmed", "path", "name", "created"}, format);
    for (const DBDupeGroup& g : groups) {
      for (const DBDupeFile& f : g.Files) {
        // GroupIndex counts from 0 but the export counts groups from 1; the group's hash, size and
        // confirmed flag repeat on each of its file rows.
        t.row({g.GroupIndex + 1, g.Hash, g.FileSize, g.Confirmed, f.FilePath, f.FileName,
               isoTime(f.FileCreated)});
      }
    }
    return t.finish();
  }
  std::string out = "[";
  bool firstGroup = true;
  for (const DBDupeGroup& g : groups) {
    out += firstGroup ? "\n" : ",\n";
    firstGroup = false;
    out += "{\"group\":";
    json_writer::write(out, g.GroupIndex + 1);
    out += ",\"hash\":";
    appendJsonString(out, g.Hash);
    out += ",\"size\":";
    json_writer::write(out, g.FileSize);
    out += ",\"confirmed\":";
    out += g.Confirmed ? "true" : "false";
    out += ",\"files\":[";
    bool firstFile = true;
    for (const DBDupeFile& f : g.Files) {
      out += firstFile ? "{" : ",{";
      firstFile = false;
      out += "\"path\":";
      appendJsonString(out, f.FilePath);
      out += ",\"name\":";
      appendJsonString(out, f.FileName);
      out += ",\"size\":";
      json_writer::write(out, f.FileSize);
      out += ",\"created\":";
      // In JSON the created value is always a string, an empty one when no time was recorded.
      appendJsonString(out, isoTime(f.FileCreated));
      out += '}';
    }
    out += "]}";
  }
  // No groups give "[]", the same closing that Table writes for an empty JSON table.
  out += firstGroup ? "]\n" : "\n]\n";
  return out;
}

std::string exportCompare(const CompareResult& result, ExportFormat format) {
  Table t({"status", "path", "size", "hash", "indexed_path"}, format);
  for (const DuplicateInfo& d : result.Duplicates) {
    // The literal is wrapped in std::string so the cell holds the text alternative; a bare
    // character pointer can convert to the bool alternative instead.
    t.row({std::string("duplicate"), d.NewFilePath, d.NewFileSize, d.Hash, d.ExistFilePath});
  }
  for (const FileRecord& f : result.UniqueFiles) {
    // A unique file shows only the first eight characters of its hash (a shorter hash is kept
    // whole) and an empty indexed_path, as it has no indexed copy.
    t.row({std::string("unique"), f.FilePath, f.FileSize, f.FileHash.substr(0, 8), std::string()});
  }
  return t.finish();
}

std::string exportSearch(const std::vector<DBSearchResult>& rows, ExportFormat format) {
  Table t({"path", "name", "size", "created"}, format);
  for (const DBSearchResult& r : rows) {
    t.row({r.FilePath, r.FileName, r.FileSize, isoTime(r.CreatedUnix)});
  }
  return t.finish();
}

std::string exportSizes(const ParetoResult& result, ExportFormat format) {
  Table t({"path", "name", "kind", "files", "size", "percent", "cumulative_percent"}, format);
  for (const DirSizeEntry& e : result.Entries) {
    // The kind column is written as text, folder or file, chosen by IsFile.
    t.row({e.Path, e.Name, std::string(e.IsFile ? "file" : "folder"), e.FileCount, e.Size, e.Pct,
           e.CumPct});
  }
  return t.finish();
}

std::string exportQuarantine(const std::vector<QuarantineItem>& items, ExportFormat format) {
  Table t({"id", "original_path", "held_path", "size", "quarantined_at"}, format);
  for (const QuarantineItem& q : items) {
    t.row({q.Id, q.OriginalPath, q.HeldPath, q.FileSize, isoTime(q.QuarantinedAt)});
  }
  return t.finish();
}

}  // namespace dorvane
