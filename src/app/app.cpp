/*
 * Loads the configuration at startup, stops every running job at shutdown, deletes the index
 * database and opens the file and folder dialogs. Startup adopts a leniently parsed file with its
 * notices; otherwise the defaults are in force, and only a missing file is replaced by them.
 * Shutdown stops the job slots first, then waits for runMu to come free. Deleting the database
 * takes the file-change lock and runMu together. It returns Busy while an operation runs and
 * Refused while the quarantine still has records in that database.
 */
#include "app/app.h"

#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "index/database.h"
#include "index/quarantine_records.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane {

void App::startup(WindowContext* context, const std::string& configPath) {
  // Release order publishes the pointer to threads that read ctx.
  ctx.store(context, std::memory_order_release);
  if (context) {
    setLogSink([context](std::string_view text) { context->logError(text); });
  }
  {
    std::unique_lock lock(cfgMu);
    cfgPath = configPath;
  }
  defaultCfgPath = configPath;
  if (auto loaded = LoadConfigLenient(configPath)) {
    adoptParsedConfig(std::move(*loaded));
    return;
  }
  // An unusable file never stops the program: the defaults are in force. Only
  // a missing file is replaced, so a file with a typo is not overwritten before
  // the user has seen it in the Config tab.
  Config defaults = DefaultConfig();
  const bool exists = platform::readFile(configPath).has_value();
  if (!exists) {
    (void)SaveConfig(defaults, configPath);
    // Records that the defaults file was written during this startup.
    configJustCreated.store(true);
  } else {
    // Parses the file a second time only to get the error text for the message and the Config tab.
    markConfigUnloadable(configPath);
  }
  setConf(std::move(defaults));
}

void App::adoptParsedConfig(ParsedConfig parsed) {
  std::vector<std::string> notices;
  for (const ConfigNotice& n : parsed.notices) {
    notices.push_back(n.text());
    logErrorf("configuration: %s", notices.back());
  }
  // cfgMu is taken only after the notices are formatted and logged, so logging happens outside the
  // lock.
  std::unique_lock lock(cfgMu);
  cfg = std::make_shared<const Config>(std::move(parsed.config));
  cfgNotices = std::move(notices);
  cfgUnloadable.clear();
}

void App::markConfigUnloadable(const std::string& path) {
  auto loaded = LoadConfigLenient(path);
  std::unique_lock lock(cfgMu);
  // If this second load succeeds, the stored error is cleared instead.
  cfgUnloadable = loaded ? std::string() : loaded.error();
  cfgNotices.clear();
  if (!cfgUnloadable.empty()) {
    logErrorf("configuration %s cannot be loaded, the defaults are in force and the file is "
              "left as it is: %s",
              path, cfgUnloadable);
  }
}

void App::shutdown(std::chrono::milliseconds grace) {
  StopScan();
  StopCompare();
  StopDBCompare();
  StopBenchmark();
  StopConfirm();
  StopSimilarSearch();
  // Waits at most grace, polling every 20 ms. It returns as soon as runMu can be taken, meaning no
  // operation holds it; otherwise it returns at the deadline.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    std::unique_lock lock(runMu, std::try_to_lock);
    if (lock.owns_lock()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void App::invalidateExtStats() {
  std::lock_guard lock(dataMu);
  extStats.invalidate();
}

void App::StopScan() { scanSlot.stop(); }
void App::StopCompare() { compareSlot.stop(); }
void App::StopDBCompare() { dbCompareSlot.stop(); }
void App::StopBenchmark() { benchmarkSlot.stop(true); }
void App::StopConfirm() { confirmSlot.stop(); }
void App::StopSimilarSearch() { similarSlot.stop(); }
void App::StopFileJob() { fileJobSlot.stop(); }

ActionResult App::DeleteAllDBs() {
  // Held until return, so no file change runs while the database is checked and removed.
  const auto changing = lockFileChanges();
  // A scan, comparison or duplicate search works on the database: deleting
  // it underneath would throw their work away.
  std::unique_lock running(runMu, std::try_to_lock);
  if (!running.owns_lock()) {
    return actionResult(Outcome::Busy,
                        "Error deleting database: an operation is using it. Stop it or wait "
                        "until it has finished.");
  }
  std::vector<std::string> problems;
  int removed = 0;
  // Without a configuration snapshot nothing is removed, and the result reads "No database files
  // found".
  if (const auto snapshot = conf()) {
    const std::string db = defaultDBPath(*snapshot);
    // The records of the files held in the quarantine live in this database:
    // without them the files could no longer be restored from the page.
    // A file that is no readable index holds no records anyone could use.
    if (fileSystem().info(db)) {
      // If opening or listing fails, records holds an error and the deletion goes ahead.
      auto opened = OpenExistingDB(db);
      auto records = opened ? listQuarantineRecords(*opened)
                            : Result<std::vector<QuarantineRecord>>(Err(opened.error()));
      if (records && !records->empty()) {
        const size_t n = records->size();
        return actionResult(
            Outcome::Refused,
            fmt::format("Error deleting database: the quarantine holds {} {} ({}), and the records "
                        "to restore "
                        "{} live in this database. Restore or delete {} in the Quarantine section "
                        "first; the "
                        "database is kept.",
                        n, n == 1 ? "file" : "files",
                        paths::join(paths::clean(snapshot->ScanRoot), kQuarantineFolder),
                        n == 1 ? "it" : "them", n == 1 ? "it" : "them"));
      }
    }
    // The database and its SQLite write-ahead log, shared-memory and rollback journal files. Each
    // one is tried even when an earlier one fails.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::string path = db + suffix;
      auto outcome = platform::removeFile(path);
      if (!outcome) {
        problems.push_back(path + ": " + outcome.error());
      } else if (*outcome == platform::RemoveOutcome::Removed) {
        // Only files actually removed are counted; one that was not there counts neither as
        // removed nor as a problem.
        ++removed;
      }
    }
  }
  // Runs even after failures, since some files may already be gone.
  invalidateExtStats();
  if (!problems.empty()) {
    std::string text = "Error deleting database: ";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
    return actionResult(Outcome::Failed, std::move(text));
  }
  return actionResult(Outcome::Done, removed > 0 ? "Database deleted" : "No database files found");
}

std::string App::SelectFolder() {
  auto* c = context();
  // With no window context, the result is an empty string.
  return c ? c->pickFolder("Select Folder") : std::string();
}

std::string App::SelectDBFile() {
  auto* c = context();
  return c ? c->pickFile("Select Database File", {{"Database Files", "*.db"}}) : std::string();
}

std::string App::SelectConfigFile() {
  auto* c = context();
  return c ? c->pickFile("Select Config File", {{"Config Files", "*.yaml;*.yml"}})
           : std::string();
}

}  // namespace dorvane
