// The real file system on Linux. A directory is opened once and read with
// getdents64; information about its entries is asked with statx relative to the
// open descriptor, so a long path is resolved once per directory rather than
// once per file, and no link is ever followed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>  // FIDEDUPERANGE
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/platform.h"

namespace dorvane {
namespace {

// These are the fields statxAt asks for. A file system may leave STATX_BTIME or STATX_NLINK out of
// its answer, so statxAt tests stx_mask before using those two.
constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_SIZE | STATX_MTIME | STATX_BTIME;

// Owns one descriptor, or -1 for none. It is closed on destruction, or when a move assigns another
// over it. Being move-only gives each descriptor one owner. release() hands the number to a caller
// and leaves -1, as openRead does when it passes the descriptor into LinuxInputFile.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Maps an errno to the Error codes that callers branch on. EEXIST and ENOTEMPTY both become
// Exists, EXDEV becomes CrossDevice, ENOENT becomes NotFound, and everything else becomes Other.
Error errnoError(int err) {
  switch (err) {
    case EEXIST:
    case ENOTEMPTY:
      return Error(platform::errnoText(err), ErrorCode::Exists);
    case EXDEV:
      return Error(platform::errnoText(err), ErrorCode::CrossDevice);
    case ENOENT:
      return Error(platform::errnoText(err), ErrorCode::NotFound);
    default:
      return Error(platform::errnoText(err), ErrorCode::Other);
  }
}

// AT_SYMLINK_NOFOLLOW answers for a link itself. AT_NO_AUTOMOUNT keeps the question from
// triggering a mount. dirFd is AT_FDCWD with a full path for info(), or an open folder with a bare
// name for Directory::info().
Result<FileInfo> statxAt(int dirFd, const char* path) {
  struct statx stx {};
  if (::statx(dirFd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &stx) != 0) {
    return Err(errnoError(errno));
  }
  FileInfo info;
  info.size = static_cast<int64_t>(stx.stx_size);
  info.mtimeSec = stx.stx_mtime.tv_sec;
  // The birth time is set only when the answer carries one. For example, 5 s and 250 ns give
  // 5000000250.
  if (stx.stx_mask & STATX_BTIME) {
    info.birthTimeNs = stx.stx_btime.tv_sec * 1'000'000'000LL + stx.stx_btime.tv_nsec;
  }
  info.isDirectory = S_ISDIR(stx.stx_mode);
  info.isSymlink = S_ISLNK(stx.stx_mode);
  info.permissions = stx.stx_mode & 07777;
  if (stx.stx_mask & STATX_NLINK) info.links = stx.stx_nlink;
  // The device number is rebuilt with makedev from major and minor, the same form as the st_dev
  // that fstat gives to InputFile::identity(), so FileIds from both sources compare.
  info.id = FileId{static_cast<uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)),
                   static_cast<uint64_t>(stx.stx_ino)};
  return info;
}

// DT_UNKNOWN stays Unknown so that read() asks fstatat. FIFOs, sockets and devices become Other.
EntryType typeFromDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::File;
    case DT_DIR:
      return EntryType::Directory;
    case DT_LNK:
      return EntryType::Symlink;
    case DT_UNKNOWN:
      return EntryType::Unknown;
    default:
      return EntryType::Other;
  }
}

// The same mapping, from a stat mode, for entries whose listing gave no type.
EntryType typeFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// The listing is read whole by read() right after opening. The descriptor stays open so that
// info() and openSubdirectory resolve names relative to this folder.
class LinuxDirectory final : public Directory {
 public:
  explicit LinuxDirectory(int fd) : fd_(fd) {}

  void read() {
    // Each call takes up to 32 KiB. The alignment makes the cast of a record head at the buffer's
    // start an aligned access.
    alignas(DirentHead) char buffer[32 * 1024];
    for (;;) {
      // The call answers the bytes filled, 0 at the end of the folder, or -1 with errno. EINTR is
      // retried. Any other error stops reading with error_ set, and the entries read so far are
      // kept.
      const long n = ::syscall(SYS_getdents64, fd_.get(), buffer, sizeof buffer);
      if (n == 0) return;
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = platform::errnoText(errno);
        return;
      }
      for (long offset = 0; offset < n;) {
        const auto* d = reinterpret_cast<const DirentHead*>(buffer + offset);
        const char* rawName = buffer + offset + kNameOffset;
        // The offset advances before the "." and ".." test, so the continue still moves to the
        // next record.
        offset += d->d_reclen;
        // The name runs up to its terminating zero inside the record.
        const std::string_view name(rawName);
        if (name == "." || name == "..") continue;
        EntryType type = typeFromDirent(d->d_type);
        // Some file systems leave the type to the caller; the walk must still
        // tell folders from files without following links.
        if (type == EntryType::Unknown) {
          struct stat st {};
          // If the entry is gone by now, fstatat fails and the type stays Unknown.
          if (::fstatat(fd_.get(), rawName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = typeFromMode(st.st_mode);
          }
        }
        entries_.push_back(DirEntry{std::string(name), type});
      }
    }
  }

