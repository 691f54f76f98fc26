// The database search: words with wildcards, regular expressions, the result
// cap, the texts of the hits and the failures, over real SQLite files.
#include "find/search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>

#include "app/app.h"
#include "base/log.h"
#include "base/timefmt.h"
#include "index/database.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::TempDir;

struct Row {
  std::string name;
  std::string path;
  int64_t size = 0;
  std::optional<int64_t> created;
};

void insertRows(const std::string& dbPath, const std::vector<Row>& rows) {
  auto db = OpenDB(dbPath);
  ASSERT_TRUE(db) << db.error();
  auto tx = Transaction::begin(*db);
  ASSERT_TRUE(tx) << tx.error();
  auto stmt = db->prepare(
      "INSERT INTO files (file_name, file_path, file_size, file_hash, file_created) "
      "VALUES (?, ?, ?, '', ?)");
  ASSERT_TRUE(stmt) << stmt.error();
  for (const Row& r : rows) {
    ASSERT_TRUE(stmt->bindAll(r.name, r.path, r.size));
    ASSERT_TRUE(r.created ? stmt->bind(4, *r.created) : stmt->bindNull(4));
    ASSERT_TRUE(stmt->run());
  }
  ASSERT_TRUE(tx->commit());
}

bool wordsMatch(std::string_view query, std::string_view name, std::string_view path) {
  auto terms = buildSearchTerms(query);
  EXPECT_TRUE(terms) << terms.error();
  return terms && matchAllTerms(*terms, name, path);
}

bool regexMatches(std::string_view expression, std::string_view name, std::string_view path) {
  auto compiled = compileSearchRegex(expression);
  EXPECT_TRUE(compiled) << compiled.error();
  std::string a, b;
  return compiled && regexMatchesEngineTexts(*compiled, rowTexts(name, path, a, b));
}

// --- formatSize ---

TEST(FormatSize, StepsOf1024AsThePageReadsThem) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1.00 GB"},
      {5LL * 1073741824 + 536870912, "5.50 GB"},
      {int64_t{1} << 50, "1024 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

// --- formatCreated ---

TEST(FormatCreated, LocalTimeWithTheLayout) {
  constexpr int64_t kNewYearsEveUtc = 1735689598;  // 31.12.2024 23:59:58 UTC
  {
    testing::ScopedTimeZone utc("UTC0");
    EXPECT_EQ(formatCreated(kNewYearsEveUtc, "%d.%m.%Y %H:%M:%S"), "31.12.2024 23:59:58");
    EXPECT_EQ(formatCreated(kNewYearsEveUtc, "%Y-%m-%d"), "2024-12-31");
    EXPECT_EQ(formatCreated(1, "%d.%m.%Y %H:%M:%S"), "01.01.1970 00:00:01");
    // A layout that prints a lot still comes back whole.
    EXPECT_EQ(formatCreated(kNewYearsEveUtc, std::string(500, 'x') + "%Y").size(), 504u);
  }
  {
    testing::ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(formatCreated(kNewYearsEveUtc, "%d.%m.%Y %H:%M:%S"), "01.01.2025 00:59:58");
  }
}

TEST(FormatCreated, UnknownOrUnprintableTimesAreEmpty) {
  testing::ScopedTimeZone utc("UTC0");
  for (const int64_t t : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max()}) {
    EXPECT_EQ(formatCreated(t, "%d.%m.%Y"), "") << t;
  }
  EXPECT_EQ(formatCreated(1735689598, ""), "");
}

// --- words ---

