/*
 * Checks listFolder against a real Linux folder tree that is built afresh in a temporary folder
 * for each test. SetUp lays out several entries in Media: files with mixed letter case and
 * extension, a hidden file and a hidden folder, a link to a folder, a link to a file, a dangling
 * link, and a folder whose name is not valid UTF-8. Each test calls listFolder with a path, a
 * pattern string and a home folder. It then compares the Path, Parent, Folders, Files and Selected
 * fields of the result, or its error text.
 */
#include "platform/folder_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dorvane::platform {
namespace {

using testing::TempDir;

// Takes the vector by value so the caller's listing stays as returned, and sorts by bytes, so
// ".cache" comes before "Sub" and upper case before lower case; this keeps the checks from
// depending on listing order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FolderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("Media/a.db", "");
    tmp.write("Media/B.DB", "");
    tmp.write("Media/notes.txt", "");
    tmp.write("Media/.hidden.db", "");
    tmp.write("Media/Sub/x.db", "");
    std::filesystem::create_directory(tmp.path() / "Media" / ".cache");
    // "linked" points at Sub and so must list as a folder, link.db points at a.db and so lists as
    // a file, and dangling.db points at a name never created, so it lists as neither.
    std::filesystem::create_directory_symlink(tmp.path() / "Media" / "Sub",
                                              tmp.path() / "Media" / "linked");
    std::filesystem::create_symlink(tmp.path() / "Media" / "a.db", tmp.path() / "Media" / "link.db");
    std::filesystem::create_symlink(tmp.path() / "nowhere", tmp.path() / "Media" / "dangling.db");
    // A name that is not valid UTF-8 lists as its bytes.
    std::filesystem::create_directory(tmp.path() / "Media" / std::string("bad\xff"));
  }
  std::string media() const { return tmp.file("Media"); }
  TempDir tmp;
};

TEST_F(FolderListTest, ListsFoldersWithLinksFollowedAndMatchingFilesByName) {
  auto l = listFolder(media(), "*.db", "/home/u");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->Path, media());
  // Parent is the folder above Media, given as a plain string.
  EXPECT_EQ(l->Parent, tmp.path().string());
  // Hidden entries are kept and the link to Sub counts as a folder, while notes.txt and the
  // dangling link are left out.
  EXPECT_EQ(sorted(l->Folders), (std::vector<std::string>{".cache", "Sub", "bad\xff", "linked"}));
  // Letter case does not matter; a dangling link is no file.
  EXPECT_EQ(sorted(l->Files), (std::vector<std::string>{".hidden.db", "B.DB", "a.db", "link.db"}));
  // The path named a folder, not a file, so nothing is selected.
  EXPECT_EQ(l->Selected, "");
}

TEST_F(FolderListTest, FolderPickersListNoFiles) {
  // An empty pattern string matches no file, just as matchesPatterns returns false for it, so only
  // the four folders come back.
  auto l = listFolder(media(), "", "/home/u");
  ASSERT_TRUE(l) << l.error();
  EXPECT_TRUE(l->Files.empty());
  EXPECT_EQ(l->Folders.size(), 4u);
}

TEST_F(FolderListTest, AFilePathListsItsFolderWithTheFileSelected) {
  // Even a file the filter would hide: a typed name is taken as typed.
  for (const std::string name : {"a.db", "notes.txt"}) {
    // Path becomes the file's folder and Selected its name; a count of exactly one shows the typed
    // file is not listed twice, even when the filter would list it anyway.
    auto l = listFolder(media() + "/" + name, "*.db", "/home/u");
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->Path, media());
    EXPECT_EQ(l->Selected, name);
    EXPECT_EQ(std::count(l->Files.begin(), l->Files.end(), name), 1);
  }
}

TEST_F(FolderListTest, PathsAreCleanedAndHomeIsExpanded) {
  // Cleaning is lexical: the "Sub/.." pair, the empty and dot parts and the trailing slash all
  // drop out, leaving Media.
  auto l = listFolder(media() + "/Sub/..//./", "", "/home/u");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->Path, media());

  // The third argument is the folder that a leading tilde stands for, so "~/Sub" resolves to
  // Media/Sub.
  auto home = listFolder("~/Sub", "*.db", media());
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(home->Path, media() + "/Sub");
  EXPECT_EQ(home->Files, std::vector<std::string>{"x.db"});

  auto root = listFolder("/", "", "/home/u");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->Path, "/");
  // The root has no parent and reports an empty string, while a folder directly under the root
  // reports the root as its parent.
  EXPECT_EQ(root->Parent, "");
  auto top = listFolder("/tmp", "", "/home/u");
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->Parent, "/");
}

TEST_F(FolderListTest, RefusesWhatCannotBeListedWithAClearText) {
  struct Case {
    std::string path;
    std::string patterns;
    std::string error;
  };
  // A relative path is refused before any lookup. A path through a file, or through a dangling
  // link, is reported as a missing folder. A file path with an empty pattern string, as a folder
  // picker uses, is "Not a folder", whereas with patterns the same path selects the file. Every
  // message ends with the path exactly as given.
  const std::vector<Case> cases = {
      {"relative/path", "", "Enter a full path that starts with /: relative/path"},
      {"", "", "Enter a full path that starts with /: "},
      {media() + "/missing", "", "Folder not found: " + media() + "/missing"},
      {media() + "/a.db/below", "*.db", "Folder not found: " + media() + "/a.db/below"},
      {media() + "/a.db", "", "Not a folder: " + media() + "/a.db"},
      {media() + "/dangling.db", "*.db", "Folder not found: " + media() + "/dangling.db"},
  };
  for (const auto& c : cases) {
    auto l = listFolder(c.path, c.patterns, "/home/u");
    ASSERT_FALSE(l) << c.path;
    EXPECT_EQ(l.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace dorvane::platform
