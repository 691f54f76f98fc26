#include "app/export.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

DBDupeGroup group(std::vector<std::string> paths) {
  DBDupeGroup g;
  g.GroupIndex = 0;
  g.Hash = "0123abcd";
  g.FileSize = 2048;
  for (auto& p : paths) {
    DBDupeFile f;
    f.FilePath = p;
    f.FileName = p.substr(p.find_last_of('/') + 1);
    f.FileSize = 2048;
    g.Files.push_back(f);
  }
  return g;
}

// Names hold what CSV and JSON must quote: commas, quotes, line ends, bytes
// that are not UTF-8. A reader of either format gets the name back.
TEST(Export, QuotesWhatTheFormatNeeds) {
  const std::vector<DBDupeGroup> groups{
      group({"/m/a,b.mp4", "/m/say \"hi\".mp4", "/m/two\nlines.mp4", "/m/\xff.mp4", "/m/ lead.mp4"})};
  const std::string csv = exportDupes(groups, ExportFormat::Csv);
  EXPECT_EQ(csv,
            "group,hash,size,confirmed,path,name,created\r\n"
            "1,0123abcd,2048,false,\"/m/a,b.mp4\",\"a,b.mp4\",\r\n"
            "1,0123abcd,2048,false,\"/m/say \"\"hi\"\".mp4\",\"say \"\"hi\"\".mp4\",\r\n"
            "1,0123abcd,2048,false,\"/m/two\nlines.mp4\",\"two\nlines.mp4\",\r\n"
            "1,0123abcd,2048,false,/m/\xff.mp4,\xff.mp4,\r\n"
            "1,0123abcd,2048,false,/m/ lead.mp4,\" lead.mp4\",\r\n");
  const auto parsed = nlohmann::json::parse(
      exportDupes({group({"/m/a,b.mp4", "/m/say \"hi\".mp4", "/m/two\nlines.mp4"})}, ExportFormat::Json));
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0]["files"][1]["name"], "say \"hi\".mp4");
  EXPECT_EQ(parsed[0]["files"][2]["name"], "two\nlines.mp4");
  // A byte that is not UTF-8 goes out as the bridge sends it (a lone
  // surrogate, which JSON.parse in a browser accepts).
  EXPECT_NE(exportDupes(groups, ExportFormat::Json).find("\\udcff.mp4"), std::string::npos);
}

TEST(Export, EmptyListsAndTimes) {
  EXPECT_EQ(exportDupes({}, ExportFormat::Json), "[]\n");
  EXPECT_EQ(exportSearch({}, ExportFormat::Csv), "path,name,size,created\r\n");
  EXPECT_EQ(exportQuarantine({}, ExportFormat::Json), "[]\n");
  EXPECT_EQ(isoTime(0), "");
  EXPECT_EQ(isoTime(1714564800), "2024-05-01T12:00:00Z");
}

}  // namespace
}  // namespace dorvane
