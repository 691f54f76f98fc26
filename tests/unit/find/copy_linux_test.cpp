// Copy and move where Linux makes the fixture: permission bits, a second file
// system (/dev/shm), a small or read-only tmpfs (root only), a link to a folder,
// a FIFO and the texts of POSIX errors.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "find/copy_fixture.h"
#include "support/faulty_fs.h"

namespace dorvane {
namespace {

using testing::CopyTest;
using testing::FaultyFs;
using testing::TempDir;
using testing::hasTemp;
using testing::listing;
using testing::pattern;

namespace fs = std::filesystem;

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

// The system's own error texts, and a FIFO as a source.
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

}  // namespace
}  // namespace dorvane
