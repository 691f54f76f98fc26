// The scan over symbolic links (Windows needs a privilege to make them).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "base/log.h"
#include "index/database.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

class ScanLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("c.yaml", "scan_root: " + dir.path().string() +
                            "/\nvalid_extensions: ['.mp4']\nmin_file_size: 0\n");
    app.startup(&ctx, dir.file("c.yaml"));
  }
  void TearDown() override { setLogSink(nullptr); }
  int64_t rowCount() { return GetDBCount(dir.file("Dorvane.db")).value().files; }

  testing::TempDir dir;
  testing::FakeContext ctx;
  App app;
};

// A link is no file of its own: indexed, it would form a group with its target
// and later count as that file's remaining copy.
TEST_F(ScanLinksTest, LinksAreNotIndexed) {
  const auto s = dir.write("m/S.mp4", std::string(1201, 's'));
  std::filesystem::create_symlink(s, dir.file("m/T.mp4"));
  std::filesystem::create_directory_symlink(dir.file("m"), dir.file("m-link"));
  dir.write("root-only/x.mp4", "x");
  const auto r = app.StartScan({dir.path().string()}, false, true);
  EXPECT_EQ(r.Message.rfind("Scan complete.", 0), 0u) << r.Message;
  EXPECT_EQ(rowCount(), 2);  // S.mp4 and x.mp4
}

}  // namespace
}  // namespace dorvane
