// Copy and move over real folders, within one file system and across two
// (/tmp and /dev/shm), with the faults that lose data elsewhere: a full disk,
// a vanishing source, a failed verification, a source that cannot be removed,
// a destination that is the source itself. No temporary file may survive, and
// no source may go unless its copy is complete (and proven, when asked).
#include "find/copy.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/faulty_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::TempDir;

namespace fs = std::filesystem;

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// Names in folder, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool hasTemp(const fs::path& folder) {
  for (const auto& name : listing(folder)) {
    if (name.starts_with(kCopyTempPrefix)) return true;
  }
  return false;
}

// A folder on another file system than /tmp.
class ShmDir {
 public:
  ShmDir() {
    std::string p = "/dev/shm/dorvane-test-XXXXXX";
    ok_ = ::mkdtemp(p.data()) != nullptr;
    path_ = p;
  }
  ~ShmDir() {
    std::error_code ec;
    if (ok_) fs::remove_all(path_, ec);
  }
  bool ok() const { return ok_; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool ok_ = false;
};

// A tmpfs of its own (root only): a full disk, a read-only folder.
class SmallFs {
 public:
  SmallFs(const fs::path& at, const char* options) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallFs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

class CopyTest : public ::testing::Test {
 protected:
  std::string src(const std::string& name, const std::string& content) {
    return dir.write("src/" + name, content);
  }
  std::string dest() {
    fs::create_directories(dir.path() / "dest");
    return dir.file("dest");
  }
  TempDir dir;
};

TEST_F(CopyTest, CopyCarriesBytesAndPermissionsAndLeavesNoTemporary) {
  const auto content = pattern(3 * 1024 * 1024 + 17);
  const auto a = src("a.mp4", content);
  const auto ro = src("ro.mp4", "read only");
  ::chmod(ro.c_str(), 0444);
  const auto suid = src("suid.mp4", "set-user-ID");
  ::chmod(suid.c_str(), 04755);
  const auto d = dest();
  const auto r = copyFiles({a, ro, suid}, d, "rename", false, true);
  EXPECT_EQ(r.Copied, 3);
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(r.Done, (std::vector<std::string>{a, ro, suid}));
  EXPECT_EQ(TempDir::read(d + "/a.mp4"), content);
  EXPECT_EQ(fs::status(d + "/ro.mp4").permissions(), fs::perms(0444));
  EXPECT_EQ(fs::status(d + "/suid.mp4").permissions(), fs::perms(0755));
  EXPECT_EQ(listing(d), (std::vector<std::string>{"a.mp4", "ro.mp4", "suid.mp4"}));
  EXPECT_TRUE(fs::exists(a));
}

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
  faulty.failExists(d + "/README_1");
  EXPECT_EQ(uniqueFilePath(d + "/README", faulty).error(),
            "cannot examine " + d + "/README_1: Permission denied");
}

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
    EXPECT_EQ(fs::exists(a), !c.move || c.copied + c.moved < 2);
  }
  EXPECT_EQ(checkFileConflicts({a, b, "/nowhere/a.mp4"}, dest()),
            (std::vector<std::string>{"a.mp4", "b.mp4", "a.mp4"}));
}

TEST_F(CopyTest, BadDestinationsAndVanishedSources) {
  const auto a = src("a.mp4", "a");
  const auto file = dir.write("plain.txt", "not a folder");
  const auto missing = dir.file("no/such/folder");
  const auto gone = dir.file("src/gone.mp4");
  const auto fifo = dir.file("src/fifo.mp4");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const auto d = dest();
  struct Case {
    std::string source, destination, error;
  } cases[] = {
      {a, missing, "Error copying " + a + ": create temporary file in " + missing +
                       ": No such file or directory"},
      {a, file, "Error copying " + a + ": create temporary file in " + file + ": Not a directory"},
      {a, "", "Error copying " + a + ": no destination folder given"},
      {gone, d, "Error copying " + gone + ": open " + gone + ": No such file or directory"},
      {dir.file("src/.."), d, "Error copying " + dir.file("src/..") + ": the path names no file"},
      {dir.file("src"), d, "Error copying " + dir.file("src") + ": is a folder, not a file"},
  };
  for (bool move : {false, true}) {
    for (const auto& c : cases) {
      const auto r = copyFiles({c.source}, c.destination, "rename", move, true);
      EXPECT_EQ(r.Errors, std::vector<std::string>{c.error});
      EXPECT_EQ(r.Copied + r.Moved, 0);
    }
  }
  // Copying a FIFO would block for ever in its open.
  EXPECT_EQ(copyFiles({fifo}, d, "rename", false, true).Errors,
            std::vector<std::string>{"Error copying " + fifo + ": open " + fifo + ": not a regular file"});
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(listing(d).empty());
}

