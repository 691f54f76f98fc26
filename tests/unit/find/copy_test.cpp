// Copy and move over real folders, with the faults that lose data elsewhere: a
// vanishing source, a failed verification, a source that cannot be removed (a
// second file system, a full disk and a linked folder as the destination are
// in copy_linux_test.cpp). No temporary file may survive, and
// no source may go unless its copy is complete (and proven, when asked).
#include "find/copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "find/copy_fixture.h"
#include "support/faulty_fs.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::CopyTest;
using testing::FaultyFs;
using testing::TempDir;
using testing::hasTemp;
using testing::listing;
using testing::pattern;
using testing::isAFolderText;

namespace fs = std::filesystem;

// uniqueFilePath inserts "_N" before the last extension only, counting up past taken names
// ("photo_1.jpg" is taken, so "photo.jpg" becomes "photo_2.jpg"). A name that starts with a dot is
// treated as all extension, so ".profile" becomes "_1.profile".
TEST_F(CopyTest, UniqueNames) {
  const auto d = dest();
  for (const char* taken : {"photo.jpg", "photo_1.jpg", ".profile", "README", "archive.tar.gz"}) {
    dir.write(std::string("dest/") + taken, "x");
  }
  struct Case {
    const char* name;
    const char* unique;
  } cases[] = {
      {"photo.jpg", "photo_2.jpg"},
      {".profile", "_1.profile"},
      {"README", "README_1"},
      {"archive.tar.gz", "archive.tar_1.gz"},
  };
  for (const auto& c : cases) {
    auto u = uniqueFilePath(d + "/" + c.name);
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(*u, d + "/" + c.unique);
  }
  FaultyFs faulty;
  // A failing existence check is returned as an error, not treated as a free name.
  faulty.failExists(d + "/README_1");
  EXPECT_EQ(uniqueFilePath(d + "/README", faulty).error(),
            "cannot examine " + d + "/README_1: Permission denied");
}

// A conflict is a source whose name already exists in the destination; only a.mp4 conflicts.
// Actions are case-sensitive: "Overwrite" and "" are reported as unknown, which refuses only the
// conflicting a.mp4 while b.mp4 still goes.
TEST_F(CopyTest, ConflictsWithEveryAction) {
  const auto a = src("a.mp4", "new a");
  const auto b = src("b.mp4", "new b");
  struct Case {
    const char* action;
    bool move;
    int copied, moved, skipped;
    std::vector<std::string> destNames;
    std::string aAtDest;  // content now under dest/a.mp4
    bool unknown;
  } cases[] = {
      {"skip", false, 1, 0, 1, {"a.mp4", "b.mp4"}, "old a", false},
      {"rename", false, 2, 0, 0, {"a.mp4", "a_1.mp4", "b.mp4"}, "old a", false},
      {"overwrite", false, 2, 0, 0, {"a.mp4", "b.mp4"}, "new a", false},
      {"Overwrite", false, 1, 0, 0, {"a.mp4", "b.mp4"}, "old a", true},
      {"skip", true, 0, 1, 1, {"a.mp4", "b.mp4"}, "old a", false},
      {"rename", true, 0, 2, 0, {"a.mp4", "a_1.mp4", "b.mp4"}, "old a", false},
      {"overwrite", true, 0, 2, 0, {"a.mp4", "b.mp4"}, "new a", false},
      {"", true, 0, 1, 0, {"a.mp4", "b.mp4"}, "old a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.move ? " move" : " copy"));
    // Each case starts with a fresh destination holding only the old a.mp4, and fresh sources,
    // since an earlier move removed them.
    fs::remove_all(dir.path() / "dest");
    const auto d = dest();
    dir.write("dest/a.mp4", "old a");
    src("a.mp4", "new a");
    src("b.mp4", "new b");
    const auto r = copyFiles({a, b}, d, c.action, c.move, true);
    EXPECT_EQ(r.Copied, c.copied);
    EXPECT_EQ(r.Moved, c.moved);
    EXPECT_EQ(r.Skipped, c.skipped);
    EXPECT_EQ(listing(d), c.destNames);
    EXPECT_EQ(TempDir::read(d + "/a.mp4"), c.aAtDest);
    if (c.unknown) {
      EXPECT_EQ(r.Errors, std::vector<std::string>{std::string("Unknown conflict action: ") + c.action});
    } else {
      EXPECT_TRUE(r.Errors.empty()) << r.Errors[0];
    }
    // Skipped and refused sources are untouched and not in Done.
    EXPECT_EQ(r.Done, std::vector<std::string>(c.copied + c.moved == 2 ? std::vector{a, b}
                                                                       : std::vector{b}));
    // a.mp4 is gone only when it was moved; skipped or refused, it stays.
    EXPECT_EQ(fs::exists(a), !c.move || c.copied + c.moved < 2);
  }
  // Conflicts are found by file name alone, so "/nowhere/a.mp4" is reported though it does not
  // exist. The destination still holds a.mp4 and b.mp4 from the last case, because dest() does not
  // clear it.
  EXPECT_EQ(checkFileConflicts({a, b, "/nowhere/a.mp4"}, dest()),
            (std::vector<std::string>{"a.mp4", "b.mp4", "a.mp4"}));
}

TEST_F(CopyTest, SourceFailingMidCopyIsKept) {
  const auto content = pattern(3 * 1024 * 1024);
  const auto a = src("a.mp4", content);
  const auto d = dest();
  FaultyFs faulty;
  // The read fails after 1 MiB, and the rename fails as across file systems, so the move falls
  // back to a copy that breaks part-way.
  faulty.failReadAfter(a, 1 << 20);
  faulty.failRename(a, "Invalid cross-device link");
  const auto r = copyFiles({a}, d, "rename", true, true, faulty);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Errors[0].ends_with(": read: Input/output error")) << r.Errors[0];
  // The partial temporary file is removed, and the source stays whole.
  EXPECT_TRUE(listing(d).empty());
  EXPECT_EQ(TempDir::read(a), content);
}

TEST_F(CopyTest, MoveWithinOneFileSystemIsARename) {
  const auto a = src("a.mp4", "moved by name");
  fs::last_write_time(a, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const auto before = fs::last_write_time(a);
  const auto d = dest();
  FaultyFs faulty;
  // Verification is on, yet a rename moves the file by name and reads nothing, keeping its
  // modification time.
  faulty.failReadAfter(a, 0);  // any read would fail: none may happen
  const auto r = copyFiles({a}, d, "rename", true, true, faulty);
  EXPECT_EQ(r.Moved, 1);
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(fs::last_write_time(d + "/a.mp4"), before);
}

TEST_F(CopyTest, RenameIntoPlaceFailingRemovesTheTemporary) {
  const auto a = src("a.mp4", "a");
  const auto d = dest();
  // A folder stands where the file should go, so only the final rename of the temporary file over
  // it fails.
  dir.write("dest/a.mp4/inside", "a folder where the file should go");
  const auto r = copyFiles({a}, d, "overwrite", false, true);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Errors[0].ends_with(" to " + TempDir::native(d + "/a.mp4") + ": " + isAFolderText())) << r.Errors[0];
  // Only the folder remains: the temporary file was removed after the failed rename.
  EXPECT_EQ(listing(d), std::vector<std::string>{"a.mp4"});
  EXPECT_TRUE(fs::exists(d + "/a.mp4/inside"));
}

}  // namespace
}  // namespace dorvane
