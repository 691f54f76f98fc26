/*
 * Linux implementations of the platform services, built on POSIX calls and a few glibc extensions
 * (strerror_r, mallinfo2, malloc_trim, mallopt). An anonymous Fd guard and the helpers
 * argvPointers and writeAll serve the file and process functions, so every early return closes its
 * descriptor. Process starts go through posix_spawnp with the standard streams redirected to
 * /dev/null or a pipe. EndRequestWatcher and routeEndingSignals share one scheme: the ending
 * signals stay blocked in every thread, and a single waiter thread takes them with sigwait. The
 * index lock is an flock on the index's folder, retried every 200 ms for as long as the caller
 * asks.
 */
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/platform.h"

extern char** environ;

namespace dorvane::platform {
namespace {

// Owns a file descriptor; closes it on every way out.
class Fd {
 public:
  // Takes ownership of fd; -1 means none, and every negative value is treated as none by reset.
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Closes the descriptor it holds, if any, then holds fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor to the caller without closing it, so the caller can check close's result
  // and the destructor does not close it again.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The pointers point into the strings of argv, so the result is valid only while argv lives
// unchanged; exec and posix_spawn need a writable char* array ending in nullptr, hence the
// const_cast and the extra slot.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// write may take fewer bytes than asked or be interrupted, so the loop keeps going until content
// is empty and retries on EINTR.
Status writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errnoText(errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::string errnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns a pointer to the text, which may be a static string rather than
  // buf, so its result is copied and not buf.
  return std::string(strerror_r(err, buf, sizeof buf));
}

Result<std::string> executablePath() {
  std::string buf(4096, '\0');
  // readlink does not append a NUL, so the string is cut to the n bytes it returned.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Err("reading /proc/self/exe: " + errnoText(errno));
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string homeDirectory() {
  // A set but empty HOME counts as unset, and the home field of the user's passwd entry is used
  // instead.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return found->pw_dir;
  }
  return "";
}

Status checkNoNul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Err("the path contains a NUL character");
  return {};
}

Result<std::string> readFile(const std::string& path) {
  if (auto st = checkNoNul(path); !st) return Err(st.error());
  // O_CLOEXEC keeps the descriptor out of programs that other threads start meanwhile.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err("open " + path + ": " + errnoText(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("read " + path + ": " + errnoText(errno));
    }
    // A read of 0 bytes is the end of the file; an empty file gives an empty string.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status writeFileAtomic(const std::string& path, std::string_view content, unsigned mode) {
  if (auto st = checkNoNul(path); !st) return st;
  const size_t slash = path.rfind('/');
  // The folder of path, for syncing after the rename: "/a/b.yaml" gives "/a", "/b.yaml" gives "/",
  // "b.yaml" gives ".".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // The temporary file lies beside path, since rename replaces a file in one step only within one
  // file system.
  std::string tmp = path + ".tmp-XXXXXX";
  // mkostemp replaces the six X with a unique suffix and creates the file with mode 0600, which
  // the fchmod below widens to mode.
  Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Err("create " + tmp + ": " + errnoText(errno));
  // Each failure after the temporary file exists removes it, so no half-written temporary is left
  // behind.
  auto fail = [&](std::string what) {
    ::unlink(tmp.c_str());
    return Err(std::move(what));
  };
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail("chmod " + tmp + ": " + errnoText(errno));
  if (auto st = writeAll(fd.get(), content); !st) return fail("write " + tmp + ": " + st.error());
  // The content must be on stable storage before the rename makes it visible under path; otherwise
  // a crash could leave path empty.
  if (::fsync(fd.get()) != 0) return fail("sync " + tmp + ": " + errnoText(errno));
  // release hands the descriptor over so that a failing close is reported rather than ignored by
  // Fd's destructor.
  if (::close(fd.release()) != 0) return fail("close " + tmp + ": " + errnoText(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail("rename " + tmp + " to " + path + ": " + errnoText(errno));
  }
  // The rename itself must survive a crash too.
  if (Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd.get() >= 0) {
    ::fsync(dirFd.get());
  }
  return {};
}

Result<RemoveOutcome> removeFile(const std::string& path) {
  if (auto st = checkNoNul(path); !st) return Err(st.error());
  if (::unlink(path.c_str()) == 0) return RemoveOutcome::Removed;
  // Only ENOENT counts as NotFound; any other failure, such as a missing permission, is an error.
  if (errno == ENOENT) return RemoveOutcome::NotFound;
  return Err(errnoText(errno));
}

Status randomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may return fewer bytes than asked for large requests, and may be interrupted, so
    // the loop advances p by what it got.
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("getrandom: " + errnoText(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("no program given");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null; standard error stays the one this process has.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, so a signal to our process group does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  auto ptrs = argvPointers(argv);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up in PATH; it returns the error number itself instead of setting
  // errno, hence errnoText(rc).
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err("starting " + argv[0] + ": " + errnoText(rc));
  // Reap it in the background so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<ProcessOutput> runCapture(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("no program given");
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of other started programs; the dup2 onto descriptor 1 gives the
  // child a copy without that flag, so the child still writes to the pipe.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Err("pipe: " + errnoText(errno));
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  auto ptrs = argvPointers(argv);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Err("starting " + argv[0] + ": " + errnoText(rc));
  // The parent's copy of the write end must be closed, or the read loop would never see end of
  // file after the child exits.
  writeEnd.reset();
  ProcessOutput result;
  char buf[4096];
  // Reading until end of file before waiting keeps a child with much output from blocking on a
  // full pipe; a read error other than EINTR also ends the reading.
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err("waiting for " + argv[0] + ": " + errnoText(errno));
  }
  // A child ended by a signal has no exit status and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool inPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty PATH element stands for the current folder: "/bin::/usr/bin" also tries "./name".
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::string volumeOf(const std::string& path) {
  // realpath resolves links first, so the mount point found is that of the file the path really
  // names.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string at(resolved);
  ::free(resolved);
  struct stat st {};
  if (::stat(at.c_str(), &st) != 0) return {};
  // Up the folders while they lie on the same device: the last one is where
  // the volume is mounted.
  while (at != "/") {
    const size_t slash = at.rfind('/');
    const std::string parent = slash == 0 ? "/" : at.substr(0, slash);
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    at = parent;
  }
  return at;
}

void releaseFreeMemory() {
  // Up to this much free memory stays with the allocator: giving it back
  // costs the next operation a fault per page, which made a repeated
  // duplicate search over 50,000 rows about twice as slow.
  constexpr size_t kKeptFree = 64 << 20;
  // fordblks counts the free bytes the allocator holds; 64 << 20 is 64 MiB, and at or below that
  // nothing is trimmed.
  if (::mallinfo2().fordblks <= kKeptFree) return;
  (void)::malloc_trim(0);
}

void limitAllocatorPools() {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  (void)::mallopt(M_ARENA_MAX, static_cast<int>(std::max(2L, cores)));
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // Linux passes the arguments as bytes, which are kept as they are.
  return std::vector<std::string>(argv, argv + argc);
}

// The ending signals are blocked in every thread (threads inherit the mask),
// so that one waiter thread receives them; SIGUSR1 wakes it when the watcher
// is destroyed.
struct EndRequestWatcher::Impl {
  // The ending signals plus SIGUSR1, which the destructor uses to wake the waiter.
  sigset_t signals{};
  // Takes exactly one signal and then ends, so onEnd runs at most once.
  std::thread waiter;
};

EndRequestWatcher::EndRequestWatcher(std::function<void()> onEnd) : impl_(std::make_unique<Impl>()) {
  sigset_t& signals = impl_->signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A dropped terminal (an SSH session that ends) stops the work as cleanly.
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  // Blocks the signals in the calling thread only; threads created afterwards inherit the mask,
  // hence the rule to create the watcher first.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A closed connection must not end the program.
  signal(SIGPIPE, SIG_IGN);
  // The set is captured by copy, so the thread does not reach into Impl.
  impl_->waiter = std::thread([signals, onEnd = std::move(onEnd)] {
    int sig = 0;
    sigwait(&signals, &sig);
    // SIGUSR1 is the destructor's wake-up and does not count as a request to end.
    if (sig != SIGUSR1) onEnd();
  });
}

EndRequestWatcher::~EndRequestWatcher() {
  // The wake-up goes to the waiter thread itself; join then also waits for an onEnd that is still
  // running.
  pthread_kill(impl_->waiter.native_handle(), SIGUSR1);
  impl_->waiter.join();
}

namespace {

// A thread that has not blocked the ending signals blocks this one for good
// and sends it to the process again, where the watcher's waiter takes it.
void passOnEndingSignal(int sig, siginfo_t*, void* context) {
  // The mask in the context is restored when the handler returns, so adding sig there keeps it
  // blocked in this thread afterwards.
  sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, sig);
  // While the handler runs, sig is blocked here, so the re-sent signal goes to a thread that takes
  // it, the watcher's waiter among them.
  kill(getpid(), sig);
}

}  // namespace

void routeEndingSignals() {
  struct sigaction action {};
  action.sa_sigaction = passOnEndingSignal;
  // SA_RESTART lets system calls interrupted in the thread resume instead of failing with EINTR.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

Status replaceProcess(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  return Err("starting " + path + ": " + errnoText(errno));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held before the move is released by closing its descriptor.
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));  // closing releases the flock
}

Result<FileLock> lockIndex(const std::string& dbPath, const std::function<bool()>& keepWaiting) {
  if (auto ok = checkNoNul(dbPath); !ok) return std::unexpected(ok.error());
  const size_t slash = dbPath.find_last_of('/');
  // The lock is taken on the index's folder: "/data/idx.db" locks "/data", "idx.db" locks ".".
  const std::string path = slash == std::string::npos ? "." : slash == 0 ? "/" : dbPath.substr(0, slash);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return Err(err == ENOENT ? ErrorCode::NotFound : ErrorCode::Other,
               "cannot open " + path + " to lock it: " + errnoText(err));
  }
  FileLock lock;
  // The lock owns the descriptor from here on, so every return below, the error ones included,
  // closes it.
  lock.handle_ = fd;
  // LOCK_NB makes flock fail with EWOULDBLOCK at once when another holder has it, instead of
  // blocking.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return Err("cannot lock " + path + ": " + errnoText(err));
    if (!keepWaiting) return Err(ErrorCode::Locked, "another Dorvane program is working on " + path);
    // keepWaiting is asked before each wait, so a stop is noticed within about 200 ms.
    if (!keepWaiting()) return Err(ErrorCode::Stopped, "stopped while waiting for " + path);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return lock;
}

}  // namespace dorvane::platform
