// Times App::SearchDB over an index of 1,000,000 media-archive rows: a
// three-word query, a regular expression, a word that matches nothing and the
// blank query (every row a hit, 20,000 listed). Prints the median of several
// runs and, to show where the time goes, the cost of only stepping through the
// rows in SQLite and of only matching in memory. The index is built in a fresh
// folder under /tmp and removed at the end, unless a path is given: an index
// there is reused (and built first when missing) and kept, for profiling.
// Besides the wall-clock time it prints the CPU time of the process, which a
// machine busy with other work inflates much less.
//
// Usage: search_bench [rows [runs [index-path]]]
#include <fmt/core.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "bridge/json_codec.h"
#include "find/search.h"
#include "index/database.h"

namespace {

using dorvane::App;
using Clock = std::chrono::steady_clock;

// The three-word query below ("urlaub italien mp4") draws its words from kTopics, kPlaces and
// kMovieExt, so its hits come from the event-video rows that Generator builds from these lists.
constexpr std::array kTopics = {"Urlaub", "Geburtstag", "Hochzeit", "Weihnachten", "Konzert",
                                "Wanderung", "Kindergarten", "Ostern", "Einschulung", "Umzug"};
constexpr std::array kPlaces = {"Italien", "München", "Gardasee", "Ostsee", "Köln",
                                "Südtirol", "Wien", "Paris", "Kroatien", "Schwarzwald"};
constexpr std::array kShows = {"Tatort", "Die Sendung mit der Maus", "Löwenzahn", "Terra X",
                               "Sherlock", "Dark", "Babylon Berlin", "Der Tatortreiniger"};
constexpr std::array kMovieExt = {".mp4", ".MP4", ".mov", ".MOV", ".mkv", ".avi"};

// The seed is fixed, so for the same row count every build draws the same sequence of values from
// the generator.
struct Generator {
  std::mt19937_64 rng{20240607};
  template <class A>
  auto pick(const A& a) {
    // Each call takes one draw and uses it modulo the array size to choose an element.
    return a[rng() % a.size()];
  }
  // Both ends are included: between(2004, 2024) has hi - lo + 1 = 21 possible results.
  int between(int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }

  // One plausible file of a family archive: camera clips and photos in dated
  // event folders, recorded series, and a long tail of other folders.
  std::pair<std::string, std::string> next(int i) {
    const int year = between(2004, 2024);
    std::string folder;
    std::string name;
    // One draw modulo 4 chooses among event videos, photos, recorded series and miscellaneous
    // imports, each with the same chance.
    switch (rng() % 4) {
      case 0: {
        folder = fmt::format("/srv/archiv/Videos/{}/{}-{:02}-{:02} {} {}", year, year,
                             between(1, 12), between(1, 28), pick(kTopics), pick(kPlaces));
        // The number is zero-padded to four digits: a draw of 42 with ".MOV" gives "GOPR0042.MOV".
        name = fmt::format("GOPR{:04}{}", between(0, 9999), pick(kMovieExt));
        break;
      }
      case 1: {
        folder = fmt::format("/srv/archiv/Fotos/{}/{} {} {}", year, pick(kTopics), pick(kPlaces),
                             year);
        // A draw of 1234 for the time gives a name like "IMG_20190315_001234.jpg". The regex query
        // matches such names for the year 2019. A nonzero rng() % 3, two of the three residues,
        // picks lower case "jpg".
        name = fmt::format("IMG_{}{:02}{:02}_{:06}.{}", year, between(1, 12), between(1, 28),
                           between(0, 235959), rng() % 3 ? "jpg" : "JPG");
        break;
      }
      case 2: {
        // The same season number goes into both the folder and the name: season 3 gives "Staffel
        // 03" and "S03E..".
        const int season = between(1, 12);
        folder = fmt::format("/srv/archiv/Serien/{}/Staffel {:02}", pick(kShows), season);
        name = fmt::format("S{:02}E{:02} - Folge {}.mkv", season, between(1, 24), between(1, 500));
        break;
      }
      default: {
        folder = fmt::format("/srv/archiv/Sonstiges/Import {}/Ordner {:03}/Unterordner {}", year,
                             between(0, 999), between(0, 20));
        // The name takes i % 100000 from the row counter, so it varies with the row being built
        // and not only with the draws.
        name = fmt::format("DSC_{:05}_{}.mov", i % 100000, between(0, 99));
        break;
      }
    }
    // The first element goes into file_name and the second into file_path.
    return {name, folder + "/" + name};
  }
};

// All rows go in through one transaction and one prepared insert that is bound again for each row.
void buildIndex(const std::string& path, int rows) {
  auto db = dorvane::OpenDB(path);
  if (!db) throw std::runtime_error(db.error());
  auto tx = dorvane::Transaction::begin(*db);
  auto stmt = db->prepare(
      "INSERT INTO files (file_name, file_path, file_size, file_hash, file_created, "
      "file_mtime) VALUES (?, ?, ?, ?, ?, ?)");
  if (!tx || !stmt) throw std::runtime_error("preparing the insert");
  Generator gen;
  // i advances only when an insert succeeds. A failed insert draws a fresh row for the same i.
  // Once failures exceed rows in total, the build aborts.
  for (int i = 0, clashes = 0; i < rows;) {
    auto [name, filePath] = gen.next(i);
    // Sizes fall below 4ull << 30 = 4,294,967,296 bytes.
    const int64_t size = static_cast<int64_t>(gen.rng() % (4ull << 30));
    // The created values range from 1,100,000,000 to 1,719,999,999, and the mtime is always 60
    // more.
    const int64_t created = 1100000000 + static_cast<int64_t>(gen.rng() % 620000000);
    // One 64-bit draw becomes 16 zero-padded hex digits.
    const std::string hash = fmt::format("{:016x}", gen.rng());
    if (!stmt->bindAll(name, filePath, size, hash, created, created + 60)) {
      throw std::runtime_error("binding row " + std::to_string(i));
    }
    if (stmt->run()) {
      ++i;
    } else if (++clashes > rows) {  // a path drawn twice is drawn again, within reason
      throw std::runtime_error("inserting row " + std::to_string(i));
    }
  }
  if (!tx->commit()) throw std::runtime_error("commit");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The clock counts the CPU time of all threads of the process, so a search that uses several
// threads can show more CPU seconds than wall seconds.
double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Timing {
  double median = 0;   // wall clock
  double fastest = 0;  // wall clock
  double cpu = 0;      // median CPU time
};

// Needs runs of at least one. Wall and CPU times are sorted separately, so the median CPU time can
// come from a different run than the median wall time. With 7 runs, the median is element 3, the
// fourth of seven.
Timing measure(int runs, const std::function<void()>& f) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    f();
    cpu.push_back(cpuSeconds() - cpuStart);
    wall.push_back(seconds(Clock::now() - start));
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], wall.front(), cpu[cpu.size() / 2]};
}

// The column widths line up with the header printed before the stage timings.
void printStage(const char* label, const Timing& t) {
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>10.3f}\n", label, t.median, t.fastest, t.cpu);
}

struct MemRow {
  std::string name;
  std::string path;
};

