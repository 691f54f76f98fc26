// Replacing copies by clones and hard links on real file systems. The clone
// tests make a btrfs and an XFS (with reflink) image in a temporary file and
// loop-mount it, which needs root: where making or mounting the image is
// refused they skip and say why.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "app/app.h"
#include "base/log.h"
#include "index/content_hashes.h"
#include "index/database.h"
#include "index/files.h"
#include "support/fake_context.h"
#include "support/hook_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = gen();
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command and answers its exit status, its output in out.
int run(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  return ::pclose(p);
}

struct Extent {
  uint64_t physical;
  uint64_t length;
  bool shared;
};

// The file's extents as FIEMAP tells them, after flushing it.
std::vector<Extent> extents(const std::string& path) {
  std::vector<Extent> out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  constexpr unsigned kMax = 512;
  std::vector<char> buf(sizeof(fiemap) + kMax * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  map->fm_start = 0;
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kMax;
  if (::ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      out.push_back({e.fe_physical, e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
    }
  }
  ::close(fd);
  return out;
}

int64_t freeBytes(const std::string& path) {
  ::sync();
  struct statvfs v {};
  if (::statvfs(path.c_str(), &v) != 0) return -1;
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

// An App on a scan root whose duplicate groups have been searched.
struct Archive {
  explicit Archive(const std::string& root, bool verify = true, FileSystem* fsDouble = nullptr,
                   const std::string& extensions = "['.mp4']")
      : root(root) {
    if (fsDouble) app.setFileSystem(*fsDouble);
    config.write("c.yaml", "scan_root: " + root + "\nvalid_extensions: " + extensions +
                               "\nmin_file_size: 0\n" +
                               "verify_full_hash_before_delete: " + (verify ? "true" : "false") + "\n");
    app.startup(&ctx, config.file("c.yaml"));
  }
  ~Archive() { setLogSink(nullptr); }
  std::string db() const { return root + "/Dorvane.db"; }
  void search() {
    const ScanResult scan = app.StartScan({root}, false, true);
    ASSERT_EQ(scan.Kind, "complete") << scan.Message;
    const DBDupeResult found = app.StartDBCompare(db());
    ASSERT_FALSE(found.Groups.empty()) << found.Message;
  }
  // The numbers of paths (files of the last groups).
  std::vector<int64_t> numbersOf(const std::vector<std::string>& paths) {
    std::vector<int64_t> numbers;
    for (const std::string& p : paths) {
      for (const DBDupeGroup& g : app.lastDBDupeGroups()) {
        for (const DBDupeFile& f : g.Files) {
          if (f.FilePath == p) numbers.push_back(f.FileIndex);
        }
      }
    }
    EXPECT_EQ(numbers.size(), paths.size());
    return numbers;
  }
  // Replaces each of paths by how.
  DeleteResult replace(const std::vector<std::string>& paths, const std::string& how) {
    return app.ReplaceDBDupeFiles(numbersOf(paths), db(), paths, how);
  }
  ReplacementGain gain(const std::vector<std::string>& paths) {
    return app.MeasureReplacementGain(numbersOf(paths), paths);
  }

  std::string root;
  TempDir config;
  testing::FakeContext ctx;
  App app;
};

// --- clones on a loop-mounted image ---

struct Volume {
  const char* name;
  const char* mkfs;  // the command that formats the image, which is appended
  int64_t imageMB;
};

class CloneTest : public ::testing::TestWithParam<Volume> {
 protected:
  void SetUp() override {
    const Volume v = GetParam();
    image = work.file("image");
    mountPoint = work.file("mnt");
    fs::create_directories(mountPoint);
    std::string out;
    if (run("truncate -s " + std::to_string(v.imageMB) + "M " + image, out) != 0) {
      GTEST_SKIP() << "cannot make the image: " << out;
    }
    if (run(std::string(v.mkfs) + " " + image, out) != 0) {
      GTEST_SKIP() << v.name << " cannot be made here (" << v.mkfs << "): " << out;
    }
    if (run("mount -o loop " + image + " " + mountPoint, out) != 0) {
      GTEST_SKIP() << "the " << v.name << " image cannot be loop-mounted here (needs root and "
                   << "loop devices): " << out;
    }
    mounted = true;
    root = mountPoint + "/root";
    fs::create_directories(root);
  }
  void TearDown() override {
    if (mounted) {
      std::string out;
      run("umount " + mountPoint, out);
    }
  }

  TempDir work;
  std::string image, mountPoint, root;
  bool mounted = false;
};

constexpr size_t kFileSize = 8 << 20;

TEST_P(CloneTest, AClonedCopySharesItsExtentsFreesItsSpaceAndStaysAFileOfItsOwn) {
  const std::string content = randomBytes(kFileSize, 7);
  const std::string kept = root + "/a/clip.mp4", copy = root + "/b/clip.mp4";
  writeFile(kept, content);
  writeFile(copy, content);
  Archive archive(root);
  archive.search();
  const int64_t freeBefore = freeBytes(root);
  const ReplacementGain before = archive.gain({copy});
  EXPECT_EQ(before.Clone, static_cast<int64_t>(kFileSize));
  EXPECT_EQ(before.Link, static_cast<int64_t>(kFileSize));

  const DeleteResult r = archive.replace({copy}, "clone");
  ASSERT_EQ(r.Replaced.size(), 1u) << r.Message;
  EXPECT_EQ(r.Replaced[0].Path, copy);
  EXPECT_EQ(r.Replaced[0].Keeper, kept);
  EXPECT_EQ(r.Replaced[0].FreedBytes, static_cast<int64_t>(kFileSize)) << r.Message;
  EXPECT_EQ(r.Replaced[0].RefusedBytes, 0);
  EXPECT_TRUE(r.Problems.empty()) << r.Message;

  // Every extent of both files is shared, and they are the same extents.
  const auto a = extents(kept), b = extents(copy);
  ASSERT_FALSE(a.empty());
  std::set<uint64_t> physicalA, physicalB;
  for (const Extent& e : a) {
    EXPECT_TRUE(e.shared) << "extent at " << e.physical << " of the kept file";
    physicalA.insert(e.physical);
  }
  for (const Extent& e : b) {
    EXPECT_TRUE(e.shared) << "extent at " << e.physical << " of the clone";
    physicalB.insert(e.physical);
  }
  EXPECT_EQ(physicalA, physicalB);
  // Measured again, the clone has nothing left to free, and neither has a link.
  const ReplacementGain after = archive.gain({copy});
  EXPECT_EQ(after.Clone, 0);
  EXPECT_EQ(after.Link, 0);
  EXPECT_EQ(after.SharedAlready, 1);
  // About the file's size came free (the file system's own books may differ
  // by some metadata blocks).
  const int64_t gained = freeBytes(root) - freeBefore;
  EXPECT_GT(gained, static_cast<int64_t>(kFileSize) * 3 / 4) << "free space rose by " << gained;

  // Both read back unchanged; two files with their own names and inodes.
  EXPECT_EQ(readFile(kept), content);
  EXPECT_EQ(readFile(copy), content);
  struct stat ks {}, cs {};
  ASSERT_EQ(::stat(kept.c_str(), &ks), 0);
  ASSERT_EQ(::stat(copy.c_str(), &cs), 0);
  EXPECT_NE(ks.st_ino, cs.st_ino);

  // A write to one leaves the other as it was.
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    f.write("changed", 7);
  }
  EXPECT_EQ(readFile(kept), content);
  std::string changed = content;
  changed.replace(4096, 7, "changed");
  EXPECT_EQ(readFile(copy), changed);
}

TEST_P(CloneTest, ACopyChangedBetweenTheProofAndTheCloneIsRefusedAndReported) {
  const std::string content = randomBytes(kFileSize, 8);
  const std::string kept = root + "/a/clip.mp4", copy = root + "/b/clip.mp4";
  writeFile(kept, content);
  writeFile(copy, content);
  testing::HookFs hooked;
  // After every check of the program, just before the system is asked: one
  // byte in the middle changes, the size and the time stay as they were.
  hooked.onRemove(copy, [&] {
    struct stat before {};
    ::stat(copy.c_str(), &before);
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kFileSize / 2);
    f.put(static_cast<char>(~content[kFileSize / 2]));
    f.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
  });
  Archive archive(root, true, &hooked);
  archive.search();

  const DeleteResult r = archive.replace({copy}, "clone");
  EXPECT_TRUE(r.Replaced.empty()) << r.Message;
  EXPECT_TRUE(r.Deleted.empty()) << r.Message;
  ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
  EXPECT_EQ(r.Problems[0], copy + ": 8.00 MB differ from " + kept + "; the system left them unshared");
  for (const Extent& e : extents(copy)) EXPECT_FALSE(e.shared);
  std::string changed = content;
  changed[kFileSize / 2] = static_cast<char>(~content[kFileSize / 2]);
  EXPECT_EQ(readFile(copy), changed);
  EXPECT_EQ(readFile(kept), content);
}

INSTANTIATE_TEST_SUITE_P(Volumes, CloneTest,
                         ::testing::Values(Volume{"btrfs", "mkfs.btrfs -q -f", 256},
                                           Volume{"xfs", "mkfs.xfs -q -f -m reflink=1", 320}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- hard links ---

TEST(ReplaceByLink, TheCopysNameLeadsToTheKeptFileAndItsRowTakesTheKeptFilesData) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string content = randomBytes(100000, 3);
  const std::string kept = root + "/a/clip.mp4", copy = root + "/b/clip.mp4";
  writeFile(kept, content);
  writeFile(copy, content);
  // The copy is newer: after the link its name has the kept file's time.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old, 0), 0);
  Archive archive(root);
  archive.search();

  const DeleteResult r = archive.replace({copy}, "link");
  if (r.Replaced.empty() && r.Message.find("no hard links") != std::string::npos) {
    GTEST_SKIP() << "the temporary folder's file system has no hard links: " << r.Message;
  }
  ASSERT_EQ(r.Replaced.size(), 1u) << r.Message;
  EXPECT_EQ(r.Replaced[0].FreedBytes, 100000);
  EXPECT_EQ(r.Summary, "Replaced 1 file by hard links (full-hash verified: 1, skipped: 0), 97.7 KB freed");
  struct stat ks {}, cs {};
  ASSERT_EQ(::stat(kept.c_str(), &ks), 0);
  ASSERT_EQ(::stat(copy.c_str(), &cs), 0);
  EXPECT_EQ(ks.st_dev, cs.st_dev);
  EXPECT_EQ(ks.st_ino, cs.st_ino);
  EXPECT_EQ(readFile(copy), content);
  // No temporary name is left beside the copy.
  for (const auto& e : fs::directory_iterator(root + "/b")) EXPECT_EQ(e.path().filename(), "clip.mp4");

  auto db = OpenExistingDB(archive.db());
  ASSERT_TRUE(db) << db.error();
  auto stmt = db->prepare("SELECT file_mtime FROM files WHERE file_path = ?");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bindAll(copy));
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->int64At(0), 1000000000);
}

