#include "stats/pareto.h"

#include <algorithm>
#include <unordered_map>

#include "index/database.h"
#include "index/files.h"

namespace dorvane {
namespace {

constexpr double kGB = 1073741824.0;

// The separator stored paths use in the style.
char storedSeparator(paths::Style style) { return paths::separator(style); }

struct Accum {
  std::string name;
  int64_t count = 0;
  int64_t size = 0;
};

}  // namespace

std::string normalizeParetoFolder(std::string_view folder, paths::Style style) {
  std::string f(folder);
  const char sep = storedSeparator(style);
  if (style == paths::Style::Windows) std::replace(f.begin(), f.end(), '/', '\\');
  if (!f.empty() && f.back() == sep) f.pop_back();
  if (f == ".") f.clear();
  return f;
}

Result<ParetoResult> dirSizePareto(const std::string& dbPath, std::string_view folder,
                                   bool listFiles, paths::Style style, const ParetoJob& job) {
  // SQLite reads the path up to its first NUL and would open another file.
  if (dbPath.find('\0') != std::string::npos) {
    return Err("failed to open DB: the path contains a NUL character");
  }
  auto db = OpenExistingDB(dbPath);
  if (!db) return Err("failed to open DB: " + db.error());

  const char sep = storedSeparator(style);
  ParetoResult out;
  out.ParentDir = normalizeParetoFolder(folder, style);
  const std::string& f = out.ParentDir;
  std::string prefix;
  if (!f.empty()) prefix = f.back() == sep ? f : f + sep;

  // The primary key's byte order puts exactly the paths that begin with the
  // prefix between it and the prefix whose last separator is counted up.
  std::string upper = prefix;
  if (!upper.empty()) upper.back() = static_cast<char>(sep + 1);
  auto rows = PathSizeRows::select(*db, prefix, upper);
  if (!rows) return Err("failed to query DB: " + rows.error());
  // The total is counted only for someone who shows it.
  int64_t total = 0;
  if (job.progress) {
    auto counted = rows->count();
    if (!counted) return Err("failed to query DB: " + counted.error());
    total = *counted;
    job.progress(0, total);
  }

  // Keyed by the entry's Path, which is unique per folder entry; the "(root)"
  // entry has the empty Path.
  std::unordered_map<std::string, Accum> folders;
  std::vector<DirSizeEntry> files;
  const auto visit = [&](const PathSizeView& row) {
    const std::string_view path = row.path;
    if (!path.data() || !row.sizeReadable) return;
    if (!path.starts_with(prefix)) return;
    const int64_t size = row.size;

    std::string_view rest = path.substr(prefix.size());
    const size_t start = std::min(rest.find_first_not_of(sep), rest.size());
    const std::string_view leading = rest.substr(0, start);
    rest.remove_prefix(start);

    const size_t cut = rest.find(sep);
    if (cut == std::string_view::npos && listFiles) {
      files.push_back(DirSizeEntry{.Path = std::string(path),
                                   .Name = std::string(kFileEntryPrefix) + std::string(rest),
                                   .FileCount = 1,
                                   .Size = size,
                                   .SizeGB = size / kGB,
                                   .IsFile = true});
      return;
    }
    std::string key;
    std::string_view name = kRootEntryName;
    if (cut != std::string_view::npos) {
      name = rest.substr(0, cut);
      key.reserve(prefix.size() + leading.size() + name.size());
      key.append(prefix).append(leading).append(name);
    }
    Accum& acc = folders[key];
    if (acc.name.empty()) acc.name = name;
    ++acc.count;
    acc.size += size;
  };
  const Status read = rows->forEach(visit, job.stop, [&](int64_t done) {
    if (job.progress) job.progress(done, std::max(done, total));
  });
  if (!read && read.error().code() == ErrorCode::Stopped) {
    return Err(ErrorCode::Stopped, "Stopped: the sizes were not counted to the end, so none are shown");
  }
  if (!read) return Err(read.error());

  out.Entries.reserve(folders.size() + files.size());
  for (auto& [path, acc] : folders) {
    out.TotalFiles += acc.count;
    out.Entries.push_back(DirSizeEntry{.Path = path,
                                       .Name = std::move(acc.name),
                                       .FileCount = acc.count,
                                       .Size = acc.size,
                                       .SizeGB = acc.size / kGB});
  }
  out.TotalFiles += static_cast<int64_t>(files.size());
  for (auto& file : files) out.Entries.push_back(std::move(file));
  for (const auto& e : out.Entries) out.TotalSize += e.Size;
  out.TotalSizeGB = out.TotalSize / kGB;

  // Equal sizes are ordered by name so that the page does not reshuffle them.
  std::sort(out.Entries.begin(), out.Entries.end(),
            [](const DirSizeEntry& a, const DirSizeEntry& b) {
              if (a.Size != b.Size) return a.Size > b.Size;
              return a.Name < b.Name;
            });
  // Shares of a zero total stay 0: a division of 0 by 0 has no JSON form.
  double cum = 0;
  for (auto& e : out.Entries) {
    e.Pct = out.TotalSize > 0 ? static_cast<double>(e.Size) / out.TotalSize * 100 : 0;
    cum += e.Pct;
    e.CumPct = cum;
  }
  return out;
}

}  // namespace dorvane

