// A scan into a full file system (a small tmpfs mounted by the test, which
// needs root): a scan whose index could not be written is a failure in its
// kind and its first words, the error names the disk and the folder, and the
// rows committed before stay sound.
#include <errno.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "base/log.h"
#include "index/database.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

class FullDiskScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno)
                   << "); the full-disk scan needs root";
    }
    mounted = true;
    root = (disk.path() / "root").string();
    fs::create_directories(root);
    config.write("c.yaml", "scan_root: " + root + "\nvalid_extensions: ['.mp4']\nmin_file_size: 0\n");
    app.startup(&ctx, config.file("c.yaml"));
  }
  void TearDown() override {
    setLogSink(nullptr);
    if (mounted) ::umount2(disk.path().c_str(), MNT_DETACH);
  }
  // Empty files: they take no room on a tmpfs, their rows do.
  void files(int from, int to) {
    for (int i = from; i < to; ++i) {
      std::ofstream(root + "/a-rather-long-name-so-that-rows-take-room-" + std::to_string(i) + ".mp4");
    }
  }
  // Takes every byte left on the disk.
  void fill() {
    std::ofstream out(disk.file("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
  }
  int64_t rows() { return GetDBCount(root + "/Dorvane.db").value().files; }

  TempDir disk;
  TempDir config;
  bool mounted = false;
  std::string root;
  testing::FakeContext ctx;
  App app;
};

TEST_F(FullDiskScanTest, AScanThatCannotWriteItsIndexFailsAndSaysWhy) {
  files(0, 20);
  const ScanResult first = app.StartScan({root}, false, false);
  ASSERT_EQ(first.Kind, "complete") << first.Message;
  ASSERT_EQ(rows(), 20);

  files(20, 400);
  fill();
  const ScanResult full = app.StartScan({root}, false, false);
  EXPECT_EQ(full.Kind, "failed");
  EXPECT_EQ(full.Message.rfind("Scan failed: the index could not be written.", 0), 0u) << full.Message;
  ASSERT_EQ(full.Errors.size(), 1u) << full.Message;
  // With nothing left, even opening fails ("disk I/O error": the journal's
  // shared memory cannot be made); the text says which disk is full.
  EXPECT_NE(full.Errors[0].find("the disk " + disk.path().string() + ", which holds the index folder " +
                                root + ", is full"),
            std::string::npos)
      << full.Errors[0];

  // The rows committed before are sound, and with room again the scan completes.
  fs::remove(disk.file("filler"));
  EXPECT_EQ(rows(), 20);
  const ScanResult again = app.StartScan({root}, false, false);
  EXPECT_EQ(again.Kind, "complete") << again.Message;
  EXPECT_EQ(rows(), 400);
}

}  // namespace
}  // namespace dorvane
