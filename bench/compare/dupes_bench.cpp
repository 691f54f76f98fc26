// Duplicate search on an index of 1,000,000 rows of which 200,000 share their
// size with another row, hashes stored: median time, peak memory, phases.
//
//   dorvane_bench_dupes [rows] [shared] [runs]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "bench_util.h"
#include "find/dbcompare.h"

using namespace dorvane;
using namespace dorvane::bench;

int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
  const int64_t shared = argc > 2 ? std::atoll(argv[2]) : 200'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  Scratch scratch;
  const std::string dbPath = scratch.file("index.db");

  // Generated in a child process so that its memory does not count below.
  const auto genStart = Clock::now();
  if (const pid_t child = ::fork(); child == 0) {
    writeIndex(dbPath, [&](auto add) {
      // Shared sizes: groups of 2 to 5 rows; in every other size all rows are
      // copies of one file, otherwise each row has its own content.
      int64_t i = 0;
      int64_t size = 1'000'000'000;
      while (i < shared) {
        const int64_t copies = std::min<int64_t>(2 + (i / 7) % 4, shared - i);
        const bool same = (size % 2) == 0;
        for (int64_t k = 0; k < copies; ++k, ++i) {
          add(Row{archivePath(i), size, fakeHash(same ? size : size * 8 + k)});
        }
        size += 1 + (i % 3);
      }
      // Every other row has a size of its own.
      for (; i < rows; ++i) add(Row{archivePath(i), 10'000 + i * 3, fakeHash(i)});
    });
    std::_Exit(0);
  } else {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  std::printf("index: %lld rows, %lld of them sharing a size (generated in %.0f ms)\n",
              static_cast<long long>(rows), static_cast<long long>(shared),
              ms(Clock::now() - genStart));

  Config config = DefaultConfig();
  std::vector<double> total, query, group, order, peak;
  size_t groups = 0, files = 0;
  int64_t rowsRead = 0;
  for (int r = 0; r < runs; ++r) {
    resetPeakMemory();
    const auto start = Clock::now();
    const DBDupeOutcome out = FindDBDuplicates({}, config, dbPath, nullptr);
    total.push_back(ms(Clock::now() - start));
    peak.push_back(peakMemoryMiB());
    if (!out.status) {
      std::fprintf(stderr, "error: %s\n", out.status.error().c_str());
      return 1;
    }
    query.push_back(ms(out.phases.query));
    group.push_back(ms(out.phases.group));
    order.push_back(ms(out.phases.order));
    groups = out.groups.size();
    files = 0;
    for (const auto& g : out.groups) files += g.Files.size();
    rowsRead = out.rowsRead;
  }
  std::printf("result: %zu groups, %zu files, %lld rows read\n", groups, files,
              static_cast<long long>(rowsRead));
  std::printf(
      "median of %d runs: %.0f ms (target < 3000 ms); peak resident memory %.0f MiB "
      "(target < 400 MiB)\n",
      runs, median(total), *std::max_element(peak.begin(), peak.end()));
  std::printf("  query of the shared sizes  %7.0f ms\n", median(query));
  std::printf("  grouping by size and hash  %7.0f ms\n", median(group));
  std::printf("  ordering, result records   %7.0f ms\n", median(order));
  return 0;
}
