// Replacing a copy by a hard link, and clearing the temporary names a killed
// replacement leaves, on the real file system of either system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

namespace stdfs = std::filesystem;

void writeFile(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LinkBeneath, TheCopysNameBecomesASecondNameOfTheKeptFile) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  const std::string kept = dir.file("a/clip.mp4"), copy = dir.file("b/clip.mp4");
  writeFile(kept, "the same bytes");
  writeFile(copy, "the same bytes");
  FileSystem& fs = realFileSystem();

  ASSERT_TRUE(fs.replaceWithLinkBeneath(root, kept, copy));
  auto k = fs.info(kept), c = fs.info(copy);
  ASSERT_TRUE(k && c);
  ASSERT_TRUE(k->id && c->id);
  EXPECT_EQ(*k->id, *c->id);
  EXPECT_EQ(c->links, std::optional<int64_t>(2));
  EXPECT_EQ(readFile(copy), "the same bytes");
  for (const auto& e : stdfs::directory_iterator(dir.path() / "b")) {
    EXPECT_EQ(e.path().filename(), "clip.mp4");
  }
  // Linking names of one file again changes nothing; a path outside the root is refused.
  EXPECT_TRUE(fs.replaceWithLinkBeneath(root, kept, copy));
  EXPECT_FALSE(fs.replaceWithLinkBeneath(dir.file("a"), kept, copy));
  EXPECT_EQ(fs.info(copy)->links, std::optional<int64_t>(2));
}

// Only a name of the temporary form that is a second name of a file goes.
TEST(LinkBeneath, LeftoversGoOnlyWhenTheyAreASecondNameOfTheirFile) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  const stdfs::path folder = dir.path() / "b";
  writeFile(dir.path() / "a" / "clip.mp4", "kept");
  writeFile(folder / "notes.txt", "notes");
  struct Case {
    const char* name;
    const char* linkOf;  // relative to root; null: a file of its own
    bool stays;
  };
  const Case cases[] = {
      {".dorvane-link-00112233445566ff", "a/clip.mp4", false},
      {".dorvane-link-ffeeddccbbaa9988", nullptr, true},
      // Not the temporary form: upper-case digits, a longer tail.
      {".dorvane-link-00112233445566AB", "a/clip.mp4", true},
      {".dorvane-link-00112233445566ff0", "b/notes.txt", true},
  };
  for (const Case& c : cases) {
    if (c.linkOf) {
      stdfs::create_hard_link(dir.path() / c.linkOf, folder / c.name);
    } else {
      writeFile(folder / c.name, "only name");
    }
  }
  auto removed = realFileSystem().removeLinkLeftoversBeneath(root, folder.string());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 1);
  for (const Case& c : cases) EXPECT_EQ(stdfs::exists(folder / c.name), c.stays) << c.name;
  // Asked through the seam: the C runtime's own count is always 1 on Windows.
  EXPECT_EQ(realFileSystem().info((dir.path() / "a" / "clip.mp4").string())->links,
            std::optional<int64_t>(2))
      << "the upper-case name stays";
  // A folder outside the root is refused.
  EXPECT_FALSE(realFileSystem().removeLinkLeftoversBeneath((dir.path() / "a").string(), folder.string()));
}

}  // namespace
}  // namespace dorvane
