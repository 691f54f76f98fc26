// The real file system: listing types without following links, information
// relative to the open folder, names with any bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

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

// A folder replaced by a link between its listing and its use (the folder of
// a scan, the path of a delete) must not lead outside: the link is refused.
TEST(RealFileSystem, AFolderSwappedForALinkIsNotFollowed) {
  TempDir dir;
  const std::string outside = dir.write("outside/victim.mp4", "keep");
  dir.write("root/sub/victim.mp4", "indexed");
  FileSystem& fs = realFileSystem();
  auto root = fs.openDirectory(dir.file("root"));
  ASSERT_TRUE(root) << root.error();

  std::filesystem::rename(dir.file("root/sub"), dir.file("root/sub-moved"));
  std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("root/sub"));

  EXPECT_FALSE(fs.openSubdirectory(**root, "sub", dir.file("root/sub")));
  EXPECT_FALSE(fs.openDirectory(dir.file("root/sub")));
  EXPECT_FALSE(fs.openRead(dir.file("root/sub")));
  EXPECT_FALSE(fs.remove(dir.file("root/sub/victim.mp4")));
  EXPECT_EQ(TempDir::read(outside), "keep");
  // Through real folders the same removal works.
  EXPECT_TRUE(fs.remove(dir.file("root/sub-moved/victim.mp4")));
}

// Folders opened by name relative to their parent have no length limit: an
// archive tree deeper than the system's path limit is still listed.
TEST(RealFileSystem, SubfoldersOpenBelowThePathLimit) {
  TempDir dir;
  const std::string name(200, 'd');
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string path = dir.path().string();
  for (int i = 0; i < 25; ++i) {  // about 5,000 bytes
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    path += "/" + name;
  }
  const int file = ::openat(fd, "deep.mp4", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  ASSERT_GT(path.size(), static_cast<size_t>(PATH_MAX));

  FileSystem& fs = realFileSystem();
  auto current = fs.openDirectory(dir.path().string());
  ASSERT_TRUE(current) << current.error();
  std::string at = dir.path().string();
  for (int i = 0; i < 25; ++i) {
    at += "/" + name;
    auto next = fs.openSubdirectory(**current, name, at);
    ASSERT_TRUE(next) << i << ": " << next.error();
    current = std::move(next);
  }
  ASSERT_EQ((*current)->entries().size(), 1u);
  EXPECT_EQ((*current)->entries()[0].name, "deep.mp4");
  // TempDir's removal cannot reach that deep by path; remove it name by name.
  std::string rm = "cd " + dir.path().string() + " && rm -rf " + name;
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
}  // namespace dorvane
