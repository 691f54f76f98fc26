// Copy and move of the Compare and Search tabs (CheckFileConflicts, CopyFiles).
#include "app/app.h"
#include "find/copy.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

namespace dorvane {

std::vector<std::string> App::CheckFileConflicts(const std::vector<std::string>& paths,
                                                 const std::string& destination) {
  return checkFileConflicts(paths, destination, fileSystem());
}

CopyFilesResult App::CopyFiles(const std::vector<std::string>& paths,
                               const std::string& destination, const std::string& action,
                               bool move, const std::string& dbPath) {
  // Both holds last until the function returns, across the copying and the index update.
  const auto changing = lockFileChanges();
  const auto indexHeld = holdIndex(dbPath);
  // When another holder has the index, the call returns before any file is touched.
  if (!indexHeld) {
    CopyFilesResult refused;
    refused.Errors.emplace_back(kIndexHeldElsewhere);
    return refused;
  }
  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  // The token is the one StopFileJob triggers. It is checked once before each file.
  const std::stop_token stop = beginFileJob();
  // One file at a time: Stop takes effect between files (a move across
  // volumes reads each whole file to verify it), and the page sees each one.
  CopyFilesResult r;
  const auto total = static_cast<int64_t>(paths.size());
  for (int64_t i = 0; i < total; ++i) {
    if (stop.stop_requested()) {
      r.Stopped = true;
      // With 5 paths and the stop seen at i = 2, left is 3 and the error reads "Stopped: 3 files
      // were not copied".
      const int64_t left = total - i;
      r.Errors.push_back(fmt::format("Stopped: {} {} not {}", left,
                                     left == 1 ? "file was" : "files were",
                                     move ? "moved" : "copied"));
      break;
    }
    // snapshot can be null, so the raw pointer passed to ShouldVerifyBeforeDelete can be null too.
    CopyFilesResult one = copyFiles({paths[static_cast<size_t>(i)]}, destination, action, move,
                                    ShouldVerifyBeforeDelete(snapshot.get()), fileSystem());
    r.Copied += one.Copied;
    r.Moved += one.Moved;
    r.Skipped += one.Skipped;
    r.Errors.insert(r.Errors.end(), one.Errors.begin(), one.Errors.end());
    r.Done.insert(r.Done.end(), one.Done.begin(), one.Done.end());
    r.placed.insert(r.placed.end(), one.placed.begin(), one.placed.end());
    emitFileProgress(i + 1, total);
  }
  std::unordered_map<std::string, FileRecord> known;
  {
    std::lock_guard lock(dataMu);
    // Hashes from the last compare are reused only when the chunk size is unchanged, since a hash
    // made with a different chunk size would not match.
    if (compareChunkSize == config.HashChunkSize) {
      for (const PlacedFile& p : r.placed) {
        if (auto it = compareHashes.find(p.source); it != compareHashes.end()) known.insert(*it);
      }
    }
  }
  const KnownHash knownHash = [&known](const std::string& source, int64_t size) {
    const auto it = known.find(source);
    // A hash is supplied only when the size still matches the compared record. Otherwise the empty
    // string means no known hash.
    return it != known.end() && it->second.FileSize == size ? it->second.FileHash : std::string();
  };
  // A failed index update is only added to the errors: the files stay where they were placed.
  if (auto st = recordPlacedFiles(dbPath, r.placed, move, config, knownHash, fileSystem()); !st) {
    r.Errors.push_back("The files were " + std::string(move ? "moved" : "copied") +
                       ", but the index could not record them (a scan will): " + st.error());
  }
  // The extension statistics are marked stale only when at least one file was placed.
  if (!r.placed.empty()) invalidateExtStats();
  return r;
}

}  // namespace dorvane
