// The one application object. Its bound methods are the page's whole interface
// (see bindings.cpp); each is defined in app/, in the file of its feature, and
// calls the feature's library below. App holds the configuration in force, the
// last results and figures, a slot per long operation (app/operation_slot.h:
// its cancel function and its figures, under a lock of its own) and three
// locks:
//   runMu     one long operation at a time; only ever try-locked (OperationGuard)
//   dataMu    last results, the extension-statistics cache
//   cfgMu     reader/writer: cfg and cfgPath
// The three short locks are held only while a field is copied or replaced (cfgMu
// also while a changed setting is written) and never two at once.
//
// Thread safety: every public method may be called from any thread at any time
// after startup(); the bridge runs each call on a thread of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/operation_slot.h"
#include "base/result.h"
#include "bridge/window_context.h"
#include "config/config.h"
#include "find/compare.h"
#include "find/copy.h"
#include "find/dbcompare.h"
#include "index/ignored.h"
#include "media/media.h"
#include "platform/desktop.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "safedelete/content_veto.h"
#include "safedelete/planner.h"
#include "safedelete/quarantine.h"
#include "safedelete/reference.h"
#include "safedelete/remove.h"
#include "safedelete/replace.h"
#include "safedelete/verify.h"
#include "scan/scan_result.h"
#include "scan/scan_stats.h"
#include "similar/similar.h"
#include "stats/benchmark.h"
#include "stats/info.h"

namespace dorvane {

class OperationGuard;
struct MediaState;
struct SearchResponse;
struct ParetoResult;
struct DBSearchResult;
namespace platform {
class FileLock;
}

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called once by the shell before the page can call anything: installs the
  // error log, loads the configuration at configPath (or falls back to the
  // defaults, writing them when the file does not exist).
  void startup(WindowContext* ctx, const std::string& configPath);

  // Asks every running operation to stop and waits up to grace for the run
  // lock, so that open transactions end cleanly before the program exits.
  void shutdown(std::chrono::milliseconds grace);

  // --- configuration (bound) ---
  std::shared_ptr<const Config> GetConfig();
  std::string GetConfigPath();
  // What is wrong with the configuration file in force, one line each (a key
  // that fell back to its default, with its line and the reason; a file that
  // cannot be read at all); empty once the file is fixed.
  std::vector<std::string> GetConfigNotices();
  bool WasConfigCreated();
  std::string LoadConfigText();
  std::string LoadDefaultConfigText();
  Status SaveConfigText(const std::string& text);
  Status SaveConfigFile(const std::string& path, const std::string& text);
  Result<std::string> LoadConfigFile(const std::string& path);
  Status SetTheme(const std::string& theme);
  Status SetVerifyBeforeDelete(bool on);
  // "delete" or "quarantine": what the red button of the result tabs does.
  Status SetDefaultDeleteAction(const std::string& action);
  void SetScanRoot(const std::string& path);
  // Adds folder to the reference folders (on) or takes it out; an absolute
  // path only.
  Status SetReferenceFolder(const std::string& folder, bool on);

  // --- scanning (bound; app/scan_ops.cpp) ---
  ScanResult StartScan(const std::vector<std::string>& folders, bool removeMissing, bool hashNow);
  std::vector<std::string> GetSubfolders(const std::string& folder);

  // --- copy and move (bound; app/copy_ops.cpp) ---
  std::vector<std::string> CheckFileConflicts(const std::vector<std::string>& paths,
                                              const std::string& destination);
  // A file placed below the scan root of the index at dbPath (optional for
  // older callers) gets its row there; a file moved away loses its row.
  CopyFilesResult CopyFiles(const std::vector<std::string>& paths, const std::string& destination,
                            const std::string& action, bool move, const std::string& dbPath);