TEST(SearchWords, MatchNameOrPathInAnyCase) {
  const struct {
    const char* query;
    const char* name;
    const char* path;
    bool hit;
  } cases[] = {
      // Each word may match in the name or in the path independently.
      {"urlaub 2023 jpg", "IMG_0001.JPG", "/archiv/Urlaub 2023/IMG_0001.JPG", true},
      {"urlaub jpg", "a.JPG", "/Urlaub/b.bin", true},  // name not part of the path
      {"urlaub mp4", "a.JPG", "/Urlaub/a.JPG", false},
      {"ÄRGER münchen", "ärger.txt", "/MÜNCHEN/ärger.txt", true},
      // Wildcards.
      {"IMG_00?", "img_001.jpg", "/x/img_001.jpg", true},
      {"IMG_00?", "IMG_009.png", "/x/IMG_009.png", true},
      {"IMG_00?", "IMG_0.png", "/x/IMG_0.png", false},
      {"m?nchen", "München.txt", "/x/München.txt", true},  // ? is one character, not one byte
      {"a*b", "xxaYYYbzz", "/xxaYYYbzz", true},
      {"a*b", "ba", "/ba", false},
      {"*", "anything", "/anything", true},
      {"* ? **", "x", "/x", true},
      // Meta characters stand for themselves.
      {"a.c", "abc", "/abc", false},
      {"a.c", "A.C.txt", "/A.C.txt", true},
      {"foto(1", "Foto(1).jpg", "/Foto(1).jpg", true},
      {"c++", "C++ notes", "/C++ notes", true},
      {"c++", "cc notes", "/cc notes", false},
      {"[x]", "a[x].txt", "/a[x].txt", true},
      {"[x]", "x.txt", "/x.txt", false},
      {"^a$", "b^a$c", "/b^a$c", true},
      {"^a$", "a", "/a", false},
      {"\\d|x", "a\\d|x", "/a\\d|x", true},
      {"\\d|x", "a1", "/a1", false},
      // A line break in a name: words find either side; wildcards do not cross it.
      {"foo bar", "foo\nbar.txt", "/d/foo\nbar.txt", true},
      {"foo*bar", "foo\nbar.txt", "/d/foo\nbar.txt", false},
      {"foo?bar", "foo\nbar.txt", "/d/foo\nbar.txt", false},
      // Repeated words change nothing.
      {"jpg jpg JPG", "a.jpg", "/a.jpg", true},
      // (?i) reaches beyond ASCII for k and s: KELVIN SIGN and LONG S.
      {"kelvin", "\xe2\x84\xaa" "ELVIN.txt", "/d/\xe2\x84\xaa" "ELVIN.txt", true},
      {"mass", "Ma\xc5\xbfs.txt", "/d/Ma\xc5\xbfs.txt", true},
      {"mass", "Mass.txt", "/d/Ma\xc3\x9f.txt", true},  // found in the name alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wordsMatch(c.query, c.name, c.path), c.hit)
        << "query '" << c.query << "' name '" << c.name << "' path '" << c.path << "'";
  }
}