// A folder of the copy's or the kept file's path is swapped for a link to an
// outside folder holding the same content after the search: the proof reads
// through it, but the replacement never acts on or links to a file outside
// the root.
TEST(ReplaceByLink, AFolderSwappedForALinkAfterTheSearchIsNotFollowed) {
  for (const char* swapped : {"b", "a"}) {
    SCOPED_TRACE(swapped);
    TempDir dir;
    const std::string root = dir.path().string() + "/root", outside = dir.path().string() + "/outside";
    const std::string content = randomBytes(60000, 5);
    const std::string kept = root + "/a/clip.mp4", copy = root + "/b/clip.mp4";
    writeFile(kept, content);
    writeFile(copy, content);
    writeFile(outside + "/clip.mp4", content);
    // The kept file is older, so "a" is the kept one and "b" the copy.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old, 0), 0);
    Archive archive(root);
    archive.search();
    fs::rename(root + "/" + swapped, dir.path() / "moved-away");
    fs::create_directory_symlink(outside, root + "/" + swapped);

    const DeleteResult r = archive.replace({copy}, "link");
    EXPECT_TRUE(r.Replaced.empty()) << r.Message;
    ASSERT_EQ(r.Problems.size(), 1u) << r.Message;
    EXPECT_NE(r.Problems[0].find("is a link, which is not followed"), std::string::npos) << r.Problems[0];
    struct stat os {};
    ASSERT_EQ(::stat((outside + "/clip.mp4").c_str(), &os), 0);
    EXPECT_EQ(os.st_nlink, 1u) << "the outside file got a second name";
    EXPECT_EQ(readFile(outside + "/clip.mp4"), content);
    for (const auto& e : fs::directory_iterator(outside)) EXPECT_EQ(e.path().filename(), "clip.mp4");
  }
}

