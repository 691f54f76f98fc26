// Full-hash verification and copying against `openssl dgst -sha256` and `cp`,
// side by side in one run with a warm page cache. Prints medians and ratios,
// and counts through the file-system seam how often each file is opened and
// how many bytes are read: the proof of a pair reads each file once, and a
// reference shared by 50 candidates is read once, also through the two delete
// operations DeleteFiles and DeleteDBDupeFiles.
//
//   verify_copy_bench [--dir /tmp] [--verify-mib 1024] [--copy-mib 2048]
//                     [--copy-dest DIR] [--runs 3] [--skip-copy 1]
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
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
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

// The real file system, counting for every path the opens for reading and the
// bytes read.
class CountingFs : public FileSystem {
 public:
  struct Count {
    int opens = 0;
    int64_t bytes = 0;
  };
  Count of(const std::string& path) {
    std::lock_guard lock(mu_);
    return counts_[path];
  }
  int totalOpens() {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [p, c] : counts_) n += c.opens;
    return n;
  }

  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    return inner_.openDirectory(path);
  }
  Result<FileInfo> info(const std::string& path) override { return inner_.info(path); }
  Result<bool> exists(const std::string& path) override { return inner_.exists(path); }
  Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override {
    auto file = inner_.openRead(path);
    if (!file) return file;
    {
      std::lock_guard lock(mu_);
      ++counts_[path].opens;
    }
    return std::unique_ptr<InputFile>(std::make_unique<Counted>(*this, path, std::move(*file)));
  }
  Status remove(const std::string& path) override { return inner_.remove(path); }
  Status rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  Result<CreatedFile> createTemp(const std::string& folder, std::string_view prefix) override {
    return inner_.createTemp(folder, prefix);
  }
  Status syncDirectory(const std::string& folder) override { return inner_.syncDirectory(folder); }

 private:
  class Counted : public InputFile {
   public:
    Counted(CountingFs& fs, std::string path, std::unique_ptr<InputFile> inner)
        : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}
    Result<size_t> read(void* buffer, size_t size) override {
      auto n = inner_->read(buffer, size);
      if (n) {
        std::lock_guard lock(fs_.mu_);
        fs_.counts_[path_].bytes += static_cast<int64_t>(*n);
      }
      return n;
    }
    void adviseSequential() override { inner_->adviseSequential(); }
    std::optional<FileId> identity() const override { return inner_->identity(); }
    std::optional<unsigned> permissions() const override { return inner_->permissions(); }
    int nativeHandle() const override { return inner_->nativeHandle(); }

   private:
    CountingFs& fs_;
    std::string path_;
    std::unique_ptr<InputFile> inner_;
  };

  FileSystem& inner_ = realFileSystem();
  std::mutex mu_;
  std::map<std::string, Count> counts_;
};