  // --- deletion (bound; app/delete_*.cpp, the checks in safedelete/) ---
  // Deletes files of the last duplicate groups, named by FileIndex; a group
  // never loses its last copy (delete_groups.cpp).
  // expectedPaths (optional for older callers) names the file the caller means
  // by each number; a number that names another file now is not deleted.
  DeleteResult DeleteDBDupeFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                                 const std::vector<std::string>& expectedPaths = {});
  // Deletes the new files of pairs of the last comparison, named by position;
  // the indexed copy of a pair must remain (delete_pairs.cpp). expectedPaths as
  // above, the new file of each pair.
  DeleteResult DeleteFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                           const std::vector<std::string>& expectedPaths = {});
  DeleteResult DeleteFilesByPaths(const std::vector<std::string>& paths, const std::string& dbPath);
  // Which of paths have no copy in the index at dbPath that would remain
  // (pathsWithoutCopy), for the question before a delete by path.
  CopyCheck PathsWithoutCopy(const std::vector<std::string>& paths, const std::string& dbPath);

  // --- quarantine (bound; app/quarantine_ops.cpp, the moves in safedelete/quarantine) ---
  // The three deletes, moving the files into the quarantine of dbPath instead,
  // with the same checks.
  DeleteResult QuarantineDBDupeFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                                     const std::vector<std::string>& expectedPaths = {});
  DeleteResult QuarantineFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                               const std::vector<std::string>& expectedPaths = {});
  DeleteResult QuarantineFilesByPaths(const std::vector<std::string>& paths,
                                      const std::string& dbPath);
  QuarantineListing ListQuarantine(const std::string& dbPath);

  // --- replacement by hard links or clones (bound; app/replace_ops.cpp) ---
  // The deletes of duplicate groups and of compared pairs, keeping each
  // copy's name: how is "link" (the name leads to the kept file) or "clone"
  // (a file of its own sharing the kept file's storage). Same checks, lock,
  // progress and answer as the deletes; both files must lie in the scan root
  // of dbPath.
  DeleteResult ReplaceDBDupeFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                                  const std::vector<std::string>& expectedPaths,
                                  const std::string& how);
  DeleteResult ReplaceFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                            const std::vector<std::string>& expectedPaths, const std::string& how);
  // Why the volume of dbPath's scan root cannot do each replacement (empty:
  // it can), found by trying.
  ReplacementSupport GetReplacementSupport(const std::string& dbPath);
  // What replacing these files of the last duplicate search would free, by
  // links and by clones (measureReplacementGain). A number whose file is not
  // the expected path, a reference file and a group with every file selected
  // count nothing, as the replacement leaves them.
  ReplacementGain MeasureReplacementGain(const std::vector<int64_t>& indexes,
                                         const std::vector<std::string>& expectedPaths);
  QuarantineResult RestoreFromQuarantine(const std::vector<int64_t>& ids, const std::string& dbPath);
  QuarantineResult DeleteFromQuarantine(const std::vector<int64_t>& ids, const std::string& dbPath);

  // --- ignore list (bound; app/ignore_ops.cpp, the rows in index/ignored) ---
  // Hides the group of the last duplicate search that holds these files, as
  // long as it keeps exactly these files unchanged (a rescan of unchanged
  // files keeps it hidden; a changed, added or removed copy brings it back).
  Status IgnoreDBGroup(const std::vector<std::string>& paths, const std::string& dbPath);
  // Leaves the file out of every group as long as it keeps its size and
  // partial hash.
  Status IgnoreDBFile(const std::string& path, const std::string& dbPath);
  // The same for Similar images: a group stays hidden while its files stay
  // as they are (a group found again among these files alone is hidden too,
  // whatever the similarity), a picture leaves every group until it changes.
  Status IgnoreSimilarGroup(const std::vector<std::string>& paths, const std::string& dbPath);
  Status IgnoreSimilarFile(const std::string& path, const std::string& dbPath);
  // Every entry, each marked Stale where its files changed or are gone.
  IgnoredListing ListIgnored(const std::string& dbPath);
  // Takes entries of the ignore list back; their groups return at the next search.
  Status UnignoreEntries(const std::vector<int64_t>& ids, const std::string& dbPath);

  // --- confirmation (bound; app/confirm_ops.cpp) ---
  // Confirms the groups of the last duplicate search of dbPath by whole
  // content; the answer replaces the kept groups.
  DBDupeResult ConfirmDBGroups(const std::string& dbPath);
  void StopConfirm();
  // Asks the running copy or move, delete, move to the quarantine, restore or
  // emptying of the quarantine to stop after the file at hand; it then
  // reports what it did. Nothing when none runs.
  void StopFileJob();
  // --- finding (bound; app/compare_ops.cpp, app/dbcompare_ops.cpp) ---
  CompareResult StartCompare(const std::string& dbPath, const std::string& folder,
                             bool includeSubfolders);
  DBDupeResult StartDBCompare(const std::string& dbPath);

  // --- similar pictures (bound, app/similar_ops.cpp) ---
  // Fingerprints the pictures of the index at dbPath (only those new or
  // changed since their last fingerprint) and groups those within distance
  // bits of their group's best image; "similar-progress" events report
  // (done, total, decoded, to decode). The groups are kept for the disposal.
  // With turns, pictures turned by a quarter or half turn and mirror images
  // match too (the page passes its switch, which `similar_turns` presets).
  similar::SimilarResult StartSimilarSearch(const std::string& dbPath, int64_t distance,
                                            bool turns);
  void StopSimilarSearch();
  // Moves files of the last similar groups, named by FileIndex, into the
  // quarantine of dbPath; never deletes. A file goes only while a picture of
  // its group stays unselected and is on disk at the moment of the move.
  // expectedPaths names the file the caller means by each number.
  DeleteResult QuarantineSimilarFiles(const std::vector<int64_t>& indexes,
                                      const std::string& dbPath,
                                      const std::vector<std::string>& expectedPaths);

  // --- operation control (bound) ---
  void StopScan();
  void StopCompare();
  void StopDBCompare();
  void StopBenchmark();

  // --- index database (bound) ---
  // "Database deleted" or "No database files found"; failed with "Error deleting
  // database: ..." when a file stays, busy while an operation uses it.
  ActionResult DeleteAllDBs();

  // --- search (bound, app/search_ops.cpp) ---
  // Files of the index at dbPath whose name or path matches the words of query
  // (or the expression, when regex is set); failures travel in Error.
  SearchResponse SearchDB(const std::string& dbPath, const std::string& query, bool regex);

  // --- statistics (bound, app/stats_ops.cpp) ---
  // Size by folder of the index at dbPath (see stats/pareto.h); failures to
  // open or read the index reject the call.
  // Sends "pareto-progress" (rows read, rows of the folder); a stopped view
  // rejects with a text beginning "Stopped:".
  Result<ParetoResult> GetDirSizePareto(const std::string& dbPath, const std::string& folder,
                                        bool includeFiles);
  // Stops every running size view. Its own stop: a view only reads, so it
  // neither waits for a delete nor may a Stop meant for it end one.
  void StopDirSizePareto();

  // --- export (bound, app/export_ops.cpp) ---
  // The export text (format "csv" or "json") of a tab's last results: kind
  // "dupes", "compare", "search" and "sizes" the last answers of this
  // program, "quarantine" the quarantine of the index at dbPath as it is now.
  // Files no longer there are left out.
  Result<std::string> GetExportText(const std::string& kind, const std::string& format,
                                    const std::string& dbPath);
  // The same text written to the file the desktop's save chooser gives; the
  // path written, or the empty text when the chooser was cancelled.
  Result<std::string> SaveExport(const std::string& kind, const std::string& format,
                                 const std::string& dbPath);

  // --- Info figures (bound, app/info_ops.cpp) ---
  // The figures of the configured index and of the last operations; selection
  // names pair positions of the last comparison. Never fails: what cannot be
  // read stays zero or empty.
  InfoStats GetInfoStats(const std::vector<int64_t>& selection);
  // Saves the last speed measurement's speeds as the reference; the
  // confirmation, or "Error saving config: ..." when the file cannot be written.
  ActionResult SetScanAsReference();

  // --- speed measurement (bound, app/benchmark_ops.cpp) ---
  // Samples up to 1,000 eligible files below folder and measures listing,
  // reading and hashing them; a normal end (also "no files") is stored.
  BenchmarkResult RunBenchmark(const std::string& folder);
  // The last stored speed measurement.
  BenchmarkResult GetBenchmarkResult();
  // Measures hashing with a few worker counts below folder and saves the
  // fastest (the smallest within 5 % of it) as hash_workers.
  BenchmarkResult AutoTuneWorkers(const std::string& folder);

  // --- pickers (bound) ---
  std::string SelectFolder();
  std::string SelectDBFile();
  std::string SelectConfigFile();
  // The page's own chooser where the desktop has none (app/app_pickers.cpp).
  bool HasDesktopPickers();
  Result<platform::FolderListing> ListFolder(const std::string& path, const std::string& patterns);

  // --- desktop integration (bound) ---
  // The path when it was opened; empty for a blank path or a failure, which
  // goes to the shell's log.
  std::string OpenFile(const std::string& path);
  // Empty on success or for a blank path, else the error text for the page.
  std::string ShowInFolder(const std::string& path);
  bool FileExists(const std::string& path);
  std::string GetVersion();
  // "data:image/png;base64," and the embedded icon.
  std::string GetAboutIcon();

  // --- pictures (bound, app/media_ops.cpp) ---
  // A thumbnail (or a preview whose longer side is at most side pixels) and
  // the facts of the file at path. Refused for a path outside the roots the
  // page works on (the configured scan root, the roots of the indexes it
  // searched, compared against or listed, the compared folder), one with a
  // ".." element and a link. A file that cannot be shown answers with Error.
  // ticket names the request for CancelMedia; it may be empty.
  Result<media::MediaAnswer> GetThumbnail(const std::string& path, const std::string& ticket);
  Result<media::MediaAnswer> GetPreview(const std::string& path, int64_t side, const std::string& ticket);
  // The page no longer wants these requests: queued ones never decode and
  // running ones stop at their next check.
  void CancelMedia(const std::vector<std::string>& tickets);

  // --- help (bound) ---
  // The Help tab's HTML: the Markdown file beside the executable, else the
  // built-in guide. Never fails.
  std::string LoadHelp();

  // --- internal ---
  // A snapshot of the configuration in force (null before start-up). Lists are
  // never modified in place, so the snapshot stays stable.
  std::shared_ptr<const Config> conf() const;
  void setConf(Config config);
  // Copies the configuration, applies change, saves the copy to cfgPath and
  // only then makes it the configuration in force; a failed save changes nothing.
  Status updateConf(const std::function<void(Config&)>& change);
  // Marks the cached statistics by file type stale; every scan, delete and
  // database deletion calls it when it ends.
  void invalidateExtStats();
  // The end of every delete operation: removes the approved files and their
  // rows, adds the removal's problems to those of the decisions, marks the
  // statistics by file type stale and builds the answer for the page.
  // With Disposal::Quarantine the approved files are moved into the
  // quarantine instead (app/quarantine_ops.cpp). With root given, files
  // outside it are refused (paths named by the caller must be indexed files).
  // Link and Clone keep the copy's name and replace what it holds
  // (safedelete/replace.h).
  enum class Disposal { Delete, Quarantine, Link, Clone };
  DeleteResult carryOutDeletes(DeletePlan plan, const std::string& dbPath, Disposal disposal,
                               std::stop_token stop, const std::string& root = {}) {
    Problems& problems = plan.problems;
    DeleteTally& tally = plan.tally;
    // A file the confirmation found different from the copy it relies on
    // stays, whatever the verification setting.
    // The planner refuses reference files when it decides; this catches the
    // other names of a file (hard links) that the plan adds for it.
    std::vector<PlannedDelete> unreferenced;
    unreferenced.reserve(plan.items.size());
    {
      const ReferenceFolders refs = referenceFolders();
      for (const PlannedDelete& item : plan.items) {
        if (auto why = refs.refusal(item.path, disposalVerb(disposal))) {
          problems.push_back(std::move(*why));
          tally.refused(item);
          continue;
        }
        unreferenced.push_back(item);
      }
    }
    VetoedPlan vetoed = withoutProvenDifferent(unreferenced, dbPath, fileSystem());
    addProblems(problems, std::move(vetoed.problems));
    tally.refused(vetoed.refused, vetoed.refusedIntegrityOnly);
    if (disposal == Disposal::Link || disposal == Disposal::Clone) {
      return carryOutReplace(vetoed.plan, dbPath, tally, std::move(problems),
                             disposal == Disposal::Link ? Replacement::Link : Replacement::Clone,
                             stop);
    }
    if (disposal == Disposal::Quarantine) {
      return carryOutQuarantine(vetoed.plan, dbPath, tally, std::move(problems), stop);
    }
    RemovalOutcome removal;
    const size_t total = vetoed.plan.size();
    const size_t done = inBatches(vetoed.plan, stop, [&](const std::vector<PlannedDelete>& batch) {
      RemovalOutcome part = removeFilesAndRecords(batch, dbPath, fileSystem(), root);
      removal.deleted.insert(removal.deleted.end(), part.deleted.begin(), part.deleted.end());
      addProblems(removal.problems, std::move(part.problems));
      removal.refused += part.refused;
      removal.refusedIntegrityOnly += part.refusedIntegrityOnly;
    });
    addProblems(problems, std::move(removal.problems));
    tally.refused(removal.refused, removal.refusedIntegrityOnly);
    if (done < total) {
      int64_t left = 0, leftIntegrityOnly = 0;
      for (size_t i = done; i < total; ++i, ++left) {
        if (vetoed.plan[i].integrityOnly) ++leftIntegrityOnly;
      }
      problems.push_back(stoppedText(left, "deleted"));
      tally.refused(left, leftIntegrityOnly);
    }
    invalidateExtStats();
    return newDeleteResult(std::move(removal.deleted), tally, std::move(problems));
  }
  // What a plan of this operation is taken with: the setting, the reference
  // folders in force, the verb of the disposal, the file system, Stop and the
  // verification's progress.
  PlanSettings planSettings(bool verifyOn, Disposal disposal, std::stop_token stop) {
    PlanSettings s;
    s.verifyOn = verifyOn;
    s.refs = referenceFolders();
    s.verb = disposalVerb(disposal);
    s.fs = &fileSystem();
    s.stop = std::move(stop);
    s.progress = [this](int64_t done, int64_t total) { emitVerifyProgress(done, total); };
    return s;
  }
  // The reference folders in force: their files are never disposed of.
  ReferenceFolders referenceFolders() const {
    const auto snapshot = conf();
    return snapshot ? ReferenceFolders(snapshot->ReferenceFolders) : ReferenceFolders();
  }
  // Drops what the ignore list of dbPath hides from groups and numbers the
  // files and groups again without gaps; answers how many groups it hid
  // whole (app/ignore_ops.cpp).
  int64_t withoutIgnored(std::vector<DBDupeGroup>& groups, const std::string& dbPath);
  // The same for groups of similar pictures (their numbers stay as they are).
  int64_t withoutIgnoredSimilar(std::vector<similar::SimilarGroup>& groups,
                                const std::string& dbPath);
  // Sets Reference on every file of groups that lies in a reference folder.
  void markReferenceFiles(std::vector<DBDupeGroup>& groups) const {
    const ReferenceFolders refs = referenceFolders();
    for (DBDupeGroup& g : groups) {
      for (DBDupeFile& f : g.Files) f.Reference = refs.contains(f.FilePath);
    }
  }
  static std::string_view disposalVerb(Disposal disposal) {
    switch (disposal) {
      case Disposal::Quarantine:
        return "move to the quarantine";
      case Disposal::Link:
      case Disposal::Clone:
        return "replace";
      case Disposal::Delete:
        break;
    }
    return "delete";
  }
  // The answer of a delete stopped before anything was removed.
  static DeleteResult stoppedBeforeRemoval(int64_t total, bool verifyOn) {
    return newDeleteResult(
        {}, 0, 0, total, verifyOn,
        {Problem("Stopped before anything was removed; the files are as they were",
                 ErrorCode::Stopped)});
  }
  // The files a removal hands to one call of the removal: the grain of Stop.
  static constexpr size_t kRemovalBatch = 100;
  // "Stopped: 12 files were not deleted"
  static Problem stoppedText(int64_t left, std::string_view what) {
    return Problem("Stopped: " + std::to_string(left) +
                       (left == 1 ? " file was not " : " files were not ") + std::string(what),
                   ErrorCode::Stopped);
  }
  // The end of a replacement by links or clones (app/replace_ops.cpp), in
  // batches as the deletes.
  DeleteResult carryOutReplace(const std::vector<PlannedDelete>& plan, const std::string& dbPath,
                               DeleteTally tally, Problems problems, Replacement how,
                               std::stop_token stop);
  DeleteResult carryOutQuarantine(const std::vector<PlannedDelete>& plan, const std::string& dbPath,
                                  DeleteTally tally, Problems problems, std::stop_token stop);
  // Deletes, copies, moves and the deletion of the database run one at a time,
  // whoever calls them: each decides from what is on disk which copy remains,
  // and two at once could each rely on a file that the other removes. Waits
  // for the one running.
  std::unique_lock<std::mutex> lockFileChanges() { return std::unique_lock(fileChangeMu); }
  // The stop token of the file job that the caller, holding the file-changes
  // lock, begins now; StopFileJob requests it.
  std::stop_token beginFileJob() {
    std::stop_source source;
    fileJobSlot.arm([source]() mutable { source.request_stop(); });
    return source.get_token();
  }
  // "file-progress" (done, total) to the page: the files a copy, move, delete,
  // quarantine move or restore has handled.
  // Hands the plan to act in batches of kRemovalBatch, so that a Stop takes
  // effect between them and the page sees the work advance; each batch is one
  // transaction of the index. Answers how many items were handed over.
  template <class Act>
  size_t inBatches(const std::vector<PlannedDelete>& plan, std::stop_token stop, Act act) {
    const size_t total = plan.size();
    size_t done = 0;
    for (; done < total && !stop.stop_requested(); done += kRemovalBatch) {
      const auto first = plan.begin() + static_cast<std::ptrdiff_t>(done);
      act(std::vector<PlannedDelete>(
          first, first + static_cast<std::ptrdiff_t>(std::min(kRemovalBatch, total - done))));
      emitFileProgress(static_cast<int64_t>(std::min(total, done + kRemovalBatch)),
                       static_cast<int64_t>(total));
    }
    return std::min(done, total);
  }
  void emitFileProgress(int64_t done, int64_t total) {
    if (WindowContext* c = context(); c && total > 0) {
      c->emit("file-progress", nlohmann::json::array({done, total}));
    }
  }
  // "verify-progress" (done, total) to the page; nothing before start-up.
  void emitVerifyProgress(int64_t done, int64_t total) {
    dorvane::emitVerifyProgress(context(), done, total);
  }
  // The window context, or null before start-up.
  WindowContext* context() const { return ctx.load(std::memory_order_acquire); }
  // Replaces how helper programs are started, so tests see what would run.
  // REQUIRES: no desktop method is running.
  void setLauncher(platform::Launcher launcher);
  // The totals of the last scan that took the run lock (also a stopped one).
  ScanStats lastScanStats();
  // Copies of the results of the last successful comparison and duplicate
  // search (the pairs and groups that later calls address by number).
  std::vector<Duplicate> lastDupes();
  CompareStats lastCompareStats();
  std::vector<DBDupeGroup> lastDBDupeGroups();
  DBDupeStats lastDBCompareStats();
  // The file system the operations use; tests substitute a double before the
  // first operation starts.
  FileSystem& fileSystem() const {
    FileSystem* fs = fs_.load(std::memory_order_acquire);
    return fs ? *fs : realFileSystem();
  }
  void setFileSystem(FileSystem& fs) { fs_.store(&fs, std::memory_order_release); }
  // Set by a caller that holds the index's lock across processes for its
  // whole run (the command line); operations then take none of their own.
  void setIndexLockHeld(bool held) { indexLockHeld_.store(held, std::memory_order_release); }
  // The thumbnails' disk cache (Locations::thumbnailDir); set before the
  // first picture, empty keeps none.
  void setThumbnailFolder(std::string folder) {
    std::lock_guard lock(dataMu);
    thumbnailFolder_ = std::move(folder);
  }
  std::string thumbnailFolder() {
    std::lock_guard lock(dataMu);
    return thumbnailFolder_;
  }
  bool indexLockHeld() const { return indexLockHeld_.load(std::memory_order_acquire); }
  // The index's lock across processes (platform::lockIndex) for the index at
  // dbPath, or the configured one when dbPath is empty: taken by a long
  // operation and by each change of files the page asks for (deletes,
  // quarantine moves, restores, copies), so that none runs while another
  // Dorvane program works on that index. Holders in this process share one
  // lock (a second lock of the same folder from this process would be
  // refused). A Locked error when another program holds it; null when this
  // process holds it for its whole run or there is nothing to lock yet.
  Result<std::shared_ptr<platform::FileLock>> holdIndex(const std::string& dbPath);
  // The answer of a change of files refused because another program holds the index.
  template <class R>
  static R refusedIndexHeld() {
    R r;
    r.Kind = outcomeName(Outcome::Busy);
    r.Message = r.Summary = std::string(kIndexHeldElsewhere);
    return r;
  }
  static constexpr std::string_view kIndexHeldElsewhere =
      "Refused: another Dorvane program (a command line, a timer or another window) is working "
      "on this index; nothing was changed. Try again when it has finished.";
  // The logical processors the auto-tune plans for; tests pretend other machines.
  int processorCount() const;
  void setProcessorCount(int n) { processors_.store(n, std::memory_order_relaxed); }

 private:
  friend class OperationGuard;

  // The deletes and the moves into the quarantine (delete_groups.cpp,
  // delete_pairs.cpp, delete_paths.cpp): the lock, the settings, the plan
  // (safedelete/planner.h) and carryOutDeletes.
  DeleteResult disposeDBDupeFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                                  const std::vector<std::string>& expectedPaths, Disposal disposal);
  DeleteResult disposeFiles(const std::vector<int64_t>& indexes, const std::string& dbPath,
                            const std::vector<std::string>& expectedPaths, Disposal disposal);
  DeleteResult disposeFilesByPaths(const std::vector<std::string>& paths,
                                   const std::string& dbPath, Disposal disposal);

  // A folder whose files the page may ask pictures of (see GetThumbnail).
  void allowMediaRoot(const std::string& folder);
  Result<media::MediaAnswer> mediaOf(const std::string& path, int side, const std::string& ticket);

  // Remembers why the configuration file at path cannot be loaded (nothing
  // when it can), so that no setting overwrites it.
  void markConfigUnloadable(const std::string& path);
  // Puts a file's record in force with its notices.
  void adoptParsedConfig(ParsedConfig parsed);
  // False only when the file system says that path is gone.
  bool stillThere(const std::string& path);

  std::atomic<WindowContext*> ctx{nullptr};
  std::shared_ptr<const Config> cfg;
  std::string cfgPath;
  std::string defaultCfgPath;
  std::string cfgUnloadable;  // cfgMu: why the file at cfgPath cannot be loaded
  std::vector<std::string> cfgNotices;  // cfgMu: the keys of that file that fell back
  // The long operations, each with the figures it keeps; the file jobs
  // (deletes, moves, copies, restores) share one, one at a time.
  OperationSlot<ScanStats> scanSlot;
  OperationSlot<CompareStats> compareSlot;
  OperationSlot<DBDupeStats> dbCompareSlot;
  OperationSlot<BenchmarkResult> benchmarkSlot;
  OperationSlot<> confirmSlot;
  OperationSlot<> similarSlot;
  OperationSlot<> fileJobSlot;
  std::vector<Duplicate> currentDupes;
  // The compared folder's files by path, with the partial hashes of the last
  // comparison (computed with compareChunkSize), for CopyFiles.
  std::unordered_map<std::string, FileRecord> compareHashes;
  int64_t compareChunkSize = 0;
  std::vector<DBDupeGroup> currentDBDupeGroups;
  // The last answers of the comparison, search and size view, for the export.
  std::shared_ptr<const CompareResult> lastCompared;
  std::shared_ptr<const std::vector<DBSearchResult>> lastFound;
  std::shared_ptr<const ParetoResult> lastSizes;
  std::string currentDBDupePath;  // the index the kept groups came from
  std::vector<similar::SimilarGroup> currentSimilarGroups;
  std::string currentSimilarPath;  // the index the similar groups came from

  std::mutex runMu;
  std::mutex fileChangeMu;
  std::mutex sizeViewMu;
  std::map<int64_t, std::stop_source> sizeViews;  // sizeViewMu; the running size views
  int64_t nextSizeView = 0;                       // sizeViewMu
  std::mutex dataMu;
  mutable std::shared_mutex cfgMu;

  platform::Launcher launcher = platform::systemLauncher();

  std::atomic<bool> configJustCreated{false};
  ExtStatsCache extStats;  // dataMu
  std::atomic<FileSystem*> fs_{nullptr};
  std::atomic<int> processors_{0};
  std::shared_ptr<MediaState> media_;  // made at the first picture (mediaOnce)
  std::once_flag mediaOnce;
  std::atomic<bool> indexLockHeld_{false};
  std::string thumbnailFolder_;  // dataMu
  std::mutex indexHoldMu;
  // By the folder of the index: the locks this process holds now.
  std::unordered_map<std::string, std::weak_ptr<platform::FileLock>> indexHolds;  // indexHoldMu
};

// Registers every bound method of app with the bridge (bindings.cpp).
class Bridge;
void bindApp(Bridge& bridge, App& app);

}  // namespace dorvane
