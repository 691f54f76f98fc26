// Measures the similar-pictures search on a labelled set (bench/similar/make-set
// writes it) and the grouping on synthetic fingerprints.
//
//   similar_bench quality SET_DIR [threads]   recall and precision per variant
//                                             kind and per step, both hashes,
//                                             the DCT one also with turns;
//                                             fingerprint rate
//   similar_bench quality-speed DIR [threads] the fingerprint rate alone over
//                                             the pictures of DIR
//   similar_bench groups [SET] [turns] N [threshold...]
//                                             pairs and groups among N
//                                             synthetic fingerprints (SET:
//                                             uniform, copies (the default) or
//                                             clustered; turns: with turned
//                                             and mirrored pictures matched):
//                                             time, CPU time and peak memory
//
// SET_DIR holds one folder per source photo, named after it; inside, the
// original as "orig.<ext>" and its variants as "<kind>.<ext>"; unrelated
// photos lie in SET_DIR/unrelated, near misses as "near-*.<ext>" in the
// folder of the photo they resemble (counted apart: neither a hit nor a miss).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "similar/groups.h"
#include "similar/hash.h"
#include "similar/similar.h"

namespace fs = std::filesystem;
using namespace dorvane;
using Clock = std::chrono::steady_clock;

namespace {

struct Picture {
  std::string path;
  std::string source;  // the photo it was made from; "" for an unrelated one
  std::string kind;    // "orig", a variant kind, "near" or "unrelated"
  FingerprintRow print;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int speedOnly(const std::string& dir, int threads) {
  std::vector<std::string> paths;
  for (const auto& file : fs::directory_iterator(dir)) {
    if (file.is_regular_file()) paths.push_back(file.path().string());
  }
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
          if (!similar::fingerprintFile(paths[i], {}).error.empty()) ++failed;
        }
      });
    }
  }
  const double took = seconds(Clock::now() - start);
  std::printf("fingerprints: %zu pictures in %.2f s with %d threads: %.1f pictures/s (%zu unreadable)\n",
              paths.size(), took, threads, paths.size() / took, failed.load());
  return 0;
}