Folder makeFolder(const std::string& under) {
  std::string p = under + "/dorvane-bench-XXXXXX";
  if (!::mkdtemp(p.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return Folder{p};
}

// One App over a fresh folder: archive/ref.mp4 indexed, import/c1..c50.mp4
// (50 copies) to compare, or all 51 in the archive for the duplicate search.
void deleteOperations(const fs::path& under, int runs) {
  constexpr int kCandidates = 50;
  constexpr int64_t kSize = 8 << 20;
  std::vector<double> pairsTimes, groupsTimes;
  std::string pairsLine, groupsLine;
  for (int run = 0; run < runs; ++run) {
    for (const bool groups : {false, true}) {
      const fs::path root = under / (groups ? "groups" : "pairs");
      fs::create_directories(root / "archive");
      fs::create_directories(root / "import");
      const std::string ref = (root / "archive" / "ref.mp4").string();
      std::vector<std::string> files{ref};
      for (int i = 1; i <= kCandidates; ++i) {
        files.push_back(
            (root / (groups ? "archive" : "import") / ("c" + std::to_string(i) + ".mp4")).string());
      }
      writeFiles(files, kSize, 4);
      warm(files);

      App app;
      app.startup(nullptr, (root / "dorvane.yaml").string());
      if (auto st = app.SaveConfigText("scan_root: " + root.string() +
                                       "\nvalid_extensions: [.mp4]\nmin_file_size: 0\n");
          !st) {
        std::fprintf(stderr, "config: %s\n", st.error().c_str());
        std::exit(1);
      }
      const std::string db = (root / "Dorvane.db").string();
      const auto scan = app.StartScan({(root / "archive").string()}, false, true);
      if (!scan.Errors.empty()) {
        std::fprintf(stderr, "scan: %s\n", scan.Message.c_str());
        std::exit(1);
      }
      std::vector<int64_t> request;
      if (groups) {
        const auto found = app.StartDBCompare(db);
        if (found.Groups.size() != 1) {
          std::fprintf(stderr, "duplicate search: %s\n", found.Message.c_str());
          std::exit(1);
        }
        for (const auto& f : found.Groups[0].Files) {
          if (f.FilePath != ref) request.push_back(f.FileIndex);
        }
      } else {
        const auto compared = app.StartCompare(db, (root / "import").string(), true);
        for (const auto& d : compared.Duplicates) request.push_back(d.Index);
      }
      CountingFs counting;
      app.setFileSystem(counting);
      DeleteResult r;
      const double t = seconds(
          [&] { r = groups ? app.DeleteDBDupeFiles(request, db) : app.DeleteFiles(request, db); });
      char line[512];
      std::snprintf(
          line, sizeof line,
          "%s: %zu requested, %s; reference opened %d x (%lld bytes), %d opens in all",
          groups ? "DeleteDBDupeFiles, group of 51" : "DeleteFiles, 50 pairs, one reference",
          request.size(), r.Summary.c_str(), counting.of(ref).opens,
          static_cast<long long>(counting.of(ref).bytes), counting.totalOpens());
      (groups ? groupsLine : pairsLine) = line;
      (groups ? groupsTimes : pairsTimes).push_back(t);
      fs::remove_all(root);
    }
  }
  const double mib = 51.0 * static_cast<double>(kSize) / (1024.0 * 1024.0);
  std::printf("%s; median %.3f s (%.0f MiB/s)\n", pairsLine.c_str(), median(pairsTimes),
              mib / median(pairsTimes));
  std::printf("%s; median %.3f s (%.0f MiB/s)\n", groupsLine.c_str(), median(groupsTimes),
              mib / median(groupsTimes));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp", copyDest;
  int64_t verifyMiB = 1024, copyMiB = 2048;
  int runs = 3;
  bool skipCopy = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--dir") dir = v;
    else if (k == "--verify-mib") verifyMiB = std::stoll(v);
    else if (k == "--copy-mib") copyMiB = std::stoll(v);
    else if (k == "--copy-dest") copyDest = v;
    else if (k == "--runs") runs = std::stoi(v);
    else if (k == "--skip-copy") skipCopy = v != "0";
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
        FullHashCache cache;
        if (auto st = verifyIdenticalFullHash(cache, a, b); !st) {
          std::fprintf(stderr, "verification failed: %s\n", st.error().c_str());
          std::exit(1);
        }
        reads = cache.reads();
      }));
    }
    // The same proof once more through the counting seam: each file once.
    CountingFs counting;
    {
      FullHashCache cache(counting);
      (void)verifyIdenticalFullHash(cache, a, b);
    }
    std::printf("verify pair: %s opened %d x, %lld bytes read; %s opened %d x, %lld bytes read (file size %lld)\n",
                a.c_str(), counting.of(a).opens, static_cast<long long>(counting.of(a).bytes),
                b.c_str(), counting.of(b).opens, static_cast<long long>(counting.of(b).bytes),
                static_cast<long long>(verifyMiB << 20));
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
    FullHashCache cache;
    int ok = 0;
    const double t = seconds([&] {
      for (int i = 1; i <= 50; ++i) ok += verifyIdenticalFullHash(cache, paths[i], paths[0]).has_value();
    });
    std::printf("50 candidates x 8 MiB against one reference: %d proven, %d complete reads (51 = reference once), %.3f s\n",
                ok, cache.reads(), t);
    for (const auto& p : paths) fs::remove(p);
  }

  // 3. The same through the two delete operations of App over a real index
  //    (a scan with hashing, then the comparison or the duplicate search):
  //    50 new files of 8 MiB whose only reference is one indexed file, and a
  //    group of 51 copies of which 50 are requested.
  deleteOperations(work.path, runs);

  // 4. Copying one large file: copyFile against cp, same source and target
  //    file systems.
  if (!skipCopy) {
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