TEST(ReplaceByLink, ACopyOnAnotherVolumeIsRefusedAndStays) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string other = root + "/other";
  fs::create_directories(other);
  if (::mount("tmpfs", other.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno)
                 << "); a second volume needs root";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{other};
  const std::string content = randomBytes(50000, 4);
  const std::string kept = root + "/a/clip.mp4", copy = other + "/clip.mp4";
  writeFile(kept, content);
  writeFile(copy, content);
  Archive archive(root);
  archive.search();

  for (const char* how : {"link", "clone"}) {
    const DeleteResult r = archive.replace({copy}, how);
    EXPECT_TRUE(r.Replaced.empty()) << how << ": " << r.Message;
    ASSERT_EQ(r.Problems.size(), 1u) << how << ": " << r.Message;
    EXPECT_NE(r.Problems[0].find("another volume"), std::string::npos) << r.Problems[0];
    EXPECT_EQ(readFile(copy), content);
  }
}

// What a replacement would free, measured before asking: a name whose file
// keeps another name frees nothing by a link, and a file selected under two
// names counts once.
TEST(ReplacementGain, CountsOnlyWhatLeavesTheDisk) {
  TempDir dir;
  const std::string root = dir.path().string();
  struct Case {
    const char* name;
    int64_t size;
    std::vector<std::string> selected;  // relative to root
    ReplacementGain want;
  };
  const std::vector<Case> cases = {
      {"x", 10000, {"b/x.mp4"}, {10000, 10000, 0, 0}},
      // b/y.mp4 is a second name of a/y.mp4, the file that stays.
      {"y", 11000, {"b/y.mp4"}, {0, 0, 1, 0}},
      // b/z.mp4 has a second name outside the index (c/z.keep).
      {"z", 12000, {"b/z.mp4"}, {0, 12000, 1, 0}},
      // b/w.mp4 and b/w2.mp4 are one file, both selected.
      {"w", 13000, {"b/w.mp4", "b/w2.mp4"}, {13000, 13000, 0, 0}},
      // Every copy selected: the replacement leaves the group alone.
      {"v", 14000, {"a/v.mp4", "b/v.mp4"}, {0, 0, 0, 0}},
  };
  unsigned seed = 20;
  for (const Case& c : cases) {
    const std::string content = randomBytes(static_cast<size_t>(c.size), seed++);
    const std::string name = c.name;
    writeFile(root + "/a/" + name + ".mp4", content);
    if (name == "y") {
      fs::create_directories(root + "/b");
      fs::create_hard_link(root + "/a/y.mp4", root + "/b/y.mp4");
    } else {
      writeFile(root + "/b/" + name + ".mp4", content);
    }
  }
  fs::create_directories(root + "/c");
  fs::create_hard_link(root + "/b/z.mp4", root + "/c/z.keep");
  fs::create_hard_link(root + "/b/w.mp4", root + "/b/w2.mp4");
  Archive archive(root);
  archive.search();
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const std::string& p : c.selected) paths.push_back(root + "/" + p);
    const ReplacementGain got = archive.gain(paths);
    EXPECT_EQ(got.Link, c.want.Link) << c.name;
    EXPECT_EQ(got.Clone, c.want.Clone) << c.name;
    EXPECT_EQ(got.LinkedAlready, c.want.LinkedAlready) << c.name;
    EXPECT_EQ(got.SharedAlready, c.want.SharedAlready) << c.name;
  }
  // The measure reads nothing it is not asked for: a number with another
  // path counts nothing.
  const std::string x = root + "/b/x.mp4";
  const ReplacementGain stale =
      archive.app.MeasureReplacementGain(archive.numbersOf({x}), {root + "/b/other.mp4"});
  EXPECT_EQ(stale.Link + stale.Clone, 0);
}

