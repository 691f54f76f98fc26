// Google Benchmark figures for the functions that run once per file, per row
// or per name: the partial hash, the natural name order, search matching, the
// bridge's JSON text of a search answer and lexical path cleaning. Every input
// is generated from a fixed seed, so two runs measure the same work. The two
// files for the hash live in a fresh folder under /tmp, removed at the end.
//
// usage: hot_bench [Google Benchmark flags], e.g.
//   hot_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   hot_bench --benchmark_filter=Search
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "base/timefmt.h"
#include "bridge/bridge.h"
#include "bridge/json_codec.h"
#include "find/search.h"
#include "platform/paths.h"
#include "scan/hashpool.h"
#include "scan/natsort.h"

namespace {

using namespace dorvane;

// ---------------------------------------------------------------------------
// Deterministic media-archive names and paths

constexpr std::array kTopics = {"Urlaub", "Geburtstag", "Hochzeit", "Weihnachten", "Konzert",
                                "Wanderung", "Kindergarten", "Ostern", "Einschulung", "Umzug"};
constexpr std::array kPlaces = {"Italien", "München", "Gardasee", "Ostsee", "Köln",
                                "Südtirol", "Wien", "Paris", "Kroatien", "Schwarzwald"};
constexpr std::array kShows = {"Tatort", "Die Sendung mit der Maus", "Löwenzahn", "Terra X",
                               "Sherlock", "Dark", "Babylon Berlin", "Der Tatortreiniger"};
constexpr std::array kMovieExt = {".mp4", ".MP4", ".mov", ".MOV", ".mkv", ".avi"};

struct Generator {
  // mt19937_64's sequence is fixed by the standard; the distributions are
  // not, so numbers are drawn with plain modulo.
  std::mt19937_64 rng{20240607};

  template <class A>
  auto pick(const A& a) {
    return a[rng() % a.size()];
  }
  int between(int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }

  // One file of a family archive as name and path: camera clips and photos in
  // dated event folders, recorded series, a long tail of import folders, and
  // now and then a name from an old Latin-1 disc that is not valid UTF-8.
  std::pair<std::string, std::string> row(int i) {
    const int year = between(2004, 2024);
    std::string folder;
    std::string name;
    switch (rng() % 5) {
      case 0:
        folder = fmt::format("/srv/archiv/Videos/{}/{}-{:02}-{:02} {} {}", year, year,
                             between(1, 12), between(1, 28), pick(kTopics), pick(kPlaces));
        name = fmt::format("GOPR{:04}{}", between(0, 9999), pick(kMovieExt));
        break;
      case 1:
      case 2:
        folder = fmt::format("/srv/archiv/Fotos/{}/{} {} {}", year, pick(kTopics),
                             pick(kPlaces), year);
        name = fmt::format("IMG_{}{:02}{:02}_{:06}.{}", year, between(1, 12), between(1, 28),
                           between(0, 235959), rng() % 3 ? "jpg" : "JPG");
        break;
      case 3: {
        const int season = between(1, 12);
        folder = fmt::format("/srv/archiv/Serien/{}/Staffel {:02}", pick(kShows), season);
        name = fmt::format("S{:02}E{:02} - Folge {}.mkv", season, between(1, 24),
                           between(1, 500));
        break;
      }
      default:
        folder = fmt::format("/srv/archiv/Sonstiges/Import {}/Ordner {:03}/Unterordner {}", year,
                             between(0, 999), between(0, 20));
        name = rng() % 20 == 0 ? "Gr\xFC\xDF" + fmt::format("e {}.jpg", i)
                               : fmt::format("DSC_{:05}_{}.mov", i % 100000, between(0, 99));
        break;
    }
    return {name, folder + "/" + name};
  }