TEST(SearchWords, NamesThatAreNotUtf8StillMatch) {
  // A Latin-1 name: the byte E9 alone is not UTF-8.
  const std::string name = "caf\xe9_2.jpg";
  const std::string path = "/Bilder/" + name;
  const struct {
    std::string query;
    bool hit;
  } cases[] = {
      {"caf*jpg", true},   // * crosses the bad byte
      {"caf?_2", true},    // ? stands for it
      {"caf??_2", false},  // and for exactly one
      {"caf\xe9", true},   // a word copied from the name finds it
      {"caf\xe8", false},  // another bad byte does not
      {"café", false},     // the valid character is a different one
      {"bilder", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wordsMatch(c.query, name, path), c.hit) << c.query;
  // A name that is only the broken tail of a valid path is still read alone.
  EXPECT_TRUE(wordsMatch("\xa4", "\xa4", "/a\xc3\xa4"));
  // A valid name is not matched by a query byte that is not UTF-8.
  EXPECT_FALSE(wordsMatch("caf\xe9", "café.jpg", "/café.jpg"));
  EXPECT_TRUE(wordsMatch("caf?", "café.jpg", "/café.jpg"));
}

// Plain ASCII words are searched without RE2 where that gives the same answer;
// compare the two on texts that probe the edges of that shortcut.
TEST(SearchWords, ShortcutAgreesWithTheEngine) {
  const char* const words[] = {"a", "ab", "abc", "JPG", "k", "s", "sk", "x.y", "mp4", "~", "aab"};
  const char* const texts[] = {"",   "a",   "ab",  "xab", "abx",   "ABC", "aaab", "a\nb",
                               "Jpg", "x.Y", "x-y", "MP4", "ä ab", "\xe2\x84\xaa",
                               "\xc5\xbf" "K", "~~", "caf\xe9 ab", "s\xc3\xa4k"};
  for (const char* word : words) {
    auto terms = buildSearchTerms(word);
    ASSERT_TRUE(terms) << terms.error();
    ASSERT_FALSE(terms->front().asciiLower.empty()) << word;
    for (const char* text : texts) {
      std::string scratch;
      const bool engine = RE2::PartialMatch(engineText(text, scratch).text, *terms->front().pattern);
      EXPECT_EQ(matchAllTerms(*terms, text, text), engine) << word << " in " << text;
      EXPECT_EQ(matchAllTerms(*terms, "", text), engine) << word << " in path " << text;
    }
  }
}

// The shortcut relies on k and s being the only ASCII letters that (?i) lets
// match characters beyond ASCII; ask RE2 about every character.
TEST(SearchWords, OnlyKAndSFoldBeyondAscii) {
  const RE2 anyLetter("(?i)[a-z]");
  std::vector<char32_t> found;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    if (c < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (RE2::FullMatch(utf8, anyLetter)) found.push_back(c);
  }
  EXPECT_EQ(found, (std::vector<char32_t>{0x017F, 0x212A}));
}

TEST(SearchWords, BlankQueryHasNoTermsAndMatchesEverything) {
  for (const char* blank : {"", "   ", "\t\n", "\xc2\xa0 \xe3\x80\x80"}) {
    auto terms = buildSearchTerms(blank);
    ASSERT_TRUE(terms) << terms.error();
    EXPECT_TRUE(terms->empty()) << "'" << blank << "'";
    EXPECT_TRUE(matchAllTerms(*terms, "x", "/x"));
  }
  auto terms = buildSearchTerms("  a\t b\xe2\x80\x83" "c  ");
  ASSERT_TRUE(terms) << terms.error();
  EXPECT_EQ(terms->size(), 3u);  // split at a tab and at an em space too
}

TEST(SearchWords, HugeQueriesAreRefusedOrBoundedNotBlownUp) {
  std::string many;
  for (size_t i = 0; i <= kMaxSearchWords; ++i) many += "w" + std::to_string(i) + " ";
  auto tooMany = buildSearchTerms(many);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error(), "too many search words: 257 (at most 256)");

  // The same word many times counts once.
  std::string repeated;
  for (int i = 0; i < 100000; ++i) repeated += "jpg ";
  auto once = buildSearchTerms(repeated);
  ASSERT_TRUE(once) << once.error();
  EXPECT_EQ(once->size(), 1u);

  // A word of a few thousand characters still works; one of millions is refused.
  const std::string longWord(3000, 'q');
  EXPECT_TRUE(wordsMatch(longWord, "x" + longWord + "y", "/d"));
  EXPECT_FALSE(wordsMatch(longWord, std::string(2999, 'q'), "/d"));
  auto huge = buildSearchTerms(std::string(1'000'000, 'q'));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "search word too long: pattern too large - compile failed");
}

// --- regular expressions ---