// A run killed between a link and its rename leaves a temporary second name of
// the kept file beside the copy. A scan never takes it for a file, and the next
// replacement in that folder removes it: only such a name, and only while the
// data has another name.
TEST(ReplaceByLink, LeftoverTemporaryNamesAreNeverIndexedAndTheNextRunRemovesOnlySecondNames) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string content = randomBytes(30000, 5);
  const std::string kept = root + "/a/clip.mp4", copy = root + "/b/clip.mp4";
  writeFile(kept, content);
  writeFile(copy, content);
  writeFile(root + "/c/notes.txt", randomBytes(1000, 6));
  enum class Planted { SecondNameOfKept, OnlyNameOfItsData, LinkToKept, SecondNameOfNotes };
  struct Case {
    const char* name;  // in the copy's folder
    Planted what;
    bool stays;
  };
  const Case cases[] = {
      {".dorvane-link-0123456789abcdef", Planted::SecondNameOfKept, false},
      {".dorvane-link-fedcba9876543210", Planted::OnlyNameOfItsData, true},
      {".dorvane-link-aaaaaaaaaaaaaaaa", Planted::LinkToKept, true},
      // Not the temporary form (a 17th digit): the user's own second name.
      {".dorvane-link-0123456789abcdef0", Planted::SecondNameOfNotes, true},
  };
  for (const Case& c : cases) {
    const std::string at = root + "/b/" + c.name;
    switch (c.what) {
      case Planted::SecondNameOfKept: ASSERT_EQ(::link(kept.c_str(), at.c_str()), 0); break;
      case Planted::OnlyNameOfItsData: writeFile(at, randomBytes(2000, 8)); break;
      case Planted::LinkToKept: ASSERT_EQ(::symlink(kept.c_str(), at.c_str()), 0); break;
      case Planted::SecondNameOfNotes:
        ASSERT_EQ(::link((root + "/c/notes.txt").c_str(), at.c_str()), 0);
        break;
    }
  }
  // Every extension is indexed, so a leftover is kept out by its name alone.
  Archive archive(root, true, nullptr, "[]");
  archive.search();
  {
    auto db = OpenExistingDB(archive.db());
    ASSERT_TRUE(db) << db.error();
    auto stmt = db->prepare("SELECT file_path FROM files");
    ASSERT_TRUE(stmt);
    while (stmt->step().value_or(false)) {
      const std::string path = stmt->textAt(0);
      EXPECT_FALSE(isLinkLeftoverName(fs::path(path).filename().string())) << path;
    }
  }
  for (const DBDupeGroup& g : archive.app.lastDBDupeGroups()) {
    for (const DBDupeFile& f : g.Files) {
      if (f.FilePath == kept) {
        EXPECT_EQ(g.Files.size(), 2u) << "the kept file's group";
      }
    }
  }

  const DeleteResult r = archive.replace({copy}, "link");
  if (r.Replaced.empty() && r.Message.find("no hard links") != std::string::npos) {
    GTEST_SKIP() << "the temporary folder's file system has no hard links: " << r.Message;
  }
  ASSERT_EQ(r.Replaced.size(), 1u) << r.Message;
  for (const Case& c : cases) {
    const std::string at = root + "/b/" + c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(at)), c.stays) << c.name;
  }
  EXPECT_EQ(fs::hard_link_count(kept), 2u) << "the kept file and the copy's name";
  EXPECT_EQ(readFile(copy), content);
  EXPECT_EQ(fs::hard_link_count(root + "/c/notes.txt"), 2u);
}

