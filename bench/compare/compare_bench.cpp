// Comparing a folder of 10,000 files with an index of 1,000,000 rows: where
// the time goes, and above all the split between reading the index and
// hashing the size matches. For reference it also times one full read of the
// index into memory grouped by size (what a comparison that loads the whole
// index first would pay before any hashing).
//
//   dorvane_bench_compare [folder files] [index rows] [runs] [file KiB]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <unordered_map>

#include "bench_util.h"
#include "find/compare.h"
#include "scan/hashpool.h"

using namespace dorvane;
using namespace dorvane::bench;

namespace {

void writeFile(const std::string& path, int64_t size, int64_t seed) {
  std::string content(static_cast<size_t>(size), '\0');
  uint64_t x = static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : content) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  std::ofstream(path, std::ios::binary) << content;
}

// The whole index read once into memory, grouped by size.
double fullIndexReadMs(const std::string& dbPath) {
  const auto start = Clock::now();
  auto db = OpenDB(dbPath);
  auto stmt =
      db->prepare("SELECT file_name, file_path, file_size, COALESCE(file_hash, '') FROM files");
  std::unordered_map<int64_t, std::vector<FileRecord>> bySize;
  while (*stmt->step()) {
    FileRecord r{stmt->textAt(0), stmt->textAt(1), stmt->int64At(2), stmt->textAt(3), 0};
    bySize[r.FileSize].push_back(std::move(r));
  }
  return ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t files = argc > 1 ? std::atoll(argv[1]) : 10'000;
  const int64_t rows = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const int64_t base = (argc > 4 ? std::atoll(argv[4]) : 40) * 1024;  // typical file size
  Scratch scratch;
  const std::string dbPath = scratch.file("index.db");
  const std::string folder = scratch.file("import");
  const std::string archive = scratch.file("archive");
  const int64_t matched = files / 2;    // sizes the index has
  const int64_t stored = files / 4;     // of those, stored copies
  const int64_t unhashed = files / 10;  // archive files without stored hash

  const auto genStart = Clock::now();
  if (const pid_t child = ::fork(); child == 0) {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(archive);
    const auto sizeOf = [&](int64_t k) { return base + k + (k < matched ? 0 : files); };
    for (int64_t k = 0; k < files; ++k) {
      writeFile(folder + fmt::format("/IMG_{:05}.mp4", k), sizeOf(k), k);
    }
    for (int64_t k = 0; k < unhashed; ++k) {
      writeFile(archive + fmt::format("/copy_{:05}.mp4", k), sizeOf(k), k);
    }
    writeIndex(dbPath, [&](auto add) {
      int64_t i = 0;
      for (int64_t k = 0; k < matched; ++k, ++i) {
        // A stored copy of the folder file, or another file of its size.
        const std::string hash = k < stored
                                     ? *calcHash(folder + fmt::format("/IMG_{:05}.mp4", k), 1048576)
                                     : fakeHash(k);
        add(Row{archivePath(i), sizeOf(k), hash});
      }
      for (int64_t k = 0; k < unhashed; ++k, ++i) {
        add(Row{archive + fmt::format("/copy_{:05}.mp4", k), sizeOf(k), ""});
      }
      for (; i < rows; ++i)
        add(Row{archivePath(i), 5'000'000'000 + i * 3, fakeHash(i)});  // no folder size
    });
    std::_Exit(0);
  } else {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  std::printf(
      "folder: %lld files of about %lld KiB (%lld of an indexed size); index: %lld rows, %lld "
      "without hash (generated in %.0f ms)\n",
      static_cast<long long>(files), static_cast<long long>(base / 1024),
      static_cast<long long>(matched), static_cast<long long>(rows),
      static_cast<long long>(unhashed), ms(Clock::now() - genStart));

  Config config = DefaultConfig();
  config.ValidExtensions = {".mp4"};
  std::vector<double> total, enumerate, loadRows, hash, match, store;
  CompareOutcome last;
  for (int r = 0; r < runs; ++r) {
    {  // every run finds the same work: the archive copies lose their hash again
      auto db = OpenDB(dbPath);
      (void)db->exec("UPDATE files SET file_hash = '' WHERE file_path LIKE '" + archive + "/%'");
    }
    const auto start = Clock::now();
    last = CompareFolderCollect({}, config, folder, dbPath, false, nullptr);
    total.push_back(ms(Clock::now() - start));
    if (!last.status) {
      std::fprintf(stderr, "error: %s\n", last.status.error().c_str());
      return 1;
    }
    enumerate.push_back(ms(last.phases.enumerate));
    loadRows.push_back(ms(last.phases.loadRows));
    hash.push_back(ms(last.phases.hash));
    match.push_back(ms(last.phases.match));
    store.push_back(ms(last.phases.store));
  }
  std::printf("result: %zu duplicates, %zu unique; %lld files hashed, %lld index rows loaded\n",
              last.duplicates.size(), last.unique.size(),
              static_cast<long long>(last.phases.hashed),
              static_cast<long long>(last.phases.rowsLoaded));
  const double index = median(loadRows);
  std::printf("median of %d runs: %.0f ms; index %.0f ms vs hashing %.0f ms\n", runs, median(total),
              index, median(hash));
  std::printf("  listing the folder         %7.0f ms\n", median(enumerate));
  std::printf("  index rows of its sizes    %7.0f ms\n", median(loadRows));
  std::printf("  hashing the size matches   %7.0f ms\n", median(hash));
  std::printf("  matching                   %7.0f ms\n", median(match));
  std::printf("  writing hashes back        %7.0f ms\n", median(store));
  std::printf("reference: one full read of the index grouped by size %.0f ms\n",
              fullIndexReadMs(dbPath));
  return 0;
}