  // Only the bare name is passed, relative to the open descriptor, so the folder's path is not
  // resolved again and no link is followed.
  Result<FileInfo> info(const DirEntry& entry) override {
    return statxAt(fd_.get(), entry.name.c_str());
  }

  // openSubdirectory uses this to open children relative to this folder.
  int fd() const { return fd_.get(); }

 private:
  // glibc does not declare the record getdents64 fills: this head, then the
  // name, zero-terminated.
  struct DirentHead {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
  };
  // The name starts right after d_type: 8 + 8 + 2 + 1 = 19. sizeof(DirentHead) is padded past
  // that, so it cannot give the offset.
  static constexpr size_t kNameOffset = offsetof(DirentHead, d_type) + 1;

  Fd fd_;
};

class LinuxInputFile final : public InputFile {
 public:
  // size is the st_size that openRead saw on the open descriptor, and it is answered by
  // sizeAtOpen().
  LinuxInputFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  // EINTR is retried. A short count is returned as it is, and 0 only at the end of the file.
  Result<size_t> read(void* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Err(platform::errnoText(errno));
    }
  }
  // The advice only steers read-ahead, so its failure is ignored.
  void adviseSequential() override { (void)::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL); }
  bool seekTo(int64_t offset) override {
    // A negative offset is refused without a call. The answer is true only when lseek lands
    // exactly on offset.
    return offset >= 0 && ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == offset;
  }
  // fstat asks the open descriptor, so this is the identity of the file actually opened, even if
  // its name has since been moved.
  std::optional<FileId> identity() const override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  std::optional<unsigned> permissions() const override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
  }
  int nativeHandle() const override { return fd_.get(); }
  std::optional<int64_t> sizeAtOpen() const override { return size_; }
  // The change time is in nanoseconds: 7 s and 3 ns give 7000000003.
  std::optional<Stamp> stampNow() const override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return Stamp{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                 static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  }
  // Linux sets no creation time, so only the modification time is carried.
  std::optional<Times> times() const override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return Times{static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 std::nullopt};
  }

 private:
  Fd fd_;
  int64_t size_;
};

// Errors after which an in-kernel copy is retried another way: the call or the
// pair of file systems does not support it.
bool unsupportedCopy(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == ETXTBSY;
}

// Writes to the descriptor that mkostemp returned in createTemp.
class LinuxOutputFile final : public OutputFile {
 public:
  explicit LinuxOutputFile(int fd) : fd_(fd) {}

  // write() may take fewer bytes than asked, so the loop goes on until all are written. EINTR is
  // retried. Bytes written before an error stay written.
  Status write(const void* data, size_t size) override {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err(platform::errnoText(errno));
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
    return {};
  }

