// Size by folder over real SQLite files: normalisation, the range of a folder,
// the aggregation and shares, the drill-down forms of both path styles, and
// the failures.
#include "stats/pareto.h"

#include <gtest/gtest.h>

#include <map>

#include "index/database.h"
#include "index/files.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using paths::Style;
using testing::TempDir;

// The ASSERT macros return only from this helper, so a failed open or insert records a failure
// while the calling test keeps running. Every row gets the fixed file_name 'n'.
void insertFiles(const std::string& dbPath, const std::vector<std::pair<std::string, int64_t>>& rows) {
  auto db = OpenDB(dbPath);
  ASSERT_TRUE(db) << db.error();
  auto stmt = db->prepare("INSERT INTO files (file_name, file_path, file_size) VALUES ('n', ?, ?)");
  ASSERT_TRUE(stmt) << stmt.error();
  for (const auto& [path, size] : rows) {
    ASSERT_TRUE(stmt->bindAll(path, size));
    ASSERT_TRUE(stmt->run());
  }
}

// The entry fields the tests compare. Pct and SizeGB are left out so whole maps can be compared
// with the defaulted ==.
struct Seen {
  std::string path;
  int64_t count;
  int64_t size;
  bool isFile;
  bool operator==(const Seen&) const = default;
};

// Entries by name, so that ties in size do not matter.
std::map<std::string, Seen> byName(const ParetoResult& r) {
  std::map<std::string, Seen> out;
  // Keyed by Name; two entries with the same name would keep only the last.
  for (const auto& e : r.Entries) out[e.Name] = Seen{e.Path, e.FileCount, e.Size, e.IsFile};
  return out;
}

// A failure is recorded without aborting, and an empty result comes back so the caller's own
// expectations report what is missing.
ParetoResult pareto(const std::string& db, std::string_view folder, bool files, Style style) {
  auto r = dirSizePareto(db, folder, files, style);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : ParetoResult{};
}

// Windows style turns "/" into "\" and drops one trailing separator ("X:\Photos\\" keeps one). "."
// and "./" mean the whole index, written as "". Posix style treats "", "/" and "." as the whole
// index, drops a trailing "/", and keeps a backslash as part of a name.
TEST(DirSizePareto, NormalisesTheFolder) {
  struct Case {
    std::string_view in;
    Style style;
    std::string_view want;
  } cases[] = {
      {"X:/Photos/", Style::Windows, "X:\\Photos"},
      {"X:\\Photos\\\\", Style::Windows, "X:\\Photos\\"},
      {".", Style::Windows, ""},
      {"./", Style::Windows, ""},
      {"", Style::Posix, ""},
      {"/", Style::Posix, ""},
      {".", Style::Posix, ""},
      {"/home/u/", Style::Posix, "/home/u"},
      {"/data/a\\b\\", Style::Posix, "/data/a\\b\\"},  // a backslash is a name character
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeParetoFolder(c.in, c.style), c.want) << c.in;
}

TEST(DirSizePareto, FolderRangeSharesAndOrder) {
  TempDir dir;
  const auto db = dir.file("i.db");
  insertFiles(db, {{"X:\\Photos\\a\\1.jpg", 200},
                   {"X:\\Photos\\a\\deep\\2.jpg", 100},
                   {"X:\\Photos\\b\\3.jpg", 100},
                   {"X:\\Photos2\\c\\4.jpg", 999},  // sibling whose name extends the folder's
                   {"X:\\Photor\\5.jpg", 7},
                   {"X:\\x.jpg", 5}});
  // Forward slashes and a trailing separator in the request normalise to ParentDir "X:\Photos".
  const auto r = pareto(db, "X:/Photos/", false, Style::Windows);
  EXPECT_EQ(r.ParentDir, "X:\\Photos");
  ASSERT_EQ(r.Entries.size(), 2u);
  EXPECT_EQ(r.Entries[0].Name, "a");
  EXPECT_EQ(r.Entries[0].Path, "X:\\Photos\\a");
  EXPECT_EQ(r.Entries[0].FileCount, 2);
  EXPECT_DOUBLE_EQ(r.Entries[0].Pct, 75);
  EXPECT_DOUBLE_EQ(r.Entries[0].CumPct, 75);
  EXPECT_EQ(r.Entries[1].Name, "b");
  EXPECT_DOUBLE_EQ(r.Entries[1].Pct, 25);
  EXPECT_DOUBLE_EQ(r.Entries[1].CumPct, 100);
  EXPECT_EQ(r.TotalFiles, 3);
  EXPECT_EQ(r.TotalSize, 400);
  // GB figures divide bytes by 2^30.
  EXPECT_DOUBLE_EQ(r.TotalSizeGB, 400 / 1073741824.0);
  EXPECT_DOUBLE_EQ(r.Entries[0].SizeGB, 300 / 1073741824.0);
}