// A copy that fails part-way, through the seam (always) and on a real full
// tmpfs (when it can be mounted): no temporary file, no target, source kept.
TEST_F(CopyTest, FullDiskLeavesNothingBehind) {
  const auto content = pattern(2 * 1024 * 1024);
  const auto a = src("a.mp4", content);
  const auto d = dest();
  FaultyFs faulty;
  faulty.failWritesIn(d, 1500000);
  faulty.failRename(a, "Invalid cross-device link");  // a move must copy
  for (bool move : {false, true}) {
    const auto r = copyFiles({a}, d, "rename", move, false, faulty);
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_TRUE(r.Errors[0].starts_with("Error copying " + a + ": copying to " + d + "/.dorvane-copy-"))
        << r.Errors[0];
    EXPECT_TRUE(r.Errors[0].ends_with(": write: No space left on device")) << r.Errors[0];
    EXPECT_TRUE(listing(d).empty());
    EXPECT_EQ(TempDir::read(a), content);
  }
  faulty.failSyncIn(d);
  faulty.failWritesIn(d, SIZE_MAX);
  auto r = copyFiles({a}, d, "rename", true, false, faulty);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Errors[0].ends_with(": Input/output error")) << r.Errors[0];
  EXPECT_TRUE(listing(d).empty());
  EXPECT_TRUE(fs::exists(a));

  SmallFs small(dir.path() / "small", "size=1m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const auto tiny = (dir.path() / "small").string();
  for (bool move : {false, true}) {
    r = copyFiles({a}, tiny, "rename", move, true);
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_TRUE(r.Errors[0].ends_with("No space left on device")) << r.Errors[0];
    EXPECT_TRUE(listing(tiny).empty());
    EXPECT_EQ(TempDir::read(a), content);
  }
}

TEST_F(CopyTest, ReadOnlyDestination) {
  SmallFs ro(dir.path() / "ro", "size=1m,mode=0755");
  if (!ro.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const auto at = (dir.path() / "ro").string();
  ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
  const auto a = src("a.mp4", "a");
  const auto r = copyFiles({a}, at, "rename", true, true);
  EXPECT_EQ(r.Errors, std::vector<std::string>{"Error copying " + a + ": create temporary file in " +
                                               at + ": Read-only file system"});
  EXPECT_TRUE(fs::exists(a));
}

TEST_F(CopyTest, SourceFailingMidCopyIsKept) {
  const auto content = pattern(3 * 1024 * 1024);
  const auto a = src("a.mp4", content);
  const auto d = dest();
  FaultyFs faulty;
  faulty.failReadAfter(a, 1 << 20);
  faulty.failRename(a, "Invalid cross-device link");
  const auto r = copyFiles({a}, d, "rename", true, true, faulty);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Errors[0].ends_with(": read: Input/output error")) << r.Errors[0];
  EXPECT_TRUE(listing(d).empty());
  EXPECT_EQ(TempDir::read(a), content);
}

// A photo keeps its date: a copy, and a move across file systems (which is a
// copy), carry the source's modification time to the nanosecond.
TEST_F(CopyTest, CopyAndMoveAcrossFileSystemsKeepTheModificationTime) {
  ShmDir shm;
  struct Case {
    std::string name;
    bool move;
    std::string destination;
  } cases[] = {
      {"copy", false, dest()},
      {"move across file systems", true, shm.ok() ? shm.path().string() : ""},
  };
  const auto taken = fs::file_time_type::clock::now() - std::chrono::hours(24 * 900) +
                     std::chrono::nanoseconds(123456789);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.destination.empty()) continue;  // no /dev/shm
    const auto a = src(c.name + ".jpg", pattern(300 * 1024));
    fs::last_write_time(a, taken);
    const auto r = copyFiles({a}, c.destination, "skip", c.move, true);
    ASSERT_TRUE(r.Errors.empty()) << r.Errors[0];
    EXPECT_EQ(r.Done, std::vector<std::string>{a});
    EXPECT_EQ(fs::last_write_time(c.destination + "/" + c.name + ".jpg"), taken);
    EXPECT_EQ(fs::exists(a), !c.move);
  }
}

