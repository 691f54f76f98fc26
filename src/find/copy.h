// Copying and moving files into a destination folder. A copy is written to a
// temporary ".dorvane-copy-*" file in the destination, flushed to stable
// storage and only then renamed to its final name, so no half-written file ever
// carries that name. A move is a rename within one file system; across file
// systems it is a copy, a full-hash proof (when verification is on) and only
// then the removal of the source. The index is not changed.
//
// Thread safety: the functions run on the caller's thread and share nothing.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"
#include "platform/fs.h"

namespace dorvane {

inline constexpr std::string_view kCopyTempPrefix = ".dorvane-copy-";
// How many numbered names uniqueFilePath tries before it gives up.
inline constexpr int kUniqueNameTries = 10000;

// A file a copy or move placed: where it came from and where it lies now.
struct PlacedFile {
  std::string source;
  std::string target;
};

struct CopyFilesResult {
  int Copied = 0;
  int Moved = 0;
  int Skipped = 0;
  std::vector<std::string> Errors;  // one per failed file
  std::vector<std::string> Done;    // sources copied or moved, in processing order
  bool Stopped = false;             // a Stop ended the job before the last file
  std::vector<PlacedFile> placed;   // beside Done; not sent to the page
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CopyFilesResult, Copied, Moved, Skipped, Errors, Done, Stopped)

// Copies source to target through a temporary file in target's folder; the
// temporary file is removed on every failure.
Status copyFile(const std::string& source, const std::string& target,
                FileSystem& fs = realFileSystem());

// The first of "stem_1.ext", "stem_2.ext", ... beside path that does not exist.
// An error when the folder cannot be examined or no name is free.
Result<std::string> uniqueFilePath(const std::string& path, FileSystem& fs = realFileSystem());

// The base names of sources whose name already exists in destination.
std::vector<std::string> checkFileConflicts(const std::vector<std::string>& sources,
                                            const std::string& destination,
                                            FileSystem& fs = realFileSystem());

// action: "skip", "rename" or "overwrite", consulted for taken names only.
CopyFilesResult copyFiles(const std::vector<std::string>& sources, const std::string& destination,
                          const std::string& action, bool move, bool verify,
                          FileSystem& fs = realFileSystem());

// The partial hash already known for source (a comparison computed it) when
// the file still has size bytes, or empty.
using KnownHash = std::function<std::string(const std::string& source, int64_t size)>;

// Brings the index at dbPath up to date after a copy or move, so that a file
// placed in its scan root (the index's folder) is no longer "not in the
// database": each target that the scan would index (configured extensions,
// minimum size, no excluded folder on the way) gets its row with size, times
// and the known hash (none otherwise: the next search hashes it), and, for a
// move, each source's row and whole-content hash go. One transaction, as a
// scan writes; nothing is read but the files' information. A missing index is
// left alone.
Status recordPlacedFiles(const std::string& dbPath, const std::vector<PlacedFile>& placed,
                         bool move, const Config& config, const KnownHash& knownHash,
                         FileSystem& fs = realFileSystem());

}  // namespace dorvane
