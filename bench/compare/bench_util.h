// Helpers of the finding benchmarks: a scratch folder under /tmp removed at
// exit, a synthetic index written with one prepared statement, medians and the
// peak resident memory of the measuring process.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index/database.h"

namespace dorvane::bench {

using Clock = std::chrono::steady_clock;

inline double ms(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = "/tmp/dorvane-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// One row of the synthetic index.
struct Row {
  std::string path;
  int64_t size;
  std::string hash;
};

// Writes rows through fill(callback) in one transaction and records the
// chunk size, as a scan would.
template <class Fill>
void writeIndex(const std::string& dbPath, Fill fill) {
  auto db = OpenDB(dbPath);
  if (!db) throw std::runtime_error(db.error());
  auto tx = Transaction::begin(*db);
  auto stmt = db->prepare(
      "INSERT INTO files (file_name, file_path, file_size, file_hash, file_created, file_mtime) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  fill([&](const Row& r) {
    const std::string name = r.path.substr(r.path.find_last_of('/') + 1);
    (void)stmt->bindAll(name, r.path, r.size, r.hash, int64_t{1600000000}, int64_t{1600000000});
    if (auto st = stmt->run(); !st) throw std::runtime_error(st.error());
  });
  *stmt = Stmt();
  (void)tx->commit();
  (void)SetDBMeta(*db, kMetaHashChunkSize, "1048576");
}

// A path of typical length for an archive of media files.
inline std::string archivePath(int64_t i) {
  return fmt::format("/srv/media/archive/{}/event-{:04}/clip-{:09}.mp4", 2000 + i % 24,
                     (i / 24) % 5000, i);
}

inline std::string fakeHash(uint64_t v) {
  return fmt::format("{:016x}", v * 0x9E3779B97F4A7C15ull);
}

// Peak resident memory since the last reset, in MiB.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double peakMemoryMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      in >> kb;
      return kb / 1024;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace dorvane::bench
