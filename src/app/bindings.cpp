// The whole interface of the page in one place: every bound method. Event
// names live with the features that send them.
#include "bridge/bridge.h"
#include "app/app.h"
#include "find/search.h"
#include "stats/pareto.h"

namespace dorvane {

// Each string is the name the page calls, and each name matches its App method exactly, so a
// rename must change both sides. The page reaches App only through these bindings.
void bindApp(Bridge& b, App& app) {
  // Scanning
  b.bind("StartScan", app, &App::StartScan);
  b.bind("GetSubfolders", app, &App::GetSubfolders);
  // Copy and move
  b.bind("CheckFileConflicts", app, &App::CheckFileConflicts);
  // The index to keep up to date is optional for older callers.
  b.bind("CopyFiles", app, &App::CopyFiles, 1);
  // Deletion
  // The paths each number stands for are optional for older callers.
  b.bind("DeleteDBDupeFiles", app, &App::DeleteDBDupeFiles, 1);
  b.bind("DeleteFiles", app, &App::DeleteFiles, 1);
  b.bind("DeleteFilesByPaths", app, &App::DeleteFilesByPaths);
  b.bind("PathsWithoutCopy", app, &App::PathsWithoutCopy);
  // Quarantine
  b.bind("QuarantineDBDupeFiles", app, &App::QuarantineDBDupeFiles, 1);
  b.bind("QuarantineFiles", app, &App::QuarantineFiles, 1);
  b.bind("QuarantineFilesByPaths", app, &App::QuarantineFilesByPaths);
  b.bind("ListQuarantine", app, &App::ListQuarantine);
  b.bind("RestoreFromQuarantine", app, &App::RestoreFromQuarantine);
  b.bind("DeleteFromQuarantine", app, &App::DeleteFromQuarantine);
  // Ignore list
  b.bind("IgnoreDBGroup", app, &App::IgnoreDBGroup);
  b.bind("IgnoreDBFile", app, &App::IgnoreDBFile);
  b.bind("IgnoreSimilarGroup", app, &App::IgnoreSimilarGroup);
  b.bind("IgnoreSimilarFile", app, &App::IgnoreSimilarFile);
  b.bind("ListIgnored", app, &App::ListIgnored);
  b.bind("UnignoreEntries", app, &App::UnignoreEntries);
  // Replacement by hard links or clones
  b.bind("ReplaceDBDupeFiles", app, &App::ReplaceDBDupeFiles);
  b.bind("ReplaceFiles", app, &App::ReplaceFiles);
  b.bind("GetReplacementSupport", app, &App::GetReplacementSupport);
  b.bind("MeasureReplacementGain", app, &App::MeasureReplacementGain);
  // Finding
  b.bind("StartCompare", app, &App::StartCompare);
  b.bind("StartDBCompare", app, &App::StartDBCompare);
  // Needs an earlier search on the same database, and replaces that search's groups with the
  // confirmed ones.
  b.bind("ConfirmDBGroups", app, &App::ConfirmDBGroups);
  // Matching turned pictures is optional for older callers (off).
  b.bind("StartSimilarSearch", app, &App::StartSimilarSearch, 1);
  b.bind("QuarantineSimilarFiles", app, &App::QuarantineSimilarFiles);
  // Operation control
  b.bind("StopScan", app, &App::StopScan);
  b.bind("StopCompare", app, &App::StopCompare);
  b.bind("StopDBCompare", app, &App::StopDBCompare);
  b.bind("StopBenchmark", app, &App::StopBenchmark);
  b.bind("StopConfirm", app, &App::StopConfirm);
  b.bind("StopSimilarSearch", app, &App::StopSimilarSearch);
  b.bind("StopFileJob", app, &App::StopFileJob);
  // Index database
  b.bind("DeleteAllDBs", app, &App::DeleteAllDBs);
  // Search
  b.bind("SearchDB", app, &App::SearchDB);
  // Statistics
  b.bind("GetInfoStats", app, &App::GetInfoStats);
  b.bind("SetScanAsReference", app, &App::SetScanAsReference);
  b.bind("GetDirSizePareto", app, &App::GetDirSizePareto);
  b.bind("StopDirSizePareto", app, &App::StopDirSizePareto);
  // Export
  b.bind("GetExportText", app, &App::GetExportText);
  b.bind("SaveExport", app, &App::SaveExport);
  // Speed measurement
  b.bind("RunBenchmark", app, &App::RunBenchmark);
  b.bind("GetBenchmarkResult", app, &App::GetBenchmarkResult);
  b.bind("AutoTuneWorkers", app, &App::AutoTuneWorkers);
  // Configuration
  b.bind("GetConfig", app, &App::GetConfig);
  b.bind("GetConfigPath", app, &App::GetConfigPath);
  b.bind("GetConfigNotices", app, &App::GetConfigNotices);
  // Returns true at most once for each time the flag is set.
  b.bind("WasConfigCreated", app, &App::WasConfigCreated);
  b.bind("LoadConfigText", app, &App::LoadConfigText);
  // Switches the path in use back to the default file before loading it.
  b.bind("LoadDefaultConfigText", app, &App::LoadDefaultConfigText);
  // Writes the text to the current path only if it parses, and clears the stored load problems.
  b.bind("SaveConfigText", app, &App::SaveConfigText);
  // Like SaveConfigText, but also makes the given path the one in use, after the write succeeds.
  b.bind("SaveConfigFile", app, &App::SaveConfigFile);
  // The path in use stays unchanged when the file cannot be loaded.
  b.bind("LoadConfigFile", app, &App::LoadConfigFile);
  b.bind("SetTheme", app, &App::SetTheme);
  b.bind("SetVerifyBeforeDelete", app, &App::SetVerifyBeforeDelete);
  b.bind("SetDefaultDeleteAction", app, &App::SetDefaultDeleteAction);
  // Validates the folder first, then removes every entry with the same path before adding it back
  // if asked.
  b.bind("SetReferenceFolder", app, &App::SetReferenceFolder);
  // Returns nothing, so the page does not learn of a failed save.
  b.bind("SetScanRoot", app, &App::SetScanRoot);
  // Desktop integration
  b.bind("SelectFolder", app, &App::SelectFolder);
  b.bind("SelectDBFile", app, &App::SelectDBFile);
  b.bind("SelectConfigFile", app, &App::SelectConfigFile);
  b.bind("HasDesktopPickers", app, &App::HasDesktopPickers);
  // An empty path starts at the scan root, then home, then "/".
  b.bind("ListFolder", app, &App::ListFolder);
  // Returns the path on success, and an empty string for a blank path or a failure.
  b.bind("OpenFile", app, &App::OpenFile);
  // Returns an empty string on success, and a sentence for the user on failure.
  b.bind("ShowInFolder", app, &App::ShowInFolder);
  b.bind("FileExists", app, &App::FileExists);
  b.bind("GetVersion", app, &App::GetVersion);
  b.bind("GetAboutIcon", app, &App::GetAboutIcon);
  // Pictures
  b.bind("GetThumbnail", app, &App::GetThumbnail);
  b.bind("GetPreview", app, &App::GetPreview);
  b.bind("CancelMedia", app, &App::CancelMedia);
  // Help
  b.bind("LoadHelp", app, &App::LoadHelp);
}

}  // namespace dorvane