TEST(SearchRegex, CaseSensitiveUnlessAskedAndMatchesNameOrPath) {
  const struct {
    const char* expression;
    const char* name;
    const char* path;
    bool hit;
  } cases[] = {
      {"IMG", "img_1.jpg", "/fotos/img_1.jpg", false},
      {"(?i)IMG", "img_1.jpg", "/fotos/img_1.jpg", true},
      {"^IMG_\\d+\\.jpg$", "IMG_12.jpg", "/fotos/IMG_12.jpg", true},  // the name alone
      {"^/fotos/", "IMG_12.jpg", "/fotos/IMG_12.jpg", true},          // the path alone
      {"^/other/", "IMG_12.jpg", "/fotos/IMG_12.jpg", false},
      {"\\AIMG", "IMG_12.jpg", "/fotos/IMG_12.jpg", true},
      {"(?m)^IMG", "IMG_12.jpg", "/fotos/IMG_12.jpg", true},
      {"[^/]IMG", "IMG_12.jpg", "/fotos/IMG_12.jpg", false},
      {"\\bIMG", "IMG.jpg", "/fotos/aIMG.jpg", true},  // the name alone has the boundary
      {"\\bIMG", "IMG.jpg", "/fotos/IMG.jpg", true},
      {"\\BIMG", "IMG.jpg", "/fotos/IMG.jpg", false},
      {"\\BIMG", "IMG.jpg", "/fotos/aIMG.jpg", true},
      {"jpg$", "a.jpg", "/fotos/a.jpg", true},
      {"a.b", "a\nb", "/d/a\nb", false},  // "." does not match a line break
      {"a\\nb", "a\nb", "/d/a\nb", true},
      {"caf.\\.jpg", "caf\xe9.jpg", "/caf\xe9.jpg", true},  // a bad byte is one character
      {"caf\xe9", "caf\xe9.jpg", "/caf\xe9.jpg", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(regexMatches(c.expression, c.name, c.path), c.hit) << c.expression;
  }
}

TEST(SearchRegex, InvalidAndOversizedExpressionsAreErrors) {
  const struct {
    std::string expression;
    const char* error;
  } cases[] = {
      {"[abc", "invalid regular expression: missing ]: [abc"},
      {"(a", "invalid regular expression: missing ): (a"},
      {"a**", "invalid regular expression: bad repetition operator: **"},
      {"(?<=a)b", "invalid regular expression: invalid perl operator: (?<"},
      {"((a{1000}){1000}){1000}", "invalid regular expression: invalid repetition size: {1000}"},
      {std::string(1'000'000, 'a'), "invalid regular expression: pattern too large - compile failed"},
  };
  for (const auto& c : cases) {
    auto compiled = compileSearchRegex(c.expression);
    ASSERT_FALSE(compiled) << c.expression.substr(0, 40);
    EXPECT_EQ(compiled.error(), c.error);
  }
}

TEST(SearchRegex, BacktrackingTrapsFinishOnLongNames) {
  const std::string name(5000, 'x');
  for (const char* trap : {"(x+x+)+y", "(x*)*y", "(x|xx)+y", "(.*){50}y", "x{1,1000}y"}) {
    EXPECT_FALSE(regexMatches(trap, name, "/" + name)) << trap;
  }
}

// --- SearchDB over an index ---

class SearchDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.startup(&ctx, dir.file("dorvane.yaml"));
    db = dir.file("index.db");
  }
  void TearDown() override { setLogSink(nullptr); }

  testing::ScopedTimeZone utc{"UTC0"};
  TempDir dir;
  FakeContext ctx;
  App app;
  std::string db;
};

std::vector<std::string> pathsOf(const SearchResponse& r) {
  std::vector<std::string> out;
  for (const auto& hit : r.Results) out.push_back(hit.FilePath);
  return out;
}

TEST_F(SearchDBTest, HitsCarryTheirTextsAndIndexes) {
  insertRows(db, {
                     {"IMG_0001.JPG", "/archiv/Urlaub 2023/IMG_0001.JPG", 2048, 1735689598},
                     {"notes.txt", "/archiv/notes.txt", 10, std::nullopt},
                     {"IMG_0002.JPG", "/archiv/Urlaub 2023/IMG_0002.JPG", 1073741824, 0},
                     {"old.jpg", "/archiv/Urlaub 2023/old.jpg", 5, -20},
                 });
  auto r = app.SearchDB(db, "urlaub 2023 jpg", false);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Total, 3);
  EXPECT_FALSE(r.Truncated);
  ASSERT_EQ(r.Results.size(), 3u);
  EXPECT_EQ(nlohmann::json(r.Results[0]),
            (nlohmann::json{{"Index", 0},
                            {"FileName", "IMG_0001.JPG"},
                            {"FilePath", "/archiv/Urlaub 2023/IMG_0001.JPG"},
                            {"FileSize", 2048},
                            {"FileSizeStr", "2.00 KB"},
                            {"FileCreated", "31.12.2024 23:59:58"},
                            {"CreatedUnix", 1735689598}}));
  EXPECT_EQ(r.Results[1].Index, 1);
  EXPECT_EQ(r.Results[1].FileSizeStr, "1.00 GB");
  EXPECT_EQ(r.Results[1].FileCreated, "");
  EXPECT_EQ(r.Results[1].CreatedUnix, 0);
  EXPECT_EQ(r.Results[2].FileCreated, "");  // a negative time prints nothing
  EXPECT_EQ(r.Results[2].CreatedUnix, -20);

  // A row without a recorded time (NULL) reads as 0.
  auto notes = app.SearchDB(db, "notes", false);
  ASSERT_EQ(notes.Results.size(), 1u);
  EXPECT_EQ(notes.Results[0].FileCreated, "");
  EXPECT_EQ(notes.Results[0].CreatedUnix, 0);

  EXPECT_EQ(nlohmann::json(notes).dump(),
            R"({"Error":"","Results":[{"CreatedUnix":0,"FileCreated":"","FileName":"notes.txt",)"
            R"("FilePath":"/archiv/notes.txt","FileSize":10,"FileSizeStr":"10 B","Index":0}],)"
            R"("Total":1,"Truncated":false})");
}