  // With no descriptor on either side (a double's input, or after close()), everything goes
  // through the buffered loop.
  Result<int64_t> copyFrom(InputFile& from) override {
    const int in = from.nativeHandle();
    if (in < 0 || fd_.get() < 0) return OutputFile::copyFrom(from);
    int64_t total = 0;
    // copy_file_range first (no user-space copy, reflinks where the file system
    // has them), then sendfile, then the plain loop. Each advances both file
    // positions, so a fallback continues where the previous way stopped.
    for (auto step : {&copyRange, &sendFile}) {
      for (;;) {
        // Each step asks for up to kStep bytes. A positive count is progress and is asked again. 0
        // means the input is at its end, and no later way is tried.
        const ssize_t n = step(in, fd_.get());
        if (n > 0) {
          total += n;
          continue;
        }
        if (n == 0) return total;
        if (errno == EINTR) continue;
        // Out of space, over quota and file too large are failures of the target that would recur
        // in any later way, so they are reported rather than falling back.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
          return Err("write: " + platform::errnoText(errno));
        }
        // Errors that do not mean "unsupported" are real failures. Only the unsupported ones move
        // on to the next way.
        if (!unsupportedCopy(errno)) return Err("copy: " + platform::errnoText(errno));
        break;
      }
    }
    // This is reached only after both in-kernel ways reported "unsupported". It resumes from the
    // current positions, and its count is added to what those ways already copied.
    auto rest = OutputFile::copyFrom(from);
    if (!rest) return rest;
    return total + *rest;
  }

  Status sync() override {
    if (::fsync(fd_.get()) != 0) return Err(platform::errnoText(errno));
    return {};
  }

  Status setPermissions(unsigned permissions) override {
    // Only the permission bits are passed, so the type bits of the mode never reach fchmod.
    if (::fchmod(fd_.get(), static_cast<mode_t>(permissions & 07777)) != 0) {
      return Err(platform::errnoText(errno));
    }
    return {};
  }

  Status setTimes(const InputFile::Times& times) override {
    // ts[0] is the access time and ts[1] the modification time. With UTIME_OMIT, the seconds of
    // ts[0] are ignored.
    struct timespec ts[2] {};
    ts[0].tv_nsec = UTIME_OMIT;  // the access time stays
    ts[1].tv_sec = static_cast<time_t>(times.mtimeNs / 1'000'000'000);
    ts[1].tv_nsec = static_cast<long>(times.mtimeNs % 1'000'000'000);
    // Truncating division gives a negative remainder for times before 1970. For -1500000000 ns,
    // the code first gets -1 s and -500000000 ns, then adjusts to -2 s and 500000000 ns.
    if (ts[1].tv_nsec < 0) {
      ts[1].tv_nsec += 1'000'000'000;
      --ts[1].tv_sec;
    }
    if (::futimens(fd_.get(), ts) != 0) return Err(platform::errnoText(errno));
    return {};
  }

  Status close() override {
    // The descriptor is released before it is closed, so a second call and the destructor both
    // find -1 and do nothing.
    const int fd = fd_.release();
    if (fd < 0) return {};
    // EINTR is not reported: the descriptor was already released and is not closed again.
    if (::close(fd) != 0 && errno != EINTR) return Err(platform::errnoText(errno));
    return {};
  }

 private:
  // Each in-kernel call asks for at most 1 GiB. copyFrom repeats until the input ends.
  static constexpr size_t kStep = size_t{1} << 30;
  static ssize_t copyRange(int in, int out) {
    return ::copy_file_range(in, nullptr, out, nullptr, kStep, 0);
  }
  // sendfile takes the output first, the reverse of copy_file_range's order.
  static ssize_t sendFile(int in, int out) { return ::sendfile(out, in, nullptr, kStep); }

  Fd fd_;
};

// Opens a folder for listing without following a link in its last name.
Result<std::unique_ptr<Directory>> listFolder(int dirFd, const char* name) {
  // O_NOFOLLOW guards only the last name, and O_DIRECTORY refuses anything but a folder. The
  // listing is read in full here, and an error part-way shows in error(), not in the Result.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err(platform::errnoText(errno));
  auto dir = std::make_unique<LinuxDirectory>(fd);
  dir->read();
  return std::unique_ptr<Directory>(std::move(dir));
}

// The folder that holds the last name of path, opened one name at a time
// from the root (or the working folder) without following any link, so that
// a folder swapped for a link never redirects what is done to the last name.
Result<Fd> openParentNoFollow(const std::string& path, std::string& last) {
  // last is the text after the final '/'. A path ending in '/', or naming "." or "..", is refused.
  const size_t slash = path.rfind('/');
  last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return Err("not a file name");
  // The starting folder is opened following links. Only the names below it are walked without
  // following.
  Fd dir(::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Err(platform::errnoText(errno));
  // A bare name lies in the working folder, which is its parent.
  if (slash == std::string::npos) return dir;
  const std::string_view parent(path.data(), slash);
  size_t pos = 0;
  while (pos < parent.size()) {
    size_t end = parent.find('/', pos);
    if (end == std::string_view::npos) end = parent.size();
    const std::string name(parent.substr(pos, end - pos));
    pos = end + 1;
    // Empty names from doubled or leading slashes are skipped, and so is ".". For example,
    // "/a//b/c" walks "a" and "b" and leaves "c" as last.
    if (name.empty() || name == ".") continue;
    Fd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Err(platform::errnoText(errno));
    dir = std::move(next);
  }
  return dir;
}

// Why opening the folder name in dir failed, with err the error of the open.
Error walkError(int dir, const std::string& name, const std::string& shown, int err) {
  struct stat st {};
  // A failed open with O_NOFOLLOW does not plainly say "link", so the name itself is asked, and a
  // link is reported as Refused.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return Error(shown + " is a link, which is not followed", ErrorCode::Refused);
  }
  if (err == ENOENT) return Error(platform::errnoText(err), ErrorCode::NotFound);
  // A file where a folder was expected is treated as NotFound, since the folder the path needs
  // does not exist.
  if (err == ENOTDIR) return Error(shown + " is not a folder", ErrorCode::NotFound);
  return Error(platform::errnoText(err), ErrorCode::Other);
}

// Where path's data lies on its device: [start, end) byte ranges, sorted and
// merged, of the extents whose place is known (FIEMAP without a flush: data
// not yet written has no place and shares nothing).
Result<std::vector<std::pair<uint64_t, uint64_t>>> physicalRanges(const std::string& path) {
  // The last name is not followed, and the open's error code goes through errnoError.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return Err(errnoError(errno).code(), path + ": " + platform::errnoText(errno));
  constexpr unsigned kBatch = 256;
  std::vector<char> buf(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  std::vector<std::pair<uint64_t, uint64_t>> out;
  uint64_t from = 0;
  for (;;) {
    // The buffer is zeroed every round, so no extent left from the previous batch is read again.
    std::fill(buf.begin(), buf.end(), 0);
    auto* map = reinterpret_cast<fiemap*>(buf.data());
    map->fm_start = from;
    // Each batch asks for everything from from to the end and holds up to 256 extents.
    map->fm_length = FIEMAP_MAX_OFFSET - from;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0) {
      // A file system without the call shares nothing that can be seen.
      if (errno == EOPNOTSUPP || errno == ENOTTY) return out;
      return Err(path + ": " + platform::errnoText(errno));
    }
    // No mapped extent means nothing lies beyond from.
    bool last = map->fm_mapped_extents == 0;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
      // The next batch starts after the last extent seen, whether or not that extent was kept.
      from = e.fe_logical + e.fe_length;
      // These flags mean the physical address is no settled place of this file's own on the
      // device, so these extents cannot show sharing.
      if (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_NOT_ALIGNED |
                        FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL)) {
        continue;
      }
      out.emplace_back(e.fe_physical, e.fe_physical + e.fe_length);
    }
    if (last) break;
  }
  // Ranges are sorted by start, and overlapping or touching ones are merged: [0,10), [5,20),
  // [20,30) give [0,30). sharedStorageBytes relies on this sorted, disjoint form.
  std::sort(out.begin(), out.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& r : out) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

