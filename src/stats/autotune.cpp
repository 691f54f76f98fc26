/*
 * Helpers for choosing the hash worker count: the counts to try, groups of sample files to time
 * each count on, and the pick among the measured speeds.
 */
#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "scan/hashpool.h"
#include "stats/benchmark.h"

namespace dorvane {

// Example: 6 processors give {1, 2, 4, 6}; 0 or fewer count as 1 and give {1}.
std::vector<int> tuneCandidates(int processors) {
  processors = std::max(processors, 1);
  std::vector<int> out{1};
  for (int n : {2, 4, 8, 16}) {
    if (n <= processors) out.push_back(n);
  }
  out.push_back(processors);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The cursor moves past every file taken, even when no group results; a path taken twice
// overwrites its size entry but adds its bytes twice.
std::optional<BenchGroup> takeBenchGroup(const std::vector<BenchFile>& sample, size_t& cursor,
                                         int64_t chunk, int64_t minBytes, size_t minFiles) {
  BenchGroup g;
  while (cursor < sample.size() && (g.bytes < minBytes || g.paths.size() < minFiles)) {
    const BenchFile& f = sample[cursor++];
    g.paths.push_back(f.path);
    g.sizes[f.path] = f.size;
    g.bytes += f.readBytes(chunk);
  }
  if (g.bytes < minBytes || g.paths.size() < minFiles) return std::nullopt;
  return g;
}

// Example: speeds 1:100, 2:190, 4:198 give a best of 198 and a bar of 188.1, so 2 workers win.
WorkerSpeed chooseWorkers(const std::vector<WorkerSpeed>& speeds) {
  double best = 0;
  for (const auto& s : speeds) best = std::max(best, s.SpeedMB);
  WorkerSpeed winner = speeds.front();
  bool found = false;
  for (const auto& s : speeds) {
    if (s.SpeedMB >= 0.95 * best && (!found || s.Workers < winner.Workers)) {
      winner = s;
      found = true;
    }
  }
  return winner;
}

}  // namespace dorvane