TEST_F(SearchDBTest, TheConfiguredLayoutPrintsTheTime) {
  insertRows(db, {{"a.mp4", "/a.mp4", 1, 1735689598}});
  Config c = *app.conf();
  c.DateTimeFormat = "%Y-%m-%d %H.%M";
  app.setConf(c);
  auto r = app.SearchDB(db, "", false);
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(r.Results[0].FileCreated, "2024-12-31 23.59");
}

TEST_F(SearchDBTest, RegexModeUsesTheQueryAsGiven) {
  insertRows(db, {{"a.jpg", "/Urlaub 2023/a.jpg", 1, 0}, {"b.jpg", "/Urlaub2023/b.jpg", 1, 0}});
  EXPECT_EQ(pathsOf(app.SearchDB(db, " 2023", true)),
            std::vector<std::string>{"/Urlaub 2023/a.jpg"});
  // The words of the same text are trimmed and find both.
  EXPECT_EQ(app.SearchDB(db, " 2023", false).Total, 2);
  // A blank expression filters nothing.
  EXPECT_EQ(app.SearchDB(db, "  ", true).Total, 2);
}

TEST_F(SearchDBTest, CapAtTwentyThousandWithTheExactTotal) {
  std::vector<Row> rows;
  for (int i = 0; i < kSearchResultCap; ++i) {
    rows.push_back({"clip.mp4", "/a/clip-" + std::to_string(i) + ".mp4", i, 0});
  }
  rows.push_back({"clip.mkv", "/b/clip.mkv", 1, 0});
  rows.push_back({"other.txt", "/b/other.txt", 1, 0});
  insertRows(db, rows);

  const struct {
    const char* query;
    bool regex;
    int64_t total;
    bool truncated;
  } cases[] = {
      {"mp4", false, 20000, false},
      {"clip", false, 20001, true},
      {"", false, 20002, true},
      {"^/[ab]/", true, 20002, true},
  };
  for (const auto& c : cases) {
    auto r = app.SearchDB(db, c.query, c.regex);
    EXPECT_EQ(r.Error, "") << c.query;
    EXPECT_EQ(r.Total, c.total) << c.query;
    EXPECT_EQ(r.Truncated, c.truncated) << c.query;
    ASSERT_EQ(r.Results.size(), 20000u) << c.query;
    for (int i = 0; i < kSearchResultCap; ++i) ASSERT_EQ(r.Results[i].Index, i);
  }
}

TEST_F(SearchDBTest, NamesWithBadBytesOrLineBreaksComeBackUnchanged) {
  const std::string latin1 = "caf\xe9.jpg";
  const std::string broken = "line\nbreak.mov";
  insertRows(db, {{latin1, "/m/" + latin1, 1, 0}, {broken, "/m/" + broken, 1, 0}});
  auto r = app.SearchDB(db, "caf*jpg", false);
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(r.Results[0].FileName, latin1);
  EXPECT_EQ(r.Results[0].FilePath, "/m/" + latin1);
  r = app.SearchDB(db, "break line", false);
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(r.Results[0].FileName, broken);
  EXPECT_EQ(app.SearchDB(db, "line.break", true).Total, 0);
}