  // One name as a folder list shows it: numbered discs and seasons, camera
  // files with and without leading zeros, dated events, long German titles.
  std::string listName() {
    switch (rng() % 6) {
      case 0:
        return fmt::format("Disc {}", between(1, 40));
      case 1:
        return fmt::format("Staffel {}", between(1, 15));
      case 2:
        if (rng() % 2) return fmt::format("IMG_{:04}.JPG", between(1, 9999));
        return fmt::format("IMG_{}.jpg", between(1, 9999));
      case 3:
        return fmt::format("{}-{:02}-{:02} {} {}", between(2004, 2024), between(1, 12),
                           between(1, 28), pick(kTopics), pick(kPlaces));
      case 4:
        return fmt::format("{} - Folge {} - Schöne Grüße aus {}", pick(kShows), between(1, 500),
                           pick(kPlaces));
      default:
        return fmt::format("DSC{:05}.NEF", between(0, 99999));
    }
  }
};

// ---------------------------------------------------------------------------
// calcHash: one warm file, read through the buffer pool

std::string gHashDir;  // set by main

std::string writeFile(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  std::mt19937_64 rng(size);
  for (char& c : bytes) c = static_cast<char>(rng());
  const std::string path = gHashDir + "/" + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  return path;
}

void BM_CalcHash(benchmark::State& state, const char* name, size_t size) {
  const std::string path = writeFile(name, size);
  (void)calcHash(path, kDefaultHashChunkSize);  // into the page cache
  for (auto _ : state) {
    auto hash = calcHash(path, kDefaultHashChunkSize);
    if (!hash) {
      state.SkipWithError(hash.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(*hash);
  }
  // Only the first chunk of a large file is read.
  const auto read = static_cast<int64_t>(std::min<size_t>(size, kDefaultHashChunkSize));
  state.SetBytesProcessed(state.iterations() * read);
}
BENCHMARK_CAPTURE(BM_CalcHash, small_600B, "small.bin", 600);
BENCHMARK_CAPTURE(BM_CalcHash, large_3MiB, "large.bin", 3u << 20);

// ---------------------------------------------------------------------------
// naturalCompare: single pairs, and the folder list's sort

void BM_NaturalCompare(benchmark::State& state, std::string_view a, std::string_view b) {
  for (auto _ : state) benchmark::DoNotOptimize(naturalCompare(a, b));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_NaturalCompare, disc_9_vs_10, "Disc 9", "Disc 10");
BENCHMARK_CAPTURE(BM_NaturalCompare, img_leading_zeros, "IMG_0001.JPG", "IMG_10.jpg");
BENCHMARK_CAPTURE(BM_NaturalCompare, long_umlauts,
                  "Schöne Grüße aus Köln - Übergabe der Urkunde im Rathaus Teil 12.mkv",
                  "Schöne Grüße aus Köln - Übergabe der Urkunde im Rathaus Teil 112.mkv");
BENCHMARK_CAPTURE(BM_NaturalCompare, equal_prefix_long,
                  "2019-06-12 Urlaub Gardasee Tag 3 - Bootsfahrt nach Limone (Kopie).mp4",
                  "2019-06-12 Urlaub Gardasee Tag 3 - Bootsfahrt nach Limone (Kopie 2).mp4");
BENCHMARK_CAPTURE(BM_NaturalCompare, equal_texts, "S01E04 - Folge 117.mkv",
                  "S01E04 - Folge 117.mkv");

void BM_NaturalSort10k(benchmark::State& state) {
  Generator gen;
  std::vector<std::string> names(10'000);
  for (auto& n : names) n = gen.listName();
  std::vector<std::string> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = names;
    state.ResumeTiming();
    // The folder list's order: natural, ties broken by the bytes.
    std::stable_sort(work.begin(), work.end(), [](const std::string& a, const std::string& b) {
      if (const int c = naturalCompare(a, b); c != 0) return c < 0;
      return a < b;
    });
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(names));
}
BENCHMARK(BM_NaturalSort10k)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Search matching per row, as searchIndex does it: the query is compiled once,
// then each row's texts go through rowTexts with scratch strings kept across
// rows and are matched by words or by the expression.

constexpr int kSearchRows = 50'000;

const std::vector<std::pair<std::string, std::string>>& searchRows() {
  static const auto rows = [] {
    Generator gen;
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(kSearchRows);
    for (int i = 0; i < kSearchRows; ++i) out.push_back(gen.row(i));
    return out;
  }();
  return rows;
}

void BM_SearchWords(benchmark::State& state, const char* query) {
  const auto& rows = searchRows();
  auto terms = buildSearchTerms(query);
  if (!terms) {
    state.SkipWithError(terms.error().c_str());
    return;
  }
  std::string nameScratch;
  std::string pathScratch;
  int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& [name, path] : rows) {
      hits += matchAllEngineTexts(*terms, rowTexts(name, path, nameScratch, pathScratch));
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(rows));
  state.counters["hits"] = static_cast<double>(hits);
}
// ASCII words without k or s: a plain case-blind search, no RE2.
BENCHMARK_CAPTURE(BM_SearchWords, three_words, "urlaub italien mp4");
// A word with k or s must go to RE2 on rows that are not ASCII.
BENCHMARK_CAPTURE(BM_SearchWords, word_with_s, "gardasee");
BENCHMARK_CAPTURE(BM_SearchWords, umlaut_word, "münchen");
BENCHMARK_CAPTURE(BM_SearchWords, wildcards, "img_2019*.jpg");
BENCHMARK_CAPTURE(BM_SearchWords, no_hits, "zzzqqq");

// matchAllTerms, the convenience form, with fresh scratch strings per row.
void BM_SearchWordsMatchAllTerms(benchmark::State& state) {
  const auto& rows = searchRows();
  auto terms = buildSearchTerms("urlaub italien mp4");
  int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& [name, path] : rows) hits += matchAllTerms(*terms, name, path);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(rows));
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchWordsMatchAllTerms);

