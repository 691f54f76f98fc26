// A commit on a full disk: a small tmpfs of its own, so Linux and root only.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include "safedelete/remove.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::IndexRows;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> pathsOf(const std::vector<PlannedDelete>& plan) {
  std::vector<std::string> out;
  for (const auto& p : plan) out.push_back(p.path);
  return out;
}

// The deletes fit in the page cache; the commit must write the log and finds
// the disk full. Needs a small file system of its own, so root.
TEST(RemoveOnFullDisk, FailedCommitReportsEveryRowOfTheCall) {
  TempDir dir;
  const auto mnt = dir.path() / "small";
  fs::create_directory(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt.string()};

  IndexRows small((mnt / "index.db").string());
  std::vector<PlannedDelete> plan;
  for (int i = 0; i < 3; ++i) {
    const auto path = dir.write("g" + std::to_string(i) + ".mp4", "x");
    small.add(path, 1, "");
    plan.push_back({path});
  }
  ASSERT_TRUE(small.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  {
    std::ofstream fill(mnt / "fill", std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), block.size())) {
    }
  }
  const auto out = removeFilesAndRecords(plan, small.path());
  EXPECT_EQ(out.deleted, pathsOf(plan));
  ASSERT_EQ(out.problems.size(), 1u);
  EXPECT_EQ(out.problems[0].text().rfind(
                "database update failed, 3 entries for deleted files remain: ", 0),
            0u)
      << out.problems[0].text();
  fs::remove(mnt / "fill");
  EXPECT_EQ(small.count(), 3);
}

}  // namespace
}  // namespace dorvane