// A run of many replacements killed at several points of its work: every name
// is there with its content, whatever was done when the process died.
TEST(ReplaceByLink, AKillDuringManyReplacementsLeavesEveryPathWithItsContent) {
  constexpr int kFiles = 300;
  for (const int killAt : {0, 40, 150}) {
    TempDir dir;
    const std::string root = dir.path().string();
    std::vector<std::string> copies;
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
      contents.push_back(randomBytes(20000, static_cast<unsigned>(i)));
      writeFile(root + "/keep/" + std::to_string(i) + ".mp4", contents.back());
      copies.push_back(root + "/copy/" + std::to_string(i) + ".mp4");
      writeFile(copies.back(), contents.back());
    }
    // The child says when its replacement number killAt begins, and the kill
    // follows at once, so it lands somewhere in the steps after it. The last
    // step waits, so the run cannot end before the kill however the machine
    // schedules the two processes. The child makes its own App (and its
    // threads): a fork of a process with threads may inherit a lock another
    // thread held, as the sanitizers' allocator does.
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      testing::HookFs hooked;
      int begun = 0;
      for (const std::string& copy : copies) {
        hooked.onRemove(copy, [&] {
          if (begun++ == killAt) (void)!::write(started[1], "x", 1);
          if (begun == kFiles) ::sleep(60);
        });
      }
      Archive archive(root, true, &hooked);
      archive.search();
      archive.replace(copies, "link");
      ::_exit(0);
    }
    // Once the child has ended without a word, the read answers at once.
    ::close(started[1]);
    char byte = 0;
    const ssize_t said = ::read(started[0], &byte, 1);
    ::close(started[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(said, 1) << "the replacements never began";
    int linked = 0;
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_TRUE(fs::is_regular_file(copies[static_cast<size_t>(i)])) << copies[static_cast<size_t>(i)];
      EXPECT_EQ(readFile(copies[static_cast<size_t>(i)]), contents[static_cast<size_t>(i)]) << i;
      if (fs::hard_link_count(copies[static_cast<size_t>(i)]) == 2) ++linked;
    }
    // Nothing but the copies and at most one temporary name of the step that died.
    int others = 0;
    for (const auto& e : fs::directory_iterator(root + "/copy")) {
      if (e.path().filename().string().starts_with(".dorvane-link-")) ++others;
    }
    EXPECT_LE(others, 1);
    EXPECT_GE(linked, killAt);
    EXPECT_LT(linked, kFiles);
    std::cout << "killed after replacement " << killAt << " began: " << linked
              << " of " << kFiles << " copies were linked\n";
  }
}

}  // namespace
}  // namespace dorvane