void BM_SearchRegex(benchmark::State& state, const char* expression) {
  const auto& rows = searchRows();
  auto compiled = compileSearchRegex(expression);
  if (!compiled) {
    state.SkipWithError(compiled.error().c_str());
    return;
  }
  std::string nameScratch;
  std::string pathScratch;
  int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& [name, path] : rows) {
      hits += regexMatchesEngineTexts(*compiled, rowTexts(name, path, nameScratch, pathScratch));
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(rows));
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_SearchRegex, img_2019, R"(IMG_2019\d{4}_\d+\.(jpg|JPG)$)");
BENCHMARK_CAPTURE(BM_SearchRegex, case_blind_alternation, R"((?i)urlaub.*(italien|gardasee))");
// Anchored: the name is matched on its own as well as the path.
BENCHMARK_CAPTURE(BM_SearchRegex, anchored_name, R"(^S0[1-3]E\d\d )");

// ---------------------------------------------------------------------------
// The bridge's answer to SearchDB with 20,000 hits: the method's value becomes
// JSON text in the bridge (encodeResult, which writes the result type directly)
// wrapped as {"result": ...}, which the shell sends (takeBody).

SearchResponse searchAnswer() {
  Generator gen;
  SearchResponse res;
  res.Results.reserve(kSearchResultCap);
  for (int i = 0; i < kSearchResultCap; ++i) {
    auto [name, path] = gen.row(i);
    const auto size = static_cast<int64_t>(gen.rng() % (4ull << 30));
    const int64_t created = 1100000000 + static_cast<int64_t>(gen.rng() % 620000000);
    res.Results.push_back(DBSearchResult{
        .Index = i,
        .FileName = std::move(name),
        .FilePath = std::move(path),
        .FileSize = size,
        .FileSizeStr = formatSize(size),
        .FileCreated = formatCreated(created, kDefaultDateTimeFormat),
        .CreatedUnix = created,
    });
  }
  res.Total = 1'000'000;
  res.Truncated = true;
  return res;
}

