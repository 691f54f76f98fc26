// DeleteFilesByPaths through App over real files and a real index: the three
// refusals, the integrity-only and proven outcomes, progress, and the rule
// that two selected copies never prove each other redundant.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "base/log.h"
#include "support/fake_context.h"
#include "support/faulty_fs.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FakeContext;
using testing::FaultyFs;
using testing::IndexRows;
using testing::TempDir;

namespace fs = std::filesystem;

class DeletePathsTest : public ::testing::Test {
 protected:
  DeletePathsTest() : rows(dir.file("Dorvane.db")) { app.startup(&ctx, dir.file("dorvane.yaml")); }
  ~DeletePathsTest() override { setLogSink(nullptr); }

  std::string scanned(const std::string& name, const std::string& content) {
    const auto path = dir.write(name, content);
    rows.addScanned(path, static_cast<int64_t>(content.size()), kDefaultHashChunkSize);
    return path;
  }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : ctx.events()) {
      if (e.name == "verify-progress") out.push_back(e.args);
    }
    return out;
  }

  TempDir dir;
  FakeContext ctx;
  App app;
  IndexRows rows;
};

TEST_F(DeletePathsTest, RefusalsTouchNothing) {
  const auto file = scanned("a.mp4", "content");
  const auto notDb = dir.write("broken.db", std::string(4096, 'x'));
  const auto missing = dir.file("missing.db");
  struct Case {
    std::string db, text;
  } cases[] = {
      {"", "Deletion refused: full-hash verification is enabled but no database is selected"},
      {missing, "Deletion refused: database not found: " + missing},
      {notDb, "Deletion refused: cannot open database for verification: file is not a database"},
  };
  for (const auto& c : cases) {
    const auto r = app.DeleteFilesByPaths({file}, c.db);
    EXPECT_EQ(r.Message, c.text);
    EXPECT_EQ(r.Summary, c.text);
    EXPECT_TRUE(r.Problems.empty() && r.Deleted.empty());
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(missing)) << "a missing database is not created";
  EXPECT_TRUE(ctx.events().empty());
}

TEST_F(DeletePathsTest, ProvenIntegrityOnlyAndRefusedInOneCall) {
  const auto unique = scanned("unique.mp4", "only one of me");
  const auto dupe = scanned("x/clip.mp4", "two of me");
  const auto keep = scanned("y/clip.mp4", "two of me");
  const auto changed = scanned("changed.mp4", "old");
  dir.write("changed.mp4", "newer");

  const auto r = app.DeleteFilesByPaths({unique, dupe, changed}, rows.path());
  EXPECT_EQ(r.Summary, "Deleted 2 files (full-hash verified: 1, integrity-only: 1, skipped: 1)");
  EXPECT_EQ(r.Problems, std::vector<std::string>{changed + ": file size changed since scan (5 != 3)"});
  EXPECT_EQ(r.Message, r.Summary + " | " + r.Problems[0]);
  EXPECT_EQ(r.Deleted, (std::vector<std::string>{unique, dupe}));
  EXPECT_FALSE(fs::exists(unique) || fs::exists(dupe));
  EXPECT_TRUE(fs::exists(keep) && fs::exists(changed));
  EXPECT_FALSE(rows.has(unique) || rows.has(dupe));
  EXPECT_TRUE(rows.has(keep) && rows.has(changed));
  EXPECT_EQ(progress(), (std::vector<nlohmann::json>{{1, 3}, {2, 3}, {3, 3}}));
}

// Each of two selected copies has only the other as its copy in the index;
// deleting both on the strength of each other would lose the content.
TEST_F(DeletePathsTest, TwoSelectedCopiesDoNotProveEachOther) {
  const auto a = scanned("a/clip.mp4", "same bytes");
  const auto b = scanned("b/clip.mp4", "same bytes");
  const auto r = app.DeleteFilesByPaths({a, b}, rows.path());
  EXPECT_EQ(r.Summary, "Deleted 0 files (full-hash verified: 0, skipped: 2)");
  EXPECT_EQ(r.Problems, (std::vector<std::string>{
                            a + ": every duplicate copy is also selected for deletion",
                            b + ": every duplicate copy is also selected for deletion",
                        }));
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));

  // With a third copy left alone both may go, proven against it.
  const auto c = scanned("c/clip.mp4", "same bytes");
  const auto again = app.DeleteFilesByPaths({a, b}, rows.path());
  EXPECT_EQ(again.Summary, "Deleted 2 files (full-hash verified: 2, skipped: 0)");
  EXPECT_TRUE(fs::exists(c));
}

TEST_F(DeletePathsTest, VerificationOffDeletesWhatTheSystemAllows) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  const auto a = scanned("a.mp4", "a");
  const auto b = scanned("b.mp4", "b");
  const auto stuck = scanned("stuck.mp4", "s");
  FaultyFs faulty;
  faulty.failRemove(stuck);
  app.setFileSystem(faulty);

  auto r = app.DeleteFilesByPaths({a, stuck}, rows.path());
  EXPECT_EQ(r.Message, "Deleted 1 file | " + stuck + ": Operation not permitted");
  EXPECT_EQ(r.Deleted, std::vector<std::string>{a});
  EXPECT_FALSE(rows.has(a));
  EXPECT_TRUE(rows.has(stuck));

  app.SetScanRoot(dir.path().string());
  r = app.DeleteFilesByPaths({b}, "");
  EXPECT_EQ(r.Message, "Deleted 1 file");
  EXPECT_TRUE(rows.has(b)) << "no database given: rows stay";
  EXPECT_TRUE(progress().empty()) << "no verification progress while verification is off";
}

// Paths come from the caller: with verification off nothing else would stop
// a script from naming any file the user may delete. Only files inside the
// scan root of the index (the configured root when none is given) go.
TEST_F(DeletePathsTest, APathOutsideTheScanRootIsNeverDeleted) {
  ASSERT_TRUE(app.SetVerifyBeforeDelete(false));
  TempDir elsewhere;
  const auto outside = elsewhere.write("x.mp4", "x");
  const auto inside = scanned("in.mp4", "i");
  app.SetScanRoot(dir.path().string());
  for (const std::string& db : {rows.path(), std::string()}) {
    SCOPED_TRACE(db);
    auto r = app.DeleteFilesByPaths({outside}, db);
    EXPECT_TRUE(r.Deleted.empty());
    EXPECT_NE(r.Message.find(outside + " is outside the scan root"), std::string::npos) << r.Message;
    EXPECT_TRUE(fs::exists(outside));
  }
  auto r = app.DeleteFilesByPaths({inside, outside}, rows.path());
  EXPECT_EQ(r.Deleted, std::vector<std::string>{inside});
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace dorvane