// At the top level, drive letters become entries such as "X:", and a UNC path groups under "\\srv"
// with the name "srv". Passing each returned Path back in lists the next level down.
TEST(DirSizePareto, WindowsDrivesAndSharesCanBeDrilledInto) {
  TempDir dir;
  const auto db = dir.file("i.db");
  insertFiles(db, {{"X:\\a\\1", 1}, {"Y:\\2", 2}, {"\\\\srv\\share\\d\\3", 4}});
  const auto top = byName(pareto(db, "", false, Style::Windows));
  EXPECT_EQ(top, (std::map<std::string, Seen>{{"X:", {"X:", 1, 1, false}},
                                              {"Y:", {"Y:", 1, 2, false}},
                                              {"srv", {"\\\\srv", 1, 4, false}}}));
  // Each Path is asked for next, down to the files of the leaf.
  EXPECT_EQ(byName(pareto(db, "Y:", false, Style::Windows)),
            (std::map<std::string, Seen>{{"(root)", {"", 1, 2, false}}}));
  EXPECT_EQ(byName(pareto(db, "\\\\srv", false, Style::Windows)),
            (std::map<std::string, Seen>{{"share", {"\\\\srv\\share", 1, 4, false}}}));
  EXPECT_EQ(byName(pareto(db, "\\\\srv\\share", false, Style::Windows)),
            (std::map<std::string, Seen>{{"d", {"\\\\srv\\share\\d", 1, 4, false}}}));
  // A forward-slash UNC request is normalised. With files listed, the leaf file appears as "(file)
  // 3" with IsFile set.
  EXPECT_EQ(byName(pareto(db, "//srv/share/d", true, Style::Windows)),
            (std::map<std::string, Seen>{{"(file) 3", {"\\\\srv\\share\\d\\3", 1, 4, true}}}));
}

TEST(DirSizePareto, LinuxTopLevelAndDrillDown) {
  TempDir dir;
  const auto db = dir.file("i.db");
  insertFiles(db, {{"/home/u/a.mkv", 10},
                   {"/home/u/b.mkv", 20},
                   {"/home/u/sub/c.mkv", 30},
                   {"/home/u2/d.mkv", 3},
                   {"/srv/x", 5},
                   {"/top.txt", 1}});
  const std::map<std::string, Seen> top{{"home", {"/home", 4, 63, false}},
                                        {"srv", {"/srv", 1, 5, false}},
                                        {"(root)", {"", 1, 1, false}}};
  // The three spellings of the whole index give the same entries and an empty ParentDir.
  for (std::string_view whole : {"", "/", "."}) {
    const auto r = pareto(db, whole, false, Style::Posix);
    EXPECT_EQ(r.ParentDir, "") << whole;
    EXPECT_EQ(byName(r), top) << whole;
  }
  EXPECT_EQ(byName(pareto(db, "/home", false, Style::Posix)),
            (std::map<std::string, Seen>{{"u", {"/home/u", 3, 60, false}},
                                         {"u2", {"/home/u2", 1, 3, false}}}));
  // Three files and a subfolder: two entries, or four with the files listed.
  const auto grouped = pareto(db, "/home/u/", false, Style::Posix);
  EXPECT_EQ(grouped.ParentDir, "/home/u");
  // Without listing, the two files directly in /home/u merge into "(root)" with 10 + 20 = 30
  // bytes, next to the "sub" folder.
  EXPECT_EQ(byName(grouped), (std::map<std::string, Seen>{{"sub", {"/home/u/sub", 1, 30, false}},
                                                          {"(root)", {"", 2, 30, false}}}));
  // With listing, each direct file gets its own "(file) name" entry, and TotalFiles still counts
  // all three files.
  const auto listed = pareto(db, "/home/u", true, Style::Posix);
  EXPECT_EQ(listed.TotalFiles, 3);
  EXPECT_EQ(byName(listed),
            (std::map<std::string, Seen>{{"sub", {"/home/u/sub", 1, 30, false}},
                                         {"(file) a.mkv", {"/home/u/a.mkv", 1, 10, true}},
                                         {"(file) b.mkv", {"/home/u/b.mkv", 1, 20, true}}}));
  EXPECT_EQ(byName(pareto(db, "/home/u/sub", true, Style::Posix)),
            (std::map<std::string, Seen>{{"(file) c.mkv", {"/home/u/sub/c.mkv", 1, 30, true}}}));
}

// With every size zero, each share must still be exactly 0, and the JSON form must carry the
// number 0.0.
TEST(DirSizePareto, EmptyAndZeroResultsStaySendable) {
  TempDir dir;
  const auto db = dir.file("i.db");
  insertFiles(db, {{"/m/a/1", 0}, {"/m/b/2", 0}, {"/m/3", 0}});
  const auto zero = pareto(db, "/m", true, Style::Posix);
  ASSERT_EQ(zero.Entries.size(), 3u);
  for (const auto& e : zero.Entries) {
    EXPECT_EQ(e.Pct, 0) << e.Name;
    EXPECT_EQ(e.CumPct, 0) << e.Name;
  }
  EXPECT_EQ(nlohmann::json(zero)["Entries"][0]["Pct"], 0.0);

  // Other letter case than stored, a leaf file asked as a folder, a fresh file.
  for (std::string_view folder : {"/M", "/m/3", "/nowhere"}) {
    // A Posix folder match is case-sensitive, a file path asked as a folder matches nothing, and
    // an unknown folder is empty. All three report zero totals and echo the request as ParentDir.
    const auto r = pareto(db, folder, true, Style::Posix);
    EXPECT_TRUE(r.Entries.empty()) << folder;
    EXPECT_EQ(r.TotalFiles, 0);
    EXPECT_EQ(r.TotalSize, 0);
    EXPECT_EQ(r.ParentDir, folder);
  }
  // Reading never creates an index at a path that has none.
  const auto fresh = dirSizePareto(dir.file("new.db"), "", false, Style::Posix);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), "failed to open DB: database not found: " + dir.file("new.db"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.db")));
}

