// Side-by-side figures of the scanning path on one generated tree:
//   1. walk with file information vs `find ROOT -type f -printf '%s %T@\n'`
//   2. first scan without hashing and rescan of the unchanged tree vs the walk
//   3. the hash phase vs a plain loop reading the first chunk, same threads
//   4. 8 vs 1 walk workers with 5 ms injected per listing (2,000+ folders)
//   5. peak RSS of a rescan against an index of 1,000,000 rows
// The tree lives under /tmp and is removed at the end.
//
// usage: dorvane_scan_bench [files (default 200000)]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "index/database.h"
#include "scan/hashpool.h"
#include "scan/scanner.h"
#include "scan/walk.h"
#include "support/faulty_fs.h"

extern char** environ;

namespace dorvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFoldersPerTop = 100;

double seconds(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of n runs, the usual defence against a busy shared machine.
double best(int n, const std::function<void()>& f) {
  double b = 1e30;
  for (int i = 0; i < n; ++i) b = std::min(b, seconds(f));
  return b;
}

// root/tNN/sMMM/file_K.mp4, 2,000 leaf folders for 200,000 files.
void generate(const std::string& root, int files) {
  const int leaves = 2000;
  std::string content(600, 'x');
  for (int i = 0; i < files; ++i) {
    const int leaf = i % leaves;
    const std::string dir = root + "/tree/t" + std::to_string(leaf / kFoldersPerTop) + "/s" +
                            std::to_string(leaf % kFoldersPerTop);
    if (i < leaves) std::filesystem::create_directories(dir);
    content[i % content.size()] = static_cast<char>(i);
    std::ofstream(dir + "/file_" + std::to_string(i) + ".mp4", std::ios::binary) << content;
  }
}

int64_t walkOnly(const std::string& folder, int workers, FileSystem& fs) {
  std::atomic<int64_t> bytes{0};
  const auto r = parallelWalk({}, folder, workers, {}, [&](const std::string&, const WalkEntry& e) {
    if (auto info = e.info()) bytes += info->size;
  }, fs);
  return r.status ? bytes.load() : -1;
}

void runFind(const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"find", folder, "-type", "f", "-printf", "%s %T@\n"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Peak RSS in MiB of this program run as a child in mode args.
double childPeakMiB(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss / 1024.0;
}

Config benchConfig(const std::string& root) {
  Config c = DefaultConfig();
  c.ScanRoot = root + "/";
  c.MinFileSize = 0;
  c.WalkWorkers = 0;
  c.HashWorkers = 0;
  return c;
}

// Child mode: one rescan of root/tree against the index in root, optionally
// with the seen set and the stale cleanup that removing missing entries adds.
int rescanChild(const std::string& root, bool removeMissing) {
  const Config config = benchConfig(root);
  SeenSet seen;
  const auto r = ScanFolder({}, config, root + "/tree", false, removeMissing ? &seen : nullptr,
                            nullptr);
  if (!r.status || r.stats.FilesSkipped != r.stats.FilesScanned) return 1;
  if (removeMissing) {
    const auto cleaned = DeleteMissingFiles(defaultDBPath(config), seen, {root + "/tree"}, {},
                                            nullptr);
    if (!cleaned.status || cleaned.removed != 0) return 2;
  }
  return 0;
}

// Adds rows for files of another folder until the index holds total rows.
void fillIndex(const std::string& root, int64_t total) {
  auto db = OpenDB(defaultDBPath(benchConfig(root)));
  auto count = db->prepare("SELECT COUNT(*) FROM files");
  (void)count->step();
  int64_t rows = count->int64At(0);
  count = Stmt();
  auto tx = Transaction::begin(*db);
  auto stmt = db->prepare(
      "INSERT INTO files (file_name, file_path, file_size, file_hash, file_created, file_mtime) "
      "VALUES (?, ?, ?, '', 0, 1700000000)");
  for (int64_t i = 0; rows < total; ++i, ++rows) {
    const std::string name = "file_" + std::to_string(i) + ".mp4";
    const std::string path = root + "/archive/t" + std::to_string(i % 20) + "/s" +
                             std::to_string(i % 100) + "/" + name;
    (void)stmt->bindAll(name, path, int64_t{600});
    (void)stmt->run();
  }
  (void)tx->commit();
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  if (argc == 4 && std::string(argv[1]) == "--rescan-child") {
    return rescanChild(argv[2], std::string(argv[3]) == "remove-missing");
  }
  const int files = argc > 1 ? std::atoi(argv[1]) : 200000;
  // Which of the stages below to run (stage 1, the walk, always runs: the others are rated against it).
  const std::string stages = argc > 2 ? argv[2] : "2345";
  const auto want = [&](char stage) { return stages.find(stage) != std::string::npos; };
  std::string pattern = "/tmp/dorvane-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  const std::string root = pattern;
  const std::string tree = root + "/tree";
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("tree: %d files in 2,000 folders under %s, %u logical processors\n", files,
              root.c_str(), cores);
  std::printf("generating: %.1f s\n", seconds([&] { generate(root, files); }));

  FileSystem& real = realFileSystem();
  // Warm the caches once.
  runFind(tree);
  walkOnly(tree, 8, real);

  // 1. Walk vs find, alternating, best of 3.
  double tFind = 1e30, tWalk = 1e30;
  for (int i = 0; i < 3; ++i) {
    tFind = std::min(tFind, seconds([&] { runFind(tree); }));
    tWalk = std::min(tWalk, seconds([&] { walkOnly(tree, 8, real); }));
  }
  std::printf("\n1. walk with file information (8 workers): %.3f s = %.0f files/s\n", tWalk,
              files / tWalk);
  std::printf("   find -type f -printf '%%s %%T@\\n':        %.3f s = %.0f files/s  -> walk/find "
              "speed %.2fx\n",
              tFind, files / tFind, tFind / tWalk);

  // 2. First scan without hashing, then the unchanged rescan.
  const Config config = benchConfig(root);
  if (want('2')) {
  double tFirst = 0;
  ScanFolderResult first;
  tFirst = seconds([&] { first = ScanFolder({}, config, tree, false, nullptr, nullptr); });
  if (!first.status || first.stats.FilesAdded != files) {
    std::printf("first scan failed: %s\n", first.status ? "count" : first.status.error().c_str());
  }
  const double tRescan = best(3, [&] {
    const auto r = ScanFolder({}, config, tree, false, nullptr, nullptr);
    if (r.stats.FilesSkipped != files) std::printf("rescan did not skip everything\n");
  });
  std::printf("\n2. first scan, no hashing: %.3f s = %.0f files/s = %.0f %% of the walk rate\n",
              tFirst, files / tFirst, 100 * tWalk / tFirst);
  std::printf("   rescan, unchanged:       %.3f s = %.0f files/s = %.0f %% of the walk rate\n",
              tRescan, files / tRescan, 100 * tWalk / tRescan);
  }

  // 3. Hash pool vs a plain read loop over the same files, same threads.
  if (want('3')) {
  std::vector<std::string> paths;
  (void)parallelWalk({}, tree, 8, {}, [&](const std::string& p, const WalkEntry&) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    paths.push_back(p);
  });
  const int threads = static_cast<int>(cores);
  const auto plainLoop = [&] {
    std::atomic<size_t> next{0};
    std::atomic<int64_t> bytes{0};
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        std::vector<char> buffer(kHashBufferSize);
        for (size_t i; (i = next++) < paths.size();) {
          const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) continue;
          const ssize_t n = ::read(fd, buffer.data(), buffer.size());
          if (n > 0) bytes += n;
          ::close(fd);
        }
      });
    }
  };
  const auto hashRun = [&] { (void)hashPool({}, paths, kDefaultHashChunkSize, threads, nullptr); };
  plainLoop();
  hashRun();
  double tPlain = 1e30, tHash = 1e30;
  for (int i = 0; i < 3; ++i) {
    tPlain = std::min(tPlain, seconds(plainLoop));
    tHash = std::min(tHash, seconds(hashRun));
  }
  std::printf("\n3. hash pool (%d workers):      %.3f s = %.0f files/s\n", threads, tHash,
              paths.size() / tHash);
  std::printf("   plain first-chunk read loop: %.3f s = %.0f files/s -> hash at %.0f %% of the "
              "read rate\n",
              tPlain, paths.size() / tPlain, 100 * tPlain / tHash);
  }

  // 4. Injected listing delay: 8 vs 1 walk workers.
  if (want('4')) {
  testing::FaultyFs slow;
  slow.setListingDelay(std::chrono::milliseconds(5));
  const double t1 = seconds([&] { walkOnly(tree, 1, slow); });
  const double t8 = seconds([&] { walkOnly(tree, 8, slow); });
  std::printf("\n4. 5 ms per listing, %d listings: 1 worker %.2f s, 8 workers %.2f s -> %.1fx\n",
              slow.listings() / 2, t1, t8, t1 / t8);
  }

  // 5. Peak memory of a rescan against 1,000,000 rows (needs the index of stage 2).
  if (want('5')) {
    if (!want('2')) (void)ScanFolder({}, config, tree, false, nullptr, nullptr);
  fillIndex(root, 1'000'000);
  const double rssPlain = childPeakMiB({"--rescan-child", root, "plain"});
  const double rssRemove = childPeakMiB({"--rescan-child", root, "remove-missing"});
  std::printf("\n5. peak RSS of a rescan against 1,000,000 rows (%d files walked): %.0f MiB; "
              "with remove-missing (seen set + cleanup): %.0f MiB\n",
              files, rssPlain, rssRemove);
  }

  std::filesystem::remove_all(root);
  return 0;
}
