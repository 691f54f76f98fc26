// Full-hash verification and copying against `openssl dgst -sha256` and `cp`,
// side by side in one run with a warm page cache. Prints medians and ratios.
//
//   verify_copy_bench [--dir /tmp] [--verify-mib 1024] [--copy-mib 2048]
//                     [--copy-dest DIR] [--runs 3]
//
// The generated files live in a fresh folder below --dir and are removed at
// the end (also when a step fails).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "find/copy.h"
#include "platform/platform.h"
#include "safedelete/verify.h"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Writes size bytes of seeded pseudo-random data to every path.
void writeFiles(const std::vector<std::string>& paths, int64_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  std::vector<std::ofstream> outs;
  for (const auto& p : paths) outs.emplace_back(p, std::ios::binary);
  for (int64_t left = size; left > 0;) {
    for (auto& w : block) w = rng();
    const auto n = static_cast<std::streamsize>(std::min<int64_t>(left, 1 << 20));
    for (auto& o : outs) o.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

void warm(const std::vector<std::string>& paths) {
  for (const auto& p : paths) (void)FullFileHash(p);
}

void run(const std::vector<std::string>& argv) {
  auto r = platform::runCapture(argv);
  if (!r || r->exitCode != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
}

struct Folder {
  fs::path path;
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

Folder makeFolder(const std::string& under) {
  std::string p = under + "/dorvane-bench-XXXXXX";
  if (!::mkdtemp(p.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return Folder{p};
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp", copyDest;
  int64_t verifyMiB = 1024, copyMiB = 2048;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--dir") dir = v;
    else if (k == "--verify-mib") verifyMiB = std::stoll(v);
    else if (k == "--copy-mib") copyMiB = std::stoll(v);
    else if (k == "--copy-dest") copyDest = v;
    else if (k == "--runs") runs = std::stoi(v);
  }
  const Folder work = makeFolder(dir);
  const double mib = 1024.0 * 1024.0;

  // 1. A pair of identical files: our proof against openssl over both.
  {
    const std::string a = (work.path / "a.bin").string(), b = (work.path / "b.bin").string();
    writeFiles({a, b}, verifyMiB << 20, 1);
    warm({a, b});
    std::vector<double> ours, openssl;
    int reads = 0;
    for (int i = 0; i < runs; ++i) {
      openssl.push_back(seconds([&] { run({"openssl", "dgst", "-sha256", a, b}); }));
      ours.push_back(seconds([&] {
        fullHashCache cache;
        if (auto st = verifyIdenticalFullHash(cache, a, b); !st) {
          std::fprintf(stderr, "verification failed: %s\n", st.error().c_str());
          std::exit(1);
        }
        reads = cache.reads();
      }));
    }
    const double bytes = 2.0 * static_cast<double>(verifyMiB << 20);
    std::printf("verify pair 2 x %lld MiB: ours %.3f s (%.0f MiB/s, %d reads), openssl %.3f s (%.0f MiB/s), ratio %.2f\n",
                static_cast<long long>(verifyMiB), median(ours), bytes / mib / median(ours), reads,
                median(openssl), bytes / mib / median(openssl), median(openssl) / median(ours));
    fs::remove(a);
    fs::remove(b);
  }

  // 2. One reference shared by 50 candidates: read once.
  {
    std::vector<std::string> paths;
    for (int i = 0; i <= 50; ++i) paths.push_back((work.path / ("c" + std::to_string(i))).string());
    writeFiles(paths, 8 << 20, 2);
    fullHashCache cache;
    int ok = 0;
    const double t = seconds([&] {
      for (int i = 1; i <= 50; ++i) ok += verifyIdenticalFullHash(cache, paths[i], paths[0]).has_value();
    });
    std::printf("50 candidates x 8 MiB against one reference: %d proven, %d complete reads (51 = reference once), %.3f s\n",
                ok, cache.reads(), t);
    for (const auto& p : paths) fs::remove(p);
  }

  // 3. Copying one large file: copyFile against cp, same source and target
  //    file systems.
  {
    const Folder target = makeFolder(copyDest.empty() ? work.path.string() : copyDest);
    const std::string src = (work.path / "big.bin").string();
    const std::string viaCp = (target.path / "cp.bin").string();
    const std::string viaUs = (target.path / "ours.bin").string();
    writeFiles({src}, copyMiB << 20, 3);
    warm({src});
    std::vector<double> ours, cp, cpSync;
    for (int i = 0; i < runs; ++i) {
      cp.push_back(seconds([&] { run({"cp", src, viaCp}); }));
      fs::remove(viaCp);
      // copyFile flushes its copy before naming it; cp does not unless asked.
      cpSync.push_back(seconds([&] { run({"cp", src, viaCp}); run({"sync", viaCp}); }));
      fs::remove(viaCp);
      ours.push_back(seconds([&] {
        if (auto st = copyFile(src, viaUs); !st) {
          std::fprintf(stderr, "copy failed: %s\n", st.error().c_str());
          std::exit(1);
        }
      }));
      fs::remove(viaUs);
    }
    const double bytes = static_cast<double>(copyMiB << 20);
    std::printf("copy %lld MiB to %s: ours %.3f s (%.0f MiB/s); cp %.3f s (%.0f MiB/s), ratio %.2f; "
                "cp + sync %.3f s (%.0f MiB/s), ratio %.2f\n",
                static_cast<long long>(copyMiB), target.path.c_str(), median(ours),
                bytes / mib / median(ours), median(cp), bytes / mib / median(cp),
                median(cp) / median(ours), median(cpSync), bytes / mib / median(cpSync),
                median(cpSync) / median(ours));
  }
  return 0;
}
