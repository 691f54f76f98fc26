// Folder comparison: which files of a folder are already in the index. A file
// counts as stored when an index row has its size and its partial hash. Only
// the index rows of the sizes the folder has are read (indexed look-ups, not
// the whole table), and only size matches are hashed, on both sides; hashes
// computed for index rows are
// written back (storeHashes), where later comparisons and the duplicate search
// find them. App::StartCompare (app/compare_ops.cpp) runs it as a long operation.
//
// Thread safety: CompareFolderCollect runs on the calling thread and opens its
// own database connection; its per-file step runs on the walk's threads and
// progress is called from the hash workers. storeHashes uses the caller's
// connection on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "config/config.h"
#include "base/throttle.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "find/file_record.h"
#include "index/database.h"
#include "index/files.h"
#include "platform/fs.h"
#include "scan/hashpool.h"

namespace dorvane {


// A folder file whose content the index already holds, and that index row.
struct Duplicate {
  FileRecord NewFile;       // the folder file, with its hash
  FileRecord ExistingFile;  // the row as read (stored hash, empty if computed now)

  bool operator==(const Duplicate&) const = default;
};

// One row of the "already in database" list; Index is the position of the
// pair in the kept duplicate list, which the delete and statistics calls name.
struct DuplicateInfo {
  int64_t Index = 0;
  std::string Hash;  // first 8 characters of the folder file's hash
  std::string NewFileName;
  std::string NewFilePath;
  int64_t NewFileSize = 0;
  std::string ExistFileName;
  std::string ExistFilePath;
  int64_t ExistFileSize = 0;
};

DORVANE_JSON_TYPE(DuplicateInfo, Index, Hash, NewFileName, NewFilePath,
                                   NewFileSize, ExistFileName, ExistFilePath, ExistFileSize)

struct CompareStats {
  int64_t FilesCompared = 0;  // folder files that passed the filters
  int64_t BytesCompared = 0;  // sizes of the folder files that were hashed
  std::chrono::nanoseconds Duration{0};

  // Speeds; 0 when the duration is 0.
  double FilesPerSecond() const { return per(static_cast<double>(FilesCompared)); }
  double MBPerSecond() const { return per(BytesCompared / 1048576.0); }
  double GBPerSecond() const { return per(BytesCompared / 1073741824.0); }

 private:
  double per(double amount) const {
    const double seconds = std::chrono::duration<double>(Duration).count();
    return seconds > 0 ? amount / seconds : 0;
  }
};

struct CompareResult {
  // outcomeName (base/outcome.h): "done", "refused", "stopped", "busy" or "failed".
  std::string Kind = "done";
  std::string Message;
  std::vector<DuplicateInfo> Duplicates;
  std::vector<FileRecord> UniqueFiles;
  double FilesPerSecond = 0;
  double GBPerSecond = 0;
};

DORVANE_JSON_TYPE(CompareResult, Kind, Message, Duplicates, UniqueFiles, FilesPerSecond,
                  GBPerSecond)

// Where the time of one comparison went (for the benchmarks).
struct ComparePhases {
  std::chrono::nanoseconds enumerate{0};  // listing the folder
  std::chrono::nanoseconds loadRows{0};   // the index rows of the folder's sizes
  std::chrono::nanoseconds hash{0};
  std::chrono::nanoseconds match{0};
  std::chrono::nanoseconds store{0};  // writing computed hashes back
  int64_t headed = 0;                 // files whose head was read
  int64_t hashed = 0;                 // files whose first chunk was read after their head
  int64_t rowsLoaded = 0;             // index rows held in memory
};

struct CompareOutcome {
  std::vector<Duplicate> duplicates;
  std::vector<FileRecord> unique;
  CompareStats stats;
  ComparePhases phases;
  Status status;  // kCancelled after a stop
};

// Compares folder (and, with includeSubfolders, everything below it) with the
// index at dbPath under config's filters, chunk size and worker counts.
// progress (may be empty) gets (0, total) once and then the throttled count of
// heads read and files decided or hashed after them (twice the heads).
CompareOutcome CompareFolderCollect(std::stop_token stop, const Config& config,
                                    const std::string& folder, const std::string& dbPath,
                                    bool includeSubfolders, const ProgressReport& progress,
                                    FileSystem& fs = realFileSystem());

// Writes path -> hash into the index in transactions of 20,000 updates.
// Batches committed before a failure stay written.

// The chunk-size guard of the comparison and the duplicate search: an error
// when the index records another chunk size than configured. A missing key,
// or one that cannot be read, passes.
Status checkChunkSize(Db& db, int64_t configured);

// Records the head length of the head hashes; heads stored over another
// length are cleared first (an error when they cannot be).
Status keepHeadsOf(Db& db, int64_t headBytes);

// The index at dbPath opened for the comparison or the duplicate search: the
// chunk-size guard passed and the head length recorded (keepHeadsOf).
Result<Db> openForSearch(const std::string& dbPath, int64_t chunkSize);

// The first 8 characters of a hash (all of it when shorter).
std::string shortHash(const std::string& hash);

}  // namespace dorvane