// Holding every name and path in memory lets the matching-only stages time matching without any
// SQLite work.
std::vector<MemRow> loadRows(const std::string& path) {
  std::vector<MemRow> rows;
  auto db = dorvane::OpenDB(path);
  auto stmt = db->prepare("SELECT file_name, file_path FROM files");
  while (*stmt->step()) rows.push_back({stmt->textAt(0), stmt->textAt(1)});
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::stoi(argv[1]) : 1'000'000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 7;
  // Any third argument is taken as an index path. In that case no temporary folder is made, and
  // nothing is removed at the end.
  const bool keep = argc > 3;
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, which is why dir is passed by
  // data().
  std::string dir = (std::filesystem::temp_directory_path() / "dorvane-search-bench-XXXXXX");
  if (!keep && !::mkdtemp(dir.data())) return 1;
  const std::string dbPath = keep ? std::string(argv[3]) : dir + "/index.db";
  int status = 0;
  try {
    // An index that already exists at a given path is reused as it is, even when its row count
    // differs from rows.
    if (!keep || !std::filesystem::exists(dbPath)) {
      auto start = Clock::now();
      buildIndex(dbPath, rows);
      fmt::print("index built in {:.1f} s\n", seconds(Clock::now() - start));
    }
    // The row count prints as -1 when counting fails.
    const auto count = dorvane::GetDBCount(dbPath);
    fmt::print("index: {} rows, {:.1f} MB\n", count ? count->files : -1,
               std::filesystem::file_size(dbPath) / 1048576.0);

    App app;  // not started: default configuration, no window log
    struct Query {
      const char* label;
      const char* text;
      bool regex;
    };
    const Query queries[] = {
        {"three words", "urlaub italien mp4", false},
        {"regular expression", R"(IMG_2019\d{4}_\d+\.(jpg|JPG)$)", true},
        {"word without hits", "zzzqqq", false},
        {"blank (all rows)", "", false},
    };
    fmt::print("\n{:<22} {:>10} {:>10} {:>10} {:>9} {:>7}\n", "SearchDB", "median s",
               "fastest s", "CPU s", "Total", "listed");
    for (const Query& q : queries) {
      dorvane::SearchResponse last;
      // last keeps only the response of the final run. Its Error is checked after all runs, and
      // its Total and result count are what gets printed.
      const Timing t = measure(runs, [&] { last = app.SearchDB(dbPath, q.text, q.regex); });
      if (!last.Error.empty()) throw std::runtime_error(last.Error);
      fmt::print("{:<22} {:>10.3f} {:>10.3f} {:>10.3f} {:>9} {:>7}\n", q.label, t.median,
                 t.fastest, t.cpu, last.Total, last.Results.size());
    }

    fmt::print("\n{:<36} {:>10} {:>10} {:>10}\n", "where the time goes", "median s", "fastest s",
               "CPU s");
    printStage("SQLite: open, step, read columns", measure(runs, [&] {
      auto db = dorvane::OpenDB(dbPath);
      (void)db->exec("PRAGMA cache_size=-2048");  // as the search sets it
      auto stmt = db->prepare(
          "SELECT file_name, file_path, file_size, COALESCE(file_created, 0) FROM files");
      size_t bytes = 0;
      // Calling sqlite3_column_text before sqlite3_column_bytes makes the byte count refer to the
      // UTF-8 text. Fetching the text also puts the cost of reading it into this stage.
      while (sqlite3_step(stmt->raw()) == SQLITE_ROW) {
        sqlite3_column_text(stmt->raw(), 0);
        sqlite3_column_text(stmt->raw(), 1);
        bytes += sqlite3_column_bytes(stmt->raw(), 0) + sqlite3_column_bytes(stmt->raw(), 1);
      }
      if (bytes == 0 && rows > 0) throw std::runtime_error("no rows");
    }));

    const std::vector<MemRow> mem = loadRows(dbPath);
    // The terms and the expression are built once, outside measure, so the two stages below time
    // only the per-row matching. The strings a and b are passed to rowTexts on every row and
    // reused across rows.
    auto terms = dorvane::buildSearchTerms(queries[0].text);
    auto expression = dorvane::compileSearchRegex(queries[1].text);
    std::string a, b;
    int64_t hits = 0;
    printStage("matching only: three words", measure(runs, [&] {
      for (const MemRow& r : mem) {
        hits += dorvane::matchAllEngineTexts(*terms, dorvane::rowTexts(r.name, r.path, a, b));
      }
    }));
    printStage("matching only: regular expression", measure(runs, [&] {
      for (const MemRow& r : mem) {
        hits += dorvane::regexMatchesEngineTexts(*expression,
                                                 dorvane::rowTexts(r.name, r.path, a, b));
      }
    }));
    // The blank query is run once here. Only its encoding to JSON text is timed below.
    const auto all = app.SearchDB(dbPath, "", false);
    std::string json;
    printStage("JSON text of the 20,000 listed hits",
               measure(runs, [&] { json = dorvane::encodeJson(nlohmann::json(all)); }));
    fmt::print("({:.1f} MB of JSON)\n", json.size() / 1048576.0);
  } catch (const std::exception& e) {
    fmt::print(stderr, "search_bench: {}\n", e.what());
    status = 1;
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing, so the status set above is still
  // returned.
  if (!keep) std::filesystem::remove_all(dir, ec);
  return status;
}