TEST(DirSizePareto, UnreadableRowsArePassedOver) {
  TempDir dir;
  const auto db = dir.file("i.db");
  insertFiles(db, {{"/m/a/1", 8}});
  {
    auto conn = OpenDB(db);
    ASSERT_TRUE(conn);
    // A text value in file_size; the expected result shows that this row is skipped while the
    // readable row still counts.
    ASSERT_TRUE(conn->exec("INSERT INTO files (file_name, file_path, file_size) "
                           "VALUES ('n', '/m/b/2', 'many')"));
  }
  EXPECT_EQ(byName(pareto(db, "/m", false, Style::Posix)),
            (std::map<std::string, Seen>{{"a", {"/m/a", 1, 8, false}}}));
}

// A folder's rows beyond a few stop grains, with a sibling folder whose rows
// the view must neither read nor count.
std::string manyRowsDb(TempDir& dir, int64_t inFolder) {
  // The recursive CTE generates inFolder rows under /m, spread over seven subfolders d0 to d6 by i
  // % 7, each 10 bytes. One extra 5-byte row sits under /other.
  const auto db = dir.file("many.db");
  auto conn = OpenDB(db);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
      std::to_string(inFolder) +
      ") INSERT INTO files (file_name, file_path, file_size) "
      "SELECT 'f', '/m/d' || (i % 7) || '/f' || i, 10 FROM n;"
      "INSERT INTO files (file_name, file_path, file_size) VALUES ('f', '/other/x', 5);"));
  return db;
}

TEST(DirSizePareto, ProgressCountsTheFolderAndStopShowsNothing) {
  TempDir dir;
  // Three whole stop grains plus five rows, so the read ends in a partial grain.
  const int64_t rows = 3 * PathSizeRows::kStopGrain + 5;
  const auto db = manyRowsDb(dir, rows);

  // Run to the end: the first report is (0, total), the last (total, total),
  // and done never falls back.
  std::vector<std::pair<int64_t, int64_t>> seen;
  // A ParetoJob carries a stop token (none here) and a progress callback receiving (done, total).
  ParetoJob job{{}, [&](int64_t done, int64_t total) { seen.emplace_back(done, total); }};
  auto whole = dirSizePareto(db, "/m", false, Style::Posix, job);
  ASSERT_TRUE(whole) << whole.error();
  // Both TotalFiles and the reported total equal rows, so the /other row is neither read nor
  // counted.
  EXPECT_EQ(whole->TotalFiles, rows);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_pair(int64_t{0}, rows));
  EXPECT_EQ(seen.back(), std::make_pair(rows, rows));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first);

  // Stopped before the read, and stopped by the first report after rows
  // were read: either way an error of its own kind and no partial sizes.
  struct Case {
    const char* name;
    bool stopAtOnce;
  } cases[] = {{"before the read", true}, {"during the read", false}};
  // In one case the stop is requested before the call; in the other, the callback requests it at
  // the first report with done > 0. Either way the call fails with ErrorCode::Stopped and a
  // "Stopped: " message, and lastDone stays below rows.
  for (const auto& c : cases) {
    std::stop_source source;
    if (c.stopAtOnce) source.request_stop();
    int64_t lastDone = -1;
    ParetoJob stopping{source.get_token(), [&](int64_t done, int64_t) {
                         lastDone = done;
                         if (done > 0) source.request_stop();
                       }};
    auto r = dirSizePareto(db, "/m", true, Style::Posix, stopping);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code(), ErrorCode::Stopped) << c.name;
    EXPECT_TRUE(r.error().starts_with("Stopped: ")) << r.error();
    EXPECT_LT(lastDone, rows) << c.name;
  }
}

// A non-SQLite file, a directory, and a path under missing folders all fail with a "failed to open
// DB: " error.
TEST(DirSizePareto, DatabaseFailuresAreErrors) {
  TempDir dir;
  const auto notDb = dir.write("junk.db", std::string(4096, 'x'));
  struct Case {
    std::string path;
  } cases[] = {{notDb}, {dir.path().string()}, {dir.file("missing/dir/i.db")}};
  for (const auto& c : cases) {
    auto r = dirSizePareto(c.path, "", false, Style::Posix);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with("failed to open DB: ")) << r.error();
  }
}

}  // namespace
}  // namespace dorvane
