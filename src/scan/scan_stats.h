// The counters of one folder scan, and of a whole scan operation when the
// folders' counters are added up. A plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvane {

struct ScanStats {
  int64_t FilesScanned = 0;  // passed the filters
  int64_t BytesScanned = 0;
  int64_t FilesAdded = 0;  // path not in the index
  int64_t BytesAdded = 0;
  int64_t FilesUpdated = 0;  // in the index, written again
  int64_t BytesUpdated = 0;
  int64_t FilesSkipped = 0;  // unchanged
  int64_t HashFiles = 0;     // handed to the hash pool
  int64_t HashBytes = 0;     // read by successful hashes (size, or the chunk when smaller)
  std::chrono::nanoseconds HashDuration{0};
  std::chrono::nanoseconds LoadDuration{0};   // reading the index before the walk
  std::chrono::nanoseconds WalkDuration{0};   // listing with file information
  std::chrono::nanoseconds WriteDuration{0};  // writing rows
  std::chrono::nanoseconds Duration{0};
  std::vector<std::string> FailedDirs;

  // Speeds; 0 when the duration is 0.
  double FilesPerSecond() const { return per(static_cast<double>(FilesScanned), Duration); }
  double MBPerSecond() const { return per(BytesScanned / 1048576.0, Duration); }
  double GBPerSecond() const { return per(BytesScanned / 1073741824.0, Duration); }
  double HashMBPerSecond() const { return per(HashBytes / 1048576.0, HashDuration); }

  // Adds the counters of one folder (not its durations or failed folders).
  void addCounters(const ScanStats& other);

 private:
  static double per(double amount, std::chrono::nanoseconds d) {
    const double seconds = std::chrono::duration<double>(d).count();
    return seconds > 0 ? amount / seconds : 0;
  }
};

inline void ScanStats::addCounters(const ScanStats& o) {
  FilesScanned += o.FilesScanned;
  BytesScanned += o.BytesScanned;
  FilesAdded += o.FilesAdded;
  BytesAdded += o.BytesAdded;
  FilesUpdated += o.FilesUpdated;
  BytesUpdated += o.BytesUpdated;
  FilesSkipped += o.FilesSkipped;
  HashFiles += o.HashFiles;
  HashBytes += o.HashBytes;
  HashDuration += o.HashDuration;
  LoadDuration += o.LoadDuration;
  WalkDuration += o.WalkDuration;
  WriteDuration += o.WriteDuration;
}

}  // namespace dorvane