// A path beneath a trusted folder, resolved: the folder that holds its last
// name, opened from base one name at a time without following any link, and
// that name. For base itself (no names) the parent is base and last is ".".
struct Beneath {
  // It starts at -1, so a Beneath that never opened a folder has nothing to close.
  Fd parent{-1};
  std::string last;
};

// namesBeneath refuses any textual escape first. Then base is opened as given, and every folder
// below it with O_NOFOLLOW. The last name is left unopened, so callers act on it with *at calls.
// For example, "/r" and "/r/a/b/f" open /r, then a, then b, leaving "f".
Result<Beneath> resolveBeneath(const std::string& base, const std::string& path) {
  auto names = namesBeneath(base, path);
  if (!names) return Err(names.error());
  Beneath out;
  out.parent = Fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (out.parent.get() < 0) return Err(base + ": " + platform::errnoText(errno));
  if (names->empty()) {
    out.last = ".";
    return out;
  }
  std::string shown = base;
  for (size_t i = 0; i + 1 < names->size(); ++i) {
    const std::string& name = (*names)[i];
    // shown only names the failing folder in messages, joined with a single slash.
    shown = shown.ends_with('/') ? shown + name : shown + "/" + name;
    Fd next(::openat(out.parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Err(walkError(out.parent.get(), name, shown, errno));
    out.parent = std::move(next);
  }
  out.last = names->back();
  return out;
}

// The open regular file name in dir, never through a link.
Result<Fd> openFileAt(int dir, const std::string& name, int flags, const std::string& shown) {
  // O_NONBLOCK keeps a FIFO from hanging the open, and O_NOFOLLOW turns a link into ELOOP.
  Fd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ELOOP) return Err(ErrorCode::Refused, shown + " is a link, which is not followed");
    return Err(errnoError(err).code(), shown + ": " + platform::errnoText(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err(shown + ": " + platform::errnoText(errno));
  // The type is asked of the open descriptor, so it is the type of the file actually opened.
  if (!S_ISREG(st.st_mode)) return Err(ErrorCode::Refused, shown + " is not a regular file");
  return fd;
}

// Errors of link() that mean the file system cannot make a second name.
bool noHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// Errors of the extent-sharing call that mean the file system has none.
bool noSharedExtents(int err) {
  return err == EOPNOTSUPP || err == ENOTTY || err == EINVAL || err == ENOSYS || err == EBADF;
}

// The largest range asked of the kernel at once; some file systems cap a
// call (btrfs at 16 MiB) and answer with what they did.
constexpr uint64_t kDedupeStep = 16ULL << 20;

class LinuxFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    return listFolder(AT_FDCWD, path.c_str());
  }

  Result<std::unique_ptr<Directory>> openSubdirectory(Directory& parent, const std::string& name,
                                                      const std::string& path) override {
    // Only a LinuxDirectory carries a descriptor. Any other directory, such as a double's, is
    // opened by its full path.
    if (auto* dir = dynamic_cast<LinuxDirectory*>(&parent)) return listFolder(dir->fd(), name.c_str());
    return openDirectory(path);
  }

  Result<FileInfo> info(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    return statxAt(AT_FDCWD, path.c_str());
  }

  Result<bool> exists(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    struct stat st {};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // ENOTDIR counts as absent: a file where a folder of the path should be means the name cannot
    // exist.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return Err(platform::errnoText(errno));
  }

  Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    // Non-blocking, so that a FIFO put where a file was cannot hang the
    // caller in open(); only regular files are read, and for those the flag
    // changes nothing, so it stays set (two fewer calls per file hashed).
    // A link is refused: its target is no file of the index.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    // ELOOP from O_NOFOLLOW means the last name is a link.
    if (fd.get() < 0) return Err(errno == ELOOP ? "is a symbolic link" : platform::errnoText(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Err(platform::errnoText(errno));
    if (!S_ISREG(st.st_mode)) return Err("not a regular file");
    // The st_size seen here becomes sizeAtOpen(), and the descriptor passes to the input file.
    return std::unique_ptr<InputFile>(std::make_unique<LinuxInputFile>(fd.release(), static_cast<int64_t>(st.st_size)));
  }

  Status remove(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return st;
    // Resolved name by name without following links: a folder of the path
    // replaced by a link since the scan cannot send the removal elsewhere.
    std::string last;
    auto parent = openParentNoFollow(path, last);
    if (!parent) return Err(parent.error());
    // With flags 0, unlinkat removes no folder.
    if (::unlinkat(parent->get(), last.c_str(), 0) != 0) return Err(platform::errnoText(errno));
    return {};
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (auto st = platform::checkNoNul(from); !st) return st;
    if (auto st = platform::checkNoNul(to); !st) return st;
    // Both names are resolved by path, following any links in their folders.
    if (::rename(from.c_str(), to.c_str()) != 0) return Err(platform::errnoText(errno));
    return {};
  }

  Status renameNoReplace(const std::string& from, const std::string& to) override {
    if (auto st = platform::checkNoNul(from); !st) return st;
    if (auto st = platform::checkNoNul(to); !st) return st;
    // RENAME_NOREPLACE makes the existence check and the rename one step, so an existing target is
    // never overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    if (err == EEXIST) return Err(ErrorCode::Exists, platform::errnoText(err));
    if (err == EXDEV) return Err(ErrorCode::CrossDevice, platform::errnoText(err));
    if (err == ENOENT) return Err(ErrorCode::NotFound, platform::errnoText(err));
    return Err(platform::errnoText(err));
  }

  Status createDirectories(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return st;
    std::string partial;
    size_t at = 0;
    while (at <= path.size()) {
      // Each prefix ending at a '/' is made, then the whole path: "a/b/c" makes "a", "a/b", then
      // "a/b/c". A leading '/' gives an empty prefix, which is skipped.
      size_t next = path.find('/', at);
      if (next == std::string::npos) next = path.size();
      partial = path.substr(0, next);
      at = next + 1;
      if (partial.empty()) continue;  // the root
      // EEXIST is accepted for any existing entry, even a file. The stat below is what confirms a
      // folder.
      if (::mkdir(partial.c_str(), 0777) == 0 || errno == EEXIST) continue;
      return Err("create folder " + partial + ": " + platform::errnoText(errno));
    }
    struct stat st {};
    // stat follows links, so a link to a folder passes this test.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Err("create folder " + path + ": not a folder");
    }
    return {};
  }

  Status removeEmptyDirectory(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return st;
    if (::rmdir(path.c_str()) != 0) return Err(platform::errnoText(errno));
    return {};
  }

  Result<FileInfo> infoBeneath(const std::string& base, const std::string& path) override {
    auto at = resolveBeneath(base, path);
    if (!at) return Err(at.error());
    // For base itself the last name is ".", so statx answers for base.
    return statxAt(at->parent.get(), at->last.c_str());
  }

  Status removeBeneath(const std::string& base, const std::string& path) override {
    auto at = resolveBeneath(base, path);
    if (!at) return Err(at.error());
    // base itself is never removed.
    if (at->last == ".") return Err(ErrorCode::Refused, "not a file name");
    if (::unlinkat(at->parent.get(), at->last.c_str(), 0) != 0) return Err(errnoError(errno));
    return {};
  }

  Status renameNoReplaceBeneath(const std::string& base, const std::string& from,
                                const std::string& to) override {
    auto src = resolveBeneath(base, from);
    if (!src) return Err(src.error());
    auto dst = resolveBeneath(base, to);
    if (!dst) return Err(dst.error());
    if (src->last == "." || dst->last == ".") return Err(ErrorCode::Refused, "not a file name");
    // The two names are resolved separately beneath base, and one renameat2 with RENAME_NOREPLACE
    // moves the name. A taken target maps to Exists.
    if (::renameat2(src->parent.get(), src->last.c_str(), dst->parent.get(), dst->last.c_str(),
                    RENAME_NOREPLACE) != 0) {
      return Err(errnoError(errno));
    }
    return {};
  }

  Status createDirectoriesBeneath(const std::string& base, const std::string& path) override {
    auto names = namesBeneath(base, path);
    if (!names) return Err(names.error());
    // base is opened as given. Each name is made, then opened with O_NOFOLLOW, so a link standing
    // where a folder belongs is reported by walkError and nothing is made through it.
    Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return Err("create folder " + base + ": " + platform::errnoText(errno));
    std::string shown = base;
    for (const std::string& name : *names) {
      shown = shown.ends_with('/') ? shown + name : shown + "/" + name;
      // EEXIST is accepted here. An existing folder is reused, and an existing file or link is
      // caught by the openat that follows.
      if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return Err("create folder " + shown + ": " + platform::errnoText(errno));
      }
      Fd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) {
        const Error why = walkError(dir.get(), name, shown, errno);
        return Err(why.code(), "create folder " + shown + ": " + why);
      }
      dir = std::move(next);
    }
    return {};
  }

  Status removeEmptyDirectoryBeneath(const std::string& base, const std::string& path) override {
    auto at = resolveBeneath(base, path);
    if (!at) return Err(at.error());
    if (at->last == ".") return Err(ErrorCode::Refused, "not a folder name");
    if (::unlinkat(at->parent.get(), at->last.c_str(), AT_REMOVEDIR) != 0) {
      return Err(errnoError(errno));
    }
    return {};
  }

  Status replaceWithLinkBeneath(const std::string& base, const std::string& keeper,
                                const std::string& path) override {
    // Both names are resolved and stated without following. The link is made only for two regular
    // files on one device, and an inode shared already means there is nothing to do.
    auto kept = resolveBeneath(base, keeper);
    if (!kept) return Err(kept.error());
    auto copy = resolveBeneath(base, path);
    if (!copy) return Err(copy.error());
    if (kept->last == "." || copy->last == ".") return Err(ErrorCode::Refused, "not a file name");
    struct stat ks {}, cs {};
    if (::fstatat(kept->parent.get(), kept->last.c_str(), &ks, AT_SYMLINK_NOFOLLOW) != 0) {
      return Err(errnoError(errno).code(), keeper + ": " + platform::errnoText(errno));
    }
    if (::fstatat(copy->parent.get(), copy->last.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) {
      return Err(errnoError(errno).code(), path + ": " + platform::errnoText(errno));
    }
    if (!S_ISREG(ks.st_mode) || !S_ISREG(cs.st_mode)) {
      return Err(ErrorCode::Refused, "only regular files are replaced by links");
    }
    if (ks.st_dev != cs.st_dev) {
      return Err(ErrorCode::CrossDevice, "the copy lies on another volume than " + keeper);
    }
    if (ks.st_ino == cs.st_ino) return {};  // already one file
    // A name no scan lists for long: a crash between the two steps leaves it
    // beside the copy, and the copy itself untouched.
    unsigned char random[8];
    // The 8 random bytes become 16 lower-case hex digits, high half first: byte 0x3c gives "3c".
    // This is the form isLinkLeftoverName accepts.
    if (auto st = platform::randomBytes(random, sizeof random); !st) return st;
    std::string temp(kLinkTempPrefix);
    for (unsigned char b : random) {
      temp.push_back("0123456789abcdef"[b >> 4]);
      temp.push_back("0123456789abcdef"[b & 15]);
    }
    // The temporary name goes in the copy's folder, so the rename below stays inside one folder.
    // With flags 0, linkat does not follow keeper's last name.
    if (::linkat(kept->parent.get(), kept->last.c_str(), copy->parent.get(), temp.c_str(), 0) != 0) {
      const int err = errno;
      if (err == EXDEV) {
        return Err(ErrorCode::CrossDevice, "the copy lies on another volume than " + keeper);
      }
      if (noHardLinks(err)) {
        return Err(ErrorCode::Unsupported,
                   "the file system has no hard links (" + platform::errnoText(err) + ")");
      }
      if (err == EMLINK) return Err(keeper + " has as many names as its file system allows");
      return Err(errnoError(err).code(), "link: " + platform::errnoText(err));
    }
    // The new name must be the kept file, not whatever took its name meanwhile.
    struct stat ls {};
    // The new name is compared with keeper's stat taken before the link. If keeper's name now
    // holds another file, the new name is removed again.
    if (::fstatat(copy->parent.get(), temp.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0 ||
        ls.st_dev != ks.st_dev || ls.st_ino != ks.st_ino) {
      ::unlinkat(copy->parent.get(), temp.c_str(), 0);
      return Err(ErrorCode::Refused, keeper + " changed while it was being linked");
    }
    // renameat replaces the copy in one step, so path names either the old copy or the kept file.
    // The fsync after it writes the folder's entries out, and its result is not checked.
    if (::renameat(copy->parent.get(), temp.c_str(), copy->parent.get(), copy->last.c_str()) != 0) {
      const int err = errno;
      ::unlinkat(copy->parent.get(), temp.c_str(), 0);
      return Err(errnoError(err).code(), "rename: " + platform::errnoText(err));
    }
    ::fsync(copy->parent.get());
    return {};
  }

  Result<CloneOutcome> cloneBeneath(const std::string& base, const std::string& keeper,
                                    const std::string& path) override {
    auto kept = resolveBeneath(base, keeper);
    if (!kept) return Err(kept.error());
    auto copy = resolveBeneath(base, path);
    if (!copy) return Err(copy.error());
    if (kept->last == "." || copy->last == ".") return Err(ErrorCode::Refused, "not a file name");
    // Both are opened through openFileAt, so a link or non-regular file under either name is
    // Refused.
    auto source = openFileAt(kept->parent.get(), kept->last, O_RDONLY, keeper);
    if (!source) return Err(source.error());
    // The kernel wants the target open for writing (or owned by the caller);
    // opening it so changes neither its content nor its times.
    auto target = openFileAt(copy->parent.get(), copy->last, O_WRONLY, path);
    // Refused (a link or a non-regular file) is final. Another failure, such as no write
    // permission, is retried read-only, which the kernel accepts when the caller owns the target.
    if (!target && target.error().code() != ErrorCode::Refused) {
      target = openFileAt(copy->parent.get(), copy->last, O_RDONLY, path);
    }
    if (!target) return Err(target.error());
    struct stat ks {}, cs {};
    if (::fstat(source->get(), &ks) != 0 || ::fstat(target->get(), &cs) != 0) {
      return Err(platform::errnoText(errno));
    }
    if (ks.st_dev != cs.st_dev) {
      return Err(ErrorCode::CrossDevice, "the copy lies on another volume than " + keeper);
    }
    if (ks.st_ino == cs.st_ino) return Err(ErrorCode::Refused, "it is the same file as " + keeper);
    // The sizes must match, because each range is compared at the same offset in both files.
    if (ks.st_size != cs.st_size) {
      return Err(ErrorCode::Refused, "its size differs from that of " + keeper);
    }
    CloneOutcome out;
    const auto size = static_cast<uint64_t>(cs.st_size);
    const size_t bytes = sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info);
    // Room for one file_dedupe_range and one destination. Free releases it on every return path.
    auto* range = static_cast<file_dedupe_range*>(std::calloc(1, bytes));
    if (!range) return Err("out of memory");
    struct Free {
      void* p;
      ~Free() { std::free(p); }
    } freeRange{range};
    uint64_t at = 0;
    // The file is taken in steps of kDedupeStep: 40 MiB goes as 16, 16 and 8 MiB.
    while (at < size) {
      const uint64_t length = std::min(kDedupeStep, size - at);
      *range = file_dedupe_range{};
      range->src_offset = at;
      range->src_length = length;
      range->dest_count = 1;
      range->info[0] = file_dedupe_range_info{};
      range->info[0].dest_fd = target->get();
      range->info[0].dest_offset = at;
      if (::ioctl(source->get(), FIDEDUPERANGE, range) != 0) {
        const int err = errno;
        if (err == EXDEV) return Err(ErrorCode::CrossDevice, "the copy lies on another volume");
        // These errors mean Unsupported only on the first step. After some progress they are
        // reported as a plain failure.
        if (at == 0 && noSharedExtents(err)) {
          return Err(ErrorCode::Unsupported, "the file system cannot share storage between files (" +
                                                 platform::errnoText(err) + ")");
        }
        return Err("sharing storage: " + platform::errnoText(err));
      }
      const file_dedupe_range_info& info = range->info[0];
      // The kernel compared the bytes itself. A differing step is counted as refused in full and
      // skipped.
      if (info.status == FILE_DEDUPE_RANGE_DIFFERS) {
        out.refused += static_cast<int64_t>(length);
        at += length;
        continue;
      }
      if (info.status < 0) {
        const int err = -info.status;
        if (at == 0 && noSharedExtents(err)) {
          return Err(ErrorCode::Unsupported, "the file system cannot share storage between files (" +
                                                 platform::errnoText(err) + ")");
        }
        return Err("sharing storage: " + platform::errnoText(err));
      }
      // The loop advances by the bytes the kernel reports. A report of 0 advances the whole step
      // without counting any of it as shared, so the loop always moves forward.
      const uint64_t done = info.bytes_deduped > 0 ? info.bytes_deduped : length;
      out.shared += static_cast<int64_t>(info.bytes_deduped);
      at += done;
    }
    return out;
  }

  Result<int64_t> removeLinkLeftoversBeneath(const std::string& base,
                                             const std::string& folder) override {
    auto at = resolveBeneath(base, folder);
    if (!at) return Err(at.error());
    // This opens the folder itself. For base, the last name is ".", so base is opened.
    Fd dir(::openat(at->parent.get(), at->last.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
      const Error why = errnoError(errno);
      return Err(why.code(), folder + ": " + why);
    }
    // The listing gets its own duplicate, since LinuxDirectory closes the descriptor it holds. dir
    // stays open for the fstatat, unlinkat and fsync calls below.
    LinuxDirectory listing(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
    listing.read();
    int64_t removed = 0;
    for (const DirEntry& entry : listing.entries()) {
      if (!isLinkLeftoverName(entry.name)) continue;
      // Each name is asked again just before it goes: two leftovers of one
      // file leave the last of them standing once the kept name is gone.
      struct stat st {};
      if (::fstatat(dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // A name whose file has no other name is kept, so no data loses its last name.
      if (!S_ISREG(st.st_mode) || st.st_nlink < 2) continue;
      if (::unlinkat(dir.get(), entry.name.c_str(), 0) == 0) ++removed;
    }
    // The folder is flushed only when a name went, and the result of fsync is not checked.
    if (removed > 0) ::fsync(dir.get());
    // A listing error part-way is reported after the removals, which stay done.
    if (!listing.error().empty()) return Err(folder + ": " + listing.error());
    return removed;
  }

  Result<int64_t> sharedStorageBytes(const std::string& a, const std::string& b) override {
    auto mine = physicalRanges(a);
    if (!mine) return Err(mine.error());
    auto theirs = physicalRanges(b);
    if (!theirs) return Err(theirs.error());
    // Both lists are sorted by physical start; the overlaps are summed in
    // one pass over the two.
    int64_t shared = 0;
    size_t j = 0;
    for (const auto& [start, end] : *mine) {
      while (j < theirs->size() && (*theirs)[j].second <= start) ++j;
      // k starts at j without moving j, because one of their ranges may also overlap the next of
      // mine. For mine [0,100) and theirs [50,80) and [90,150), this sums 30 + 10 = 40.
      for (size_t k = j; k < theirs->size() && (*theirs)[k].first < end; ++k) {
        shared += static_cast<int64_t>(std::min(end, (*theirs)[k].second) -
                                       std::max(start, (*theirs)[k].first));
      }
    }
    return shared;
  }

  Result<CreatedFile> createTemp(const std::string& folder, std::string_view prefix) override {
    if (auto st = platform::checkNoNul(folder); !st) return Err(st.error());
    std::string path = folder;
    // An empty folder means the working folder. For folder "d" and prefix "p", the template is
    // "d/pXXXXXX". mkostemp replaces the six X in place and creates the file exclusively with mode
    // 0600.
    if (path.empty()) path = ".";
    if (path.back() != '/') path.push_back('/');
    path.append(prefix).append("XXXXXX");
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return Err(platform::errnoText(errno));
    // path now holds the name mkostemp chose.
    return CreatedFile{std::make_unique<LinuxOutputFile>(fd), std::move(path)};
  }

  Status syncDirectory(const std::string& folder) override {
    if (auto st = platform::checkNoNul(folder); !st) return st;
    // An empty folder means the working folder.
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Err(platform::errnoText(errno));
    if (::fsync(fd.get()) != 0) return Err(platform::errnoText(errno));
    return {};
  }
};

}  // namespace

FileSystem& realFileSystem() {
  // A function-local static is built once on the first call. C++ makes that first construction
  // safe across threads.
  static LinuxFileSystem fs;
  return fs;
}

}  // namespace dorvane