int quality(const std::string& dir, int threads) {
  std::vector<Picture> pictures;
  for (const auto& folder : fs::directory_iterator(dir)) {
    if (!folder.is_directory()) continue;
    const std::string name = folder.path().filename().string();
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (!file.is_regular_file() || file.path().filename().string().starts_with('.')) continue;
      Picture p;
      p.path = file.path().string();
      std::string stem = file.path().stem().string();
      if (name == "unrelated") {
        p.kind = "unrelated";
      } else {
        p.source = name;
        p.kind = stem.rfind("near", 0) == 0 ? "near" : stem;
      }
      pictures.push_back(std::move(p));
    }
  }
  std::ranges::sort(pictures, [](const Picture& a, const Picture& b) { return a.path < b.path; });
  std::atomic<size_t> next{0};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < pictures.size();) {
          pictures[i].print = similar::fingerprintFile(pictures[i].path, {});
        }
      });
    }
  }
  const double took = seconds(Clock::now() - start);
  size_t failed = 0;
  for (const Picture& p : pictures) {
    if (!p.print.error.empty()) {
      ++failed;
      std::fprintf(stderr, "unreadable: %s: %s\n", p.path.c_str(), p.print.error.c_str());
    }
  }
  std::printf("fingerprints: %zu pictures in %.2f s with %d threads: %.1f pictures/s (%zu unreadable)\n",
              pictures.size(), took, threads, pictures.size() / took, failed);

  // The DCT hash as is, with turned and mirrored pictures matched, and the
  // difference hash.
  struct Pass {
    bool dct;
    bool turns;
  };
  for (const Pass pass : {Pass{true, false}, Pass{true, true}, Pass{false, false}}) {
    const bool dct = pass.dct;
    std::vector<uint64_t> hashes;
    std::vector<similar::Turns> turns;
    for (const Picture& p : pictures) {
      hashes.push_back(dct ? p.print.dctHash : p.print.diffHash);
      if (pass.turns) {
        turns.push_back(similar::turnsOf(
            {p.print.dctHash, p.print.dctFlips[0], p.print.dctFlips[1], p.print.dctFlips[2]}));
      }
    }
    const auto distance = [&](size_t a, size_t b) {
      return pass.turns ? similar::turnedDistance(hashes[a], turns[a], hashes[b], turns[b])
                        : similar::hamming(hashes[a], hashes[b]);
    };
    std::printf("\n%s hash%s\n", dct ? "DCT" : "difference",
                pass.turns ? ", turned and mirrored pictures matched" : "");
    // Distances of each variant kind to its original.
    std::map<std::string, std::vector<int>> byKind;
    std::map<std::string, size_t> origOf;
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (pictures[i].kind == "orig") origOf[pictures[i].source] = i;
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Picture& p = pictures[i];
      if (p.source.empty() || p.kind == "orig" || !p.print.error.empty()) continue;
      const auto o = origOf.find(p.source);
      if (o == origOf.end()) continue;
      byKind[p.kind].push_back(distance(o->second, i));
    }
    // Distances between unrelated pictures (originals and unrelated ones).
    std::vector<int> unrelated;
    for (size_t a = 0; a < pictures.size(); ++a) {
      if (pictures[a].kind != "orig" && pictures[a].kind != "unrelated") continue;
      for (size_t b = a + 1; b < pictures.size(); ++b) {
        if (pictures[b].kind != "orig" && pictures[b].kind != "unrelated") continue;
        unrelated.push_back(distance(a, b));
      }
    }
    std::ranges::sort(unrelated);
    std::printf("unrelated pairs: %zu, smallest distances:", unrelated.size());
    for (size_t i = 0; i < std::min<size_t>(5, unrelated.size()); ++i) std::printf(" %d", unrelated[i]);
    std::printf("\n");

    std::printf("| kind |");
    for (const auto& s : similar::kSteps) std::printf(" %s (%d) |", s.name, s.distance);
    std::printf(" median | max |\n|---|");
    for (size_t i = 0; i < std::size(similar::kSteps); ++i) std::printf("---|");
    std::printf("---|---|\n");
    for (auto& [kind, ds] : byKind) {
      std::ranges::sort(ds);
      std::printf("| %s |", kind.c_str());
      for (const auto& s : similar::kSteps) {
        const auto hit = std::ranges::count_if(ds, [&](int d) { return d <= s.distance; });
        std::printf(" %.2f |", static_cast<double>(hit) / ds.size());
      }
      std::printf(" %d | %d |\n", ds[ds.size() / 2], ds.back());
    }
    // The search as the program runs it: groups at each step; recall over the
    // variants (a variant in its original's group), precision over the pairs
    // of members grouped together.
    std::printf("\n| step | recall (all but turned, mirrored, near) | recall turned/mirrored | pairs grouped | wrong pairs | precision | near misses grouped |\n|---|---|---|---|---|---|---|\n");
    // Recall per variant kind at each step, for the table by kind below.
    std::map<std::string, std::vector<double>> recallByKind;
    std::vector<int64_t> rank;
    for (const Picture& p : pictures) rank.push_back(p.print.width * p.print.height);
    double groupSeconds = 0;
    for (const auto& s : similar::kSteps) {
      const auto started = Clock::now();
      const auto pairs = pass.turns ? similar::pairsWithinTurned(hashes, turns, s.distance)
                                    : similar::pairsWithin(hashes, s.distance);
      const auto groups = similar::groupAroundBest(hashes, rank, pairs, s.distance, turns);
      groupSeconds += seconds(Clock::now() - started);
      std::vector<int> groupOf(pictures.size(), -1);
      for (size_t g = 0; g < groups.size(); ++g) {
        for (uint32_t m : groups[g]) groupOf[m] = static_cast<int>(g);
      }
      size_t variants = 0, found = 0, turned = 0, turnedFound = 0, nearGrouped = 0;
      std::map<std::string, std::pair<size_t, size_t>> kindFound;  // found, of
      for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        if (p.source.empty() || p.kind == "orig") continue;
        const auto o = origOf.find(p.source);
        if (o == origOf.end()) continue;
        const bool together = groupOf[i] >= 0 && groupOf[i] == groupOf[o->second];
        kindFound[p.kind].first += together;
        ++kindFound[p.kind].second;
        if (p.kind == "near") {
          nearGrouped += together;
        } else if (p.kind.starts_with("rot") || p.kind.starts_with("mirror")) {
          ++turned;
          turnedFound += together;
        } else {
          ++variants;
          found += together;
        }
      }
      size_t grouped = 0, wrong = 0;
      for (const auto& g : groups) {
        for (size_t a = 0; a < g.size(); ++a) {
          for (size_t b = a + 1; b < g.size(); ++b) {
            ++grouped;
            const Picture& x = pictures[g[a]];
            const Picture& y = pictures[g[b]];
            if (x.source.empty() || x.source != y.source) ++wrong;
          }
        }
      }
      std::printf("| %s (%d) | %.3f (%zu/%zu) | %.2f | %zu | %zu | %.4f | %zu |\n", s.name, s.distance,
                  variants ? static_cast<double>(found) / variants : 0, found, variants,
                  turned ? static_cast<double>(turnedFound) / turned : 0, grouped, wrong,
                  grouped ? 1.0 - static_cast<double>(wrong) / grouped : 1.0, nearGrouped);
      for (const auto& [kind, fo] : kindFound) {
        recallByKind[kind].push_back(static_cast<double>(fo.first) / fo.second);
      }
    }
    std::printf("\n| recall by kind |");
    for (const auto& s : similar::kSteps) std::printf(" %s (%d) |", s.name, s.distance);
    std::printf("\n|---|");
    for (size_t i = 0; i < std::size(similar::kSteps); ++i) std::printf("---|");
    std::printf("\n");
    for (const auto& [kind, r] : recallByKind) {
      std::printf("| %s |", kind.c_str());
      for (double x : r) std::printf(" %.2f |", x);
      std::printf("\n");
    }
    std::printf("pairs and groups of the %zu pictures at all %zu steps: %.4f s\n", pictures.size(),
                std::size(similar::kSteps), groupSeconds);
  }
  return 0;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// n synthetic fingerprints of one kind:
//   uniform    independent random hashes
//   copies     random, one in ten with 1 to 3 copies 0 to 6 bits away, as a
//              large archive with some variants of its photos would have
//   clustered  drawn around 20,000 centres, each hash 4 to 16 bits from its
//              centre: crowded band values, as photos of like scenes give
std::vector<uint64_t> syntheticHashes(const std::string& kind, size_t n, std::mt19937_64& random) {
  std::vector<uint64_t> hashes;
  hashes.reserve(n);
  std::uniform_int_distribution<int> copies(1, 3), bits(0, 63), flips(0, 6);
  if (kind == "uniform") {
    while (hashes.size() < n) hashes.push_back(random());
  } else if (kind == "clustered") {
    std::vector<uint64_t> centres(20000);
    for (auto& c : centres) c = random();
    std::uniform_int_distribution<size_t> centre(0, centres.size() - 1);
    std::uniform_int_distribution<int> spread(4, 16);
    while (hashes.size() < n) {
      uint64_t v = centres[centre(random)];
      for (int f = spread(random); f > 0; --f) v ^= uint64_t{1} << bits(random);
      hashes.push_back(v);
    }
  } else {
    while (hashes.size() < n) {
      const uint64_t h = random();
      hashes.push_back(h);
      if (random() % 10 == 0) {
        for (int c = copies(random); c > 0 && hashes.size() < n; --c) {
          uint64_t v = h;
          for (int f = flips(random); f > 0; --f) v ^= uint64_t{1} << bits(random);
          hashes.push_back(v);
        }
      }
    }
  }
  return hashes;
}

// With turns, each fingerprint gets seven turned hashes: random ones (a
// picture's turned hashes lie about 32 bits from its own, as unrelated ones
// do), and in the sets with copies every other copy is a turned one: its hash
// drawn near one of the turned hashes of the hash it copies.
int groupsAtScale(const std::string& kind, size_t n, std::vector<int> thresholds, bool withTurns) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> hashes = syntheticHashes(kind, n, random);
  std::vector<int64_t> rank(n);
  for (size_t i = 0; i < n; ++i) rank[i] = static_cast<int64_t>(random() % 1000);
  std::vector<similar::Turns> turns;
  if (withTurns) {
    turns.resize(n);
    for (auto& t : turns) {
      for (auto& h : t) h = random();
    }
    if (kind != "uniform") {
      // A hash close to the one before it is a copy; turn every other copy.
      for (size_t i = 1; i < n; ++i) {
        if (similar::hamming(hashes[i], hashes[i - 1]) > 16 || random() % 2 != 0) continue;
        const uint64_t offset = hashes[i] ^ hashes[i - 1];
        hashes[i] = turns[i - 1][random() % 7] ^ offset;
      }
    }
  }
  std::printf("| set | fingerprints | threshold | pairs | groups | pairs time | groups time | total | CPU time | peak memory of the process |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (int t : thresholds) {
    const double cpu = cpuSeconds();
    const auto a = Clock::now();
    const auto pairs =
        withTurns ? similar::pairsWithinTurned(hashes, turns, t) : similar::pairsWithin(hashes, t);
    const auto b = Clock::now();
    const auto groups = similar::groupAroundBest(hashes, rank, pairs, t, turns);
    const auto c = Clock::now();
    std::printf("| %s%s | %zu | %d | %zu | %zu | %.2f s | %.2f s | %.2f s | %.2f s | %.0f MB |\n",
                kind.c_str(), withTurns ? " (turns)" : "", n, t, pairs.size(), groups.size(),
                seconds(b - a), seconds(c - b), seconds(c - a), cpuSeconds() - cpu,
                peakKiB() / 1024.0);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "quality" && argc > 2) return quality(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
  if (mode == "quality-speed" && argc > 2) return speedOnly(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
  if (mode == "groups" && argc > 2) {
    // groups [uniform|copies|clustered] [turns] N [threshold...]
    int at = 2;
    bool turns = false;
    std::string kind = "copies";
    if (argv[at][0] < '0' || argv[at][0] > '9') kind = argv[at++];
    if (at < argc && std::string(argv[at]) == "turns") {
      turns = true;
      ++at;
    }
    if (at >= argc) return 2;
    const auto n = static_cast<size_t>(std::atoll(argv[at++]));
    std::vector<int> t;
    for (; at < argc; ++at) t.push_back(std::atoi(argv[at]));
    if (t.empty()) t = {2, 6, 10, 14};
    return groupsAtScale(kind, n, t, turns);
  }
  std::fprintf(stderr,
               "usage: similar_bench quality SET_DIR [threads] | quality-speed DIR [threads] | "
               "groups [uniform|copies|clustered] [turns] N [threshold...]\n");
  return 2;
}
