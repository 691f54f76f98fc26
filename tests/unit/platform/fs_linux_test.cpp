// The real file system: listing types without following links, information
// relative to the open folder, names with any bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

TEST(RealFileSystem, ListsTypesWithoutFollowingLinks) {
  TempDir dir;
  dir.write("clip.mp4", "12345");
  dir.write("sub/inner.mp4", "x");
  const std::string odd = "-bad\xFF\nname.mp4";
  dir.write(odd, "abc");
  ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("link-to-sub").c_str()), 0);

  FileSystem& fs = realFileSystem();
  auto listed = fs.openDirectory(dir.path().string());
  ASSERT_TRUE(listed) << listed.error();
  Directory& d = **listed;
  EXPECT_TRUE(d.error().empty());
  std::map<std::string, DirEntry> byName;
  for (const auto& e : d.entries()) byName[e.name] = e;
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["clip.mp4"].type, EntryType::File);
  EXPECT_EQ(byName["sub"].type, EntryType::Directory);
  EXPECT_EQ(byName["link-to-sub"].type, EntryType::Symlink);
  EXPECT_EQ(byName[odd].type, EntryType::File);

  auto clip = d.info(byName["clip.mp4"]);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->size, 5);
  EXPECT_FALSE(clip->isDirectory);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("clip.mp4").c_str(), &st), 0);
  EXPECT_EQ(clip->mtimeSec, st.st_mtim.tv_sec);
  if (clip->birthTimeNs) {
    EXPECT_GT(*clip->birthTimeNs, 0);
  }

  auto link = d.info(byName["link-to-sub"]);
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->isDirectory);  // the link itself, not its target
  auto oddInfo = d.info(byName[odd]);
  ASSERT_TRUE(oddInfo);
  EXPECT_EQ(oddInfo->size, 3);

  // An entry that vanished after the listing.
  ASSERT_EQ(::unlink(dir.file("clip.mp4").c_str()), 0);
  EXPECT_FALSE(d.info(byName["clip.mp4"]));
}

TEST(RealFileSystem, ErrorsNameTheCause) {
  TempDir dir;
  auto missing = realFileSystem().openDirectory(dir.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  dir.write("file", "x");
  auto notDir = realFileSystem().openDirectory(dir.file("file"));
  ASSERT_FALSE(notDir);
  EXPECT_EQ(notDir.error(), "Not a directory");
  EXPECT_FALSE(realFileSystem().openRead(dir.file("nope")));
}

TEST(RealFileSystem, ReadsAFileToItsEnd) {
  TempDir dir;
  const std::string content(300000, 'q');
  const auto path = dir.write("big.bin", content);
  auto file = realFileSystem().openRead(path);
  ASSERT_TRUE(file);
  std::string got;
  char buffer[65536];
  for (;;) {
    auto n = (*file)->read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    got.append(buffer, *n);
  }
  EXPECT_EQ(got, content);
}

}  // namespace
}  // namespace dorvane