TEST_F(CopyTest, MoveWithinOneFileSystemIsARename) {
  const auto a = src("a.mp4", "moved by name");
  fs::last_write_time(a, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const auto before = fs::last_write_time(a);
  const auto d = dest();
  FaultyFs faulty;
  faulty.failReadAfter(a, 0);  // any read would fail: none may happen
  const auto r = copyFiles({a}, d, "rename", true, true, faulty);
  EXPECT_EQ(r.Moved, 1);
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(fs::last_write_time(d + "/a.mp4"), before);
}

TEST_F(CopyTest, MoveAcrossFileSystemsIsCopiedProvenAndRemoved) {
  ShmDir shm;
  if (!shm.ok()) GTEST_SKIP() << "no /dev/shm";
  const auto d = shm.path().string();
  const auto content = pattern(5 * 1024 * 1024 + 3);
  const auto a = src("a.mp4", content);
  auto r = copyFiles({a}, d, "rename", true, true);
  EXPECT_EQ(r.Moved, 1);
  EXPECT_TRUE(r.Errors.empty()) << r.Errors[0];
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(TempDir::read(d + "/a.mp4"), content);
  EXPECT_FALSE(hasTemp(d));

  // Verification that cannot read the copy: the copy goes, the source stays.
  const auto b = src("b.mp4", content);
  FaultyFs faulty;
  faulty.failReadAfter(d + "/b.mp4", 0);
  r = copyFiles({b}, d, "rename", true, true, faulty);
  EXPECT_EQ(r.Errors, std::vector<std::string>{"Move verification failed for " + b +
                                               " (source kept): full-hash verification failed: read " +
                                               d + "/b.mp4: Input/output error"});
  EXPECT_EQ(r.Moved, 0);
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(d + "/b.mp4"));

  faulty.failRemove(d + "/b.mp4");
  r = copyFiles({b}, d, "rename", true, true, faulty);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Errors[0].ends_with("; could not remove destination " + d +
                                    "/b.mp4: Operation not permitted"))
      << r.Errors[0];
  EXPECT_TRUE(fs::exists(b));

  // Verification off: the copy is not read again, the source goes.
  fs::remove(d + "/b.mp4");
  r = copyFiles({b}, d, "rename", true, false, faulty);
  EXPECT_EQ(r.Moved, 1);
  EXPECT_FALSE(fs::exists(b));

  // A proven copy whose source cannot be removed counts as nothing.
  const auto c = src("c.mp4", content);
  faulty.failRemove(c);
  r = copyFiles({c}, d, "rename", true, true, faulty);
  EXPECT_EQ(r.Errors, std::vector<std::string>{"Error removing " + c + ": Operation not permitted"});
  EXPECT_EQ(r.Moved + r.Copied, 0);
  EXPECT_TRUE(r.Done.empty());
  EXPECT_TRUE(fs::exists(c) && fs::exists(d + "/c.mp4"));
}

// Overwriting a file with itself, by its own name or through a linked folder:
// a copy onto itself followed by the removal of the "source" would lose it.
TEST_F(CopyTest, DestinationThatIsTheSourceIsRefused) {
  const auto a = src("a.mp4", "precious");
  fs::create_directory_symlink(dir.path() / "src", dir.path() / "alias");
  FaultyFs faulty;
  faulty.failRename(a, "Device or resource busy");  // force the copy path
  for (const auto& destination : {dir.file("src"), dir.file("alias")}) {
    for (bool move : {false, true}) {
      const auto r = copyFiles({a}, destination, "overwrite", move, false, faulty);
      EXPECT_EQ(r.Errors, std::vector<std::string>{"Error copying " + a +
                                                   ": source and destination are the same file"});
      EXPECT_EQ(TempDir::read(a), "precious");
    }
  }
}

TEST_F(CopyTest, RenameIntoPlaceFailingRemovesTheTemporary) {
  const auto a = src("a.mp4", "a");
  const auto d = dest();
  dir.write("dest/a.mp4/inside", "a folder where the file should go");
  const auto r = copyFiles({a}, d, "overwrite", false, true);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Errors[0].ends_with(" to " + d + "/a.mp4: Is a directory")) << r.Errors[0];
  EXPECT_EQ(listing(d), std::vector<std::string>{"a.mp4"});
  EXPECT_TRUE(fs::exists(d + "/a.mp4/inside"));
}

}  // namespace
}  // namespace dorvane