void BM_BridgeJsonSearch20k(benchmark::State& state) {
  const SearchResponse answer = searchAnswer();
  size_t bytes = 0;
  for (auto _ : state) {
    CallOutcome out = bridge_detail::encodeResult(answer);
    const std::string body = std::move(out).takeBody();
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BridgeJsonSearch20k)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Lexical path rules on untidy paths as configuration files and the page hand
// them in: "." and ".." elements, doubled and trailing separators, and on
// Windows mixed separators, drive letters and network shares.

constexpr int kPathCount = 1'000;
constexpr std::string_view kArchive = "/srv/archiv";

// rest ("/Fotos/2019/IMG_1.jpg") in the style's separators with noise between
// its elements that cleaning removes again.
std::string untidy(Generator& gen, std::string_view rest, paths::Style style) {
  const char sep = paths::separator(style);
  std::string out;
  for (size_t i = 0; i < rest.size();) {
    const size_t j = std::min(rest.find('/', i), rest.size());
    out.append(rest.substr(i, j - i));
    if (j == rest.size()) break;
    // Windows takes either separator, and hand-written paths mix them.
    const char s = style == paths::Style::Windows && gen.rng() % 4 == 0 ? '/' : sep;
    out.push_back(s);
    switch (gen.rng() % 10) {
      case 0:
        out.push_back(s);
        break;
      case 1:
        out += std::string{'.', s};
        break;
      case 2:
        out += "Entwürfe" + std::string{s, '.', '.', s};
        break;
      default:
        break;
    }
    i = j + 1;
  }
  if (gen.rng() % 5 == 0) out.push_back(sep);
  return out;
}

struct PathCase {
  std::vector<std::string> untidyPaths;                         // for clean
  std::vector<std::pair<std::string, std::string>> pathFolder;  // for within
  std::vector<std::pair<std::string, std::string>> samePair;    // for sameFilePath
};

PathCase pathCase(paths::Style style) {
  Generator gen;
  PathCase pc;
  // The archive's root: "/srv/archiv", or on Windows a drive or a share.
  const auto volume = [&]() -> std::string {
    if (style == paths::Style::Posix) return std::string(kArchive);
    return gen.rng() % 3 ? "D:\\Archiv" : "\\\\nas\\archiv";
  };
  const auto asciiUpper = [](std::string s) {
    for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return s;
  };
  for (int i = 0; i < kPathCount; ++i) {
    const std::string rest = gen.row(i).second.substr(kArchive.size());  // "/Fotos/..."
    // The file's folder, or in half of the cases a sibling of it.
    std::string folderRest = rest.substr(0, rest.rfind('/'));
    if (gen.rng() % 2) folderRest += " alt";
    const std::string root = volume();
    pc.untidyPaths.push_back(root + untidy(gen, rest, style));
    pc.pathFolder.emplace_back(root + untidy(gen, rest, style),
                               root + untidy(gen, folderRest, style));
    // The same file, half of the time spelled in other letter case.
    const std::string other = gen.rng() % 2 ? asciiUpper(rest) : rest;
    pc.samePair.emplace_back(root + untidy(gen, rest, style), root + untidy(gen, other, style));
  }
  return pc;
}

void BM_PathsClean(benchmark::State& state, paths::Style style) {
  const PathCase pc = pathCase(style);
  for (auto _ : state) {
    for (const auto& p : pc.untidyPaths) benchmark::DoNotOptimize(paths::clean(p, style));
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(pc.untidyPaths));
}
BENCHMARK_CAPTURE(BM_PathsClean, posix, paths::Style::Posix);
BENCHMARK_CAPTURE(BM_PathsClean, windows, paths::Style::Windows);

void BM_PathsWithin(benchmark::State& state, paths::Style style) {
  const PathCase pc = pathCase(style);
  for (auto _ : state) {
    for (const auto& [path, folder] : pc.pathFolder) {
      benchmark::DoNotOptimize(paths::within(path, folder, style));
    }
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(pc.pathFolder));
}
BENCHMARK_CAPTURE(BM_PathsWithin, posix, paths::Style::Posix);
BENCHMARK_CAPTURE(BM_PathsWithin, windows, paths::Style::Windows);

void BM_SameFilePath(benchmark::State& state, paths::Style style) {
  const PathCase pc = pathCase(style);
  for (auto _ : state) {
    for (const auto& [a, b] : pc.samePair) {
      benchmark::DoNotOptimize(paths::sameFilePath(a, b, style));
    }
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(pc.samePair));
}
BENCHMARK_CAPTURE(BM_SameFilePath, posix, paths::Style::Posix);
BENCHMARK_CAPTURE(BM_SameFilePath, windows, paths::Style::Windows);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string dir = (std::filesystem::temp_directory_path() / "dorvane-hot-bench-XXXXXX");
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  gHashDir = dir;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