TEST_F(SearchDBTest, RowsThatCannotBeReadArePassedOver) {
  insertRows(db, {{"good.mp4", "/good.mp4", 1, 0}});
  {
    auto handle = OpenDB(db);
    ASSERT_TRUE(handle);
    // A NULL path (allowed by the old-style key), sizes and times that are no integers.
    ASSERT_TRUE(handle->exec(
        "INSERT INTO files (file_name, file_path, file_size) VALUES ('nullpath.mp4', NULL, 1);"
        "INSERT INTO files (file_name, file_path, file_size) VALUES ('t.mp4', '/t.mp4', 'big');"
        "INSERT INTO files (file_name, file_path, file_size) VALUES ('r.mp4', '/r.mp4', 1.5);"
        "INSERT INTO files (file_name, file_path, file_size, file_created) "
        "VALUES ('c.mp4', '/c.mp4', 1, 'yesterday');"));
  }
  auto r = app.SearchDB(db, "mp4", false);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(pathsOf(r), std::vector<std::string>{"/good.mp4"});
  EXPECT_EQ(r.Total, 1);
}

TEST_F(SearchDBTest, FailuresComeBackAsErrorsWithoutResults) {
  insertRows(db, {{"a.mp4", "/a.mp4", 1, 0}});
  const std::string notADb = dir.write("not-a-db.db", std::string(8192, 'z'));
  const struct {
    std::string path;
    const char* query;
    bool regex;
    std::string error;
  } cases[] = {
      {db, "[abc", true, "invalid regular expression: missing ]: [abc"},
      {dir.file("missing/folder/index.db"), "a", false,
       "database not found: " + dir.file("missing/folder/index.db")},
      {notADb, "a", false, "file is not a database"},
      {db + std::string(1, '\0') + "x", "a", false,
       "invalid database path: it contains a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = app.SearchDB(c.path, c.query, c.regex);
    EXPECT_EQ(r.Error, c.error) << c.path;
    EXPECT_TRUE(r.Results.empty());
    EXPECT_EQ(r.Total, 0);
  }
  EXPECT_TRUE(ctx.log().empty());
}

// A mistyped path is an error, and no empty index is left behind there.
TEST_F(SearchDBTest, AnUnknownPathIsAnErrorAndCreatesNothing) {
  auto r = app.SearchDB(dir.file("new.db"), "", false);
  EXPECT_EQ(r.Error, "database not found: " + dir.file("new.db"));
  EXPECT_EQ(r.Total, 0);
  EXPECT_TRUE(r.Results.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.db")));
}

// Overwrites the page of the database file that holds marker with garbage, so
// that reading the table fails there.
void corruptPageHolding(const std::string& path, const std::string& marker) {
  std::string bytes = TempDir::read(path);
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  constexpr size_t kPage = 4096;
  const size_t page = at / kPage * kPage;
  ASSERT_GT(page, 0u);
  std::fill_n(bytes.begin() + page, kPage, '\xff');
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(SearchDBTest, AnIndexFailingMidwayIsAnErrorAndIsLogged) {
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "row-%05d-MARK", i);
    rows.push_back({name, "/p/" + std::to_string(i), 1, 0});
  }
  insertRows(db, rows);  // the connection closes, the log is checkpointed
  corruptPageHolding(db, "row-02999-MARK");

  auto r = app.SearchDB(db, "mark", false);
  EXPECT_EQ(r.Error, "reading the index: database disk image is malformed");
  EXPECT_GT(r.Total, 0);  // the hits before the damage are kept
  EXPECT_LT(r.Total, 3000);
  EXPECT_EQ(ctx.log(),
            std::vector<std::string>{"SearchDB rows error: database disk image is malformed"});

  // Without a window context nothing is logged, and the answer is the same.
  App bare;
  auto again = bare.SearchDB(db, "mark", false);
  EXPECT_EQ(again.Error, r.Error);
  EXPECT_EQ(again.Total, r.Total);
}

}  // namespace
}  // namespace dorvane
