// The scan operation (App::StartScan): the folder scan over the chosen folders
// one after the other under the one-operation rule, "scan-progress" events,
// the optional stale-entry cleanup and one summary message. Also the folder
// list of the Scan tab (App::GetSubfolders).
#include <fmt/printf.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "base/bytesize.h"
#include "base/count_text.h"
#include "base/log.h"
#include "app/operation.h"
#include "platform/paths.h"
#include "index/quarantine_records.h"
#include "scan/scanner.h"

#include "scan/natsort.h"

namespace dorvane {
namespace {

// GB here is 2^30 bytes, for the speed figure.
constexpr double kGB = 1073741824.0;
constexpr const char* kCheckingStale = "Cleaning database: checking for stale entries...";

// Sends [phase, current, total, message] as a scan-progress event. With no window context it sends
// nothing, so the scan runs the same without a page.
class ScanEvents {
 public:
  explicit ScanEvents(WindowContext* ctx) : ctx_(ctx) {}
  void send(std::string_view phase, int64_t current, int64_t total, const std::string& message) {
    if (ctx_) ctx_->emit("scan-progress", nlohmann::json::array({phase, current, total, message}));
  }

 private:
  WindowContext* ctx_;
};

// The label of a phase; its numbers are the bar's, shown beside it.
std::string folderMessage(const std::string& label, std::string_view phase) {
  if (phase == "enumerate") return label + ": listing files...";
  if (phase == "hash") return label + ": hashing new and changed files";
  if (phase == "write") return label + ": saving to the database";
  return label;
}

// The counts of one phase over the whole scan: the folders done so far add
// their totals, so one large folder shows its files and the bar and the text
// never disagree.
struct ScanCounts {
  // Listing reports a running count, so its largest value is kept; hashing and writing report a
  // total, which is stored as is.
  int64_t listed = 0;
  int64_t hashTotal = 0;
  int64_t writeTotal = 0;
};

// Summary and Message carry the same text; counts and speeds stay at their defaults.
ScanResult messageOnly(std::string kind, std::string message) {
  ScanResult r;
  r.Kind = std::move(kind);
  r.Summary = message;
  r.Message = std::move(message);
  return r;
}

// The first folder name on the way from the scan root to folder (or of folder
// itself, outside the root) that exclude_folders names, or empty.
std::string excludedName(const std::string& folder, const Config& config) {
  constexpr auto style = paths::kNativeStyle;
  const std::string clean = paths::clean(folder, style);
  const std::string root = paths::clean(config.ScanRoot, style);
  std::string_view rest = clean;
  // Only the names below the root are tested; a folder outside it is tested from its first name.
  // Example: with root /data and folder /data/a/b, a then b are tested, never data. The quarantine
  // folder's name is always refused.
  if (paths::within(clean, root, style)) rest.remove_prefix(std::min(root.size(), rest.size()));
  std::string found;
  while (!rest.empty()) {
    while (!rest.empty() && paths::isSeparator(style, rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !paths::isSeparator(style, rest[end])) ++end;
    const std::string_view name = rest.substr(0, end);
    if (!name.empty() && (folderNameExcluded(config.ExcludeFolders, name) ||
                          folderNameExcluded({std::string(kQuarantineFolder)}, name))) {
      return std::string(name);
    }
    rest.remove_prefix(end);
  }
  return found;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

// An empty folder list is refused before the guard is taken, so it never counts as the running
// operation.
ScanResult App::StartScan(const std::vector<std::string>& folders, bool removeMissing,
                          bool hashNow) {
  if (folders.empty()) return messageOnly("refused", "No folders selected");
  // Held until return; its destructor drops the extension figures after the scan.
  auto op = OperationGuard::begin(*this, OperationGuard::Kind::Scan);
  if (!op) return messageOnly("refused", std::string(kAnotherOperationRunning));
  const std::stop_token stop = op->token();

  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  const auto start = std::chrono::steady_clock::now();
  const std::string dbPath = defaultDBPath(config);
  ScanEvents events(context());
  FileSystem& fs = fileSystem();

  ScanStats totals;
  std::vector<std::string> completed;
  std::vector<std::string> failedDirs;
  std::vector<std::string> problems;
  int indexFailures = 0;
  bool cleanupFailed = false;
  // Only made when stale entries are to be removed. ScanFolder gets it (null otherwise), and the
  // cleanup reads it.
  std::optional<SeenSet> seen;
  if (removeMissing) seen.emplace();

  const auto n = static_cast<int>(folders.size());
  ScanCounts before;  // the folders scanned so far
  for (int i = 0; i < n; ++i) {
    // Checked between folders; a folder in progress sees the same token inside ScanFolder.
    if (stop.stop_requested()) break;
    const std::string& folder = folders[i];
    // The walk leaves such folders out below a scanned one; named directly,
    // one would still enter the index.
    if (const std::string name = excludedName(folder, config); !name.empty()) {
      problems.push_back(fmt::sprintf(
          "%s: not scanned, the folder name \"%s\" is excluded (exclude_folders in the Config tab)",
          folder, name));
      continue;
    }
    const std::string label = fmt::sprintf("Folder %d of %d", i + 1, n);
    // Each folder starts from the listed count of the folders before it, with no total yet.
    events.send("enumerate", before.listed, 0, folderMessage(label, "enumerate"));
    ScanCounts here;
    // Turns one folder's figures into whole-scan ones. Example: if an earlier folder hashed 100
    // files and this one has 40, its 10th hash is sent as 110 of 140. Listing adds only the
    // earlier count to done and passes its own total on.
    const auto progress = [&](std::string_view phase, int64_t done, int64_t total) {
      int64_t base = 0, all = total;
      if (phase == "enumerate") {
        here.listed = std::max(here.listed, done);
        base = before.listed;
      } else if (phase == "hash") {
        here.hashTotal = total;
        base = before.hashTotal;
        all = before.hashTotal + total;
      } else if (phase == "write") {
        here.writeTotal = total;
        base = before.writeTotal;
        all = before.writeTotal + total;
      }
      events.send(phase, base + done, all, folderMessage(label, phase));
    };
    ScanFolderResult r =
        ScanFolder(stop, config, folder, hashNow, seen ? &*seen : nullptr, progress, fs);
    // Added even when the folder failed, so the next folder's bar starts after all the work
    // already reported.
    before.listed += here.listed;
    before.hashTotal += here.hashTotal;
    before.writeTotal += here.writeTotal;
    // Unreadable folders are also handed to the cleanup below.
    if (!r.stats.FailedDirs.empty()) {
      failedDirs.insert(failedDirs.end(), r.stats.FailedDirs.begin(), r.stats.FailedDirs.end());
      problems.push_back(fmt::sprintf("%s: %d folder(s) could not be read, e.g. %s", folder,
                                      r.stats.FailedDirs.size(), r.stats.FailedDirs.front()));
    }
    if (!r.status) {
      // A failure after a stop is not reported; the stopped message covers it.
      if (!stop.stop_requested()) {
        logErrorf("Scan error for %s: %s", folder, r.status.error());
        problems.push_back(fmt::sprintf("%s: %s", folder, r.status.error()));
        if (r.indexFailed) ++indexFailures;
      }
      continue;
    }
    // Only completed folders add to the totals and go to the cleanup.
    completed.push_back(folder);
    totals.addCounters(r.stats);
  }

  // Kept on a stop too, so the Info figures show the completed folders' counts and the elapsed
  // time.
  const auto storeTotals = [&] {
    totals.Duration = std::chrono::steady_clock::now() - start;
    scanSlot.keep(totals);
  };
  // A stopped scan skips the cleanup and reports no totals in its message.
  if (stop.stop_requested()) {
    storeTotals();
    return messageOnly("stopped", "Scan stopped");
  }

  int64_t removed = 0;
  // seen exists here because removeMissing created it; with no completed folder there is nothing
  // to clean against.
  if (removeMissing && !completed.empty()) {
    events.send("cleanup", 0, 0, kCheckingStale);
    const auto cleaned = DeleteMissingFiles(
        dbPath, *seen, completed, failedDirs, [&](int64_t done, int64_t total) {
          // A total of 0 means the check is still running, shown with the checking text and an
          // empty bar.
          if (total != 0) {
            events.send("cleanup", done, total, fmt::sprintf("Cleaning database %d/%d", done, total));
          } else {
            events.send("cleanup", 0, 0, kCheckingStale);
          }
        });
    removed = cleaned.removed;
    if (!cleaned.status) {
      logErrorf("DeleteMissingFiles error: %s", cleaned.status.error());
      problems.push_back("DeleteMissingFiles: " + cleaned.status.error());
      cleanupFailed = true;
    } else {
      // 1 of 1 fills the bar.
      events.send("cleanup", 1, 1, "Database cleanup complete");
    }
  }

  storeTotals();
  const auto seconds = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };
  logStages("scan", {{"load", seconds(totals.LoadDuration)},
                     {"walk", seconds(totals.WalkDuration)},
                     {"hash", seconds(totals.HashDuration)},
                     {"write", seconds(totals.WriteDuration)},
                     {"total", seconds(totals.Duration)},
                     {"files", static_cast<double>(totals.FilesScanned)},
                     {"written", static_cast<double>(totals.FilesAdded + totals.FilesUpdated)},
                     {"hashed", static_cast<double>(totals.HashFiles)}});
  ScanResult result;
  const double total = seconds(totals.Duration);
  // Rates are 0 when no time was measured. Example: 5000 files in 2 s gives 2500 files/s.
  result.FilesPerSecond = total > 0 ? static_cast<double>(totals.FilesScanned) / total : 0;
  result.GBPerSecond = total > 0 ? totals.BytesScanned / kGB / total : 0;
  // An index that could not be written makes the whole scan a failure (a
  // folder that cannot be read is a problem of a complete scan): its first
  // words and its kind say so.
  std::string opening = "Scan complete.";
  // An index failure wins over a cleanup failure; with neither, Kind keeps its default.
  if (indexFailures > 0) {
    result.Kind = "failed";
    opening = "Scan failed: the index could not be written.";
  } else if (cleanupFailed) {
    result.Kind = "failed";
    opening = "Scan failed: the stale entries could not be removed from the index.";
  }
  result.Message = fmt::sprintf(
      "%s Added: %s (%s), Updated: %s (%s), Skipped: %s. "
      "Speed: %.1f files/s, %.2f GB/s",
      opening, counted(totals.FilesAdded, "file"), formatByteSize(totals.BytesAdded),
      counted(totals.FilesUpdated, "file"), formatByteSize(totals.BytesUpdated),
      counted(totals.FilesSkipped, "file"), result.FilesPerSecond, result.GBPerSecond);
  // Appended only when at least one entry was removed.
  if (removed >= 1) {
    result.Message += ", Deleted: " + counted(removed, "stale entry", "stale entries");
  }
  // Taken before the problems are appended, so Summary never lists them.
  result.Summary = result.Message;
  if (!problems.empty()) result.Message += " | Errors: " + joined(problems, "; ");
  result.Errors = std::move(problems);
  return result;
}

// An unreadable folder gives an empty list, not an error.
std::vector<std::string> App::GetSubfolders(const std::string& folder) {
  auto dir = fileSystem().openDirectory(folder);
  if (!dir) return {};
  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  std::vector<std::string> names;
  // Folders the scan would not enter (recycle bins, NAS metadata, the
  // quarantine) are not offered.
  for (const DirEntry& entry : (*dir)->entries()) {
    if (entry.type != EntryType::Directory) continue;
    if (folderNameExcluded(config.ExcludeFolders, entry.name) ||
        folderNameExcluded({std::string(kQuarantineFolder)}, entry.name)) {
      continue;
    }
    names.push_back(entry.name);
  }
  // Names that explorerCompare calls equal fall back to byte order, so the order is total and
  // repeatable.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if (const int c = explorerCompare(a, b); c != 0) return c < 0;
    return a < b;
  });
  std::vector<std::string> out;
  out.reserve(names.size());
  // Full paths, joined onto the folder asked for.
  for (const auto& name : names) out.push_back(paths::join(folder, name));
  return out;
}

// A copy of the totals the last scan kept, stopped scans included.
ScanStats App::lastScanStats() { return scanSlot.last(); }

}  // namespace dorvane
