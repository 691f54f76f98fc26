// The direct JSON writer must say exactly what the tree conversion and the
// codec say, for every value the page can receive: field names, nesting,
// escapes, bytes that are not UTF-8, numbers at their limits.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/bridge.h"
#include "bridge/json_codec.h"
#include "find/compare.h"
#include "find/dbcompare.h"
#include "find/search.h"

namespace dorvane {
namespace {

template <class T>
void expectSameAsTree(const T& value) {
  std::string text;
  writeJson(text, value);
  auto decoded = decodeJson(text);
  ASSERT_TRUE(decoded) << decoded.error() << "\n" << text;
  EXPECT_EQ(*decoded, nlohmann::json(value)) << text;
}

TEST(JsonWriter, AgreesWithTheTreeForEveryResultType) {
  const std::string odd = std::string("Fotos/\xff\xfe caf\xc3\xa9 \"q\" back\\slash\ttab\x01") + "\n";
  DBDupeResult dupes{"done",
                     "Found 1 group",
                     {DBDupeGroup{0,
                                  "abcdef01",
                                  42,
                                  {DBDupeFile{0, "a.jpg", "/x/" + odd, 42, 1'700'000'000, "2023"},
                                   DBDupeFile{1, odd, "/y/b.jpg", 42, 0, ""}}},
                      DBDupeGroup{1, "", 0, {}}},
                     std::numeric_limits<double>::quiet_NaN()};
  // The tree keeps NaN and the codec writes it as 0; the writer must too.
  std::string text;
  writeJson(text, dupes);
  EXPECT_NE(text.find("\"FilesPerSecond\":0}"), std::string::npos) << text;
  dupes.FilesPerSecond = 1234.5;
  expectSameAsTree(dupes);

  SearchResponse search{{DBSearchResult{0, odd, "/p/" + odd, std::numeric_limits<int64_t>::max(),
                                        "8 EB", "", std::numeric_limits<int64_t>::min()}},
                        1,
                        true,
                        "bad \"expression\""};
  expectSameAsTree(search);
  expectSameAsTree(SearchResponse{});

  CompareResult compare{"done",
                        "ok",
                        {DuplicateInfo{0, "h", "n", "/n/" + odd, 1, "e", "/e", 1}},
                        {FileRecord{"u.mov", "/u.mov", 5, "", 0}},
                        0.25,
                        1e-7};
  expectSameAsTree(compare);
}

TEST(JsonWriter, TheBridgeSendsWritersAsTextAndOthersAsTrees) {
  auto written = bridge_detail::encodeResult(SearchResponse{});
  EXPECT_TRUE(written.result.is_null());
  EXPECT_EQ(std::move(written).takeBody(),
            R"({"result":{"Results":[],"Total":0,"Truncated":false,"Error":""}})");
  auto tree = bridge_detail::encodeResult(std::string("pl\"ain"));
  EXPECT_EQ(tree.result, "pl\"ain");
  EXPECT_EQ(std::move(tree).takeBody(), R"({"result":"pl\"ain"})");
}

}  // namespace
}  // namespace dorvane
