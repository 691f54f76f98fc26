#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/desktop.h"
#include "platform/platform.h"

extern char** environ;

namespace dorvane::platform {
namespace {

using namespace std::chrono_literals;

// gdbus's own reply time-out, shorter than the launcher's default wait so that
// an unanswered call ends as a failure and the fallback runs.
constexpr const char* kDBusTimeoutSeconds = "5";
// Bytes of a helper's error stream that are kept for the error text.
constexpr off_t kErrorCapture = 4096;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A memory file for the helper's error stream that cannot grow past
// kErrorCapture: writes beyond it fail instead of raising SIGPIPE, so a viewer
// that inherits the stream from xdg-open keeps running however much it writes
// and whenever we stop reading.
Result<int> errorCaptureFile() {
  const int fd = ::memfd_create("dorvane-helper-stderr", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return Err("memfd_create: " + errnoText(errno));
  if (::ftruncate(fd, kErrorCapture) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    const int err = errno;
    ::close(fd);
    return Err("preparing the error capture: " + errnoText(err));
  }
  return fd;
}

// What the helper wrote: the shared file offset tells how far it got.
std::string capturedText(int fd) {
  const off_t written = ::lseek(fd, 0, SEEK_CUR);
  if (written <= 0) return "";
  std::string text(static_cast<size_t>(std::min(written, kErrorCapture)), '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

Result<HelperExit> runHelper(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
  if (argv.empty()) return Err("no program given");
  auto capture = errorCaptureFile();
  if (!capture) return Err(capture.error());
  const Fd errFd(*capture);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, so that a signal to our process group spares the viewer.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> ptrs;
  for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
  ptrs.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err("starting " + argv[0] + ": " + errnoText(rc));

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      HelperExit exit;
      exit.errorOutput = capturedText(errFd.get());
      if (WIFEXITED(status)) {
        exit.code = WEXITSTATUS(status);
      } else {
        exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        exit.code = -1;
      }
      return exit;
    }
    if (done < 0 && errno != EINTR) return Err("waiting for " + argv[0] + ": " + errnoText(errno));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  // Still running: it has started its application. Reap it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return HelperExit{};
}

// The first line of a helper's error output, for an error text.
std::string firstLine(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  const size_t end = text.find_first_of("\r\n", start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// Runs argv and turns a failed start or run into a text that names the program.
Status runChecked(const Launcher& launcher, const std::vector<std::string>& argv) {
  auto exit = launcher.run(argv);
  if (!exit) return Err(exit.error());
  if (exit->code == 0) return {};
  std::string text = argv[0];
  if (exit->signal != 0) {
    text += exit->signal > 0 ? " was ended by signal " + std::to_string(exit->signal)
                             : " ended abnormally";
  } else {
    text += " exited with code " + std::to_string(exit->code);
  }
  if (const std::string detail = firstLine(exit->errorOutput); !detail.empty())
    text += ": " + detail;
  return Err(text);
}


Result<std::string> absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string cwd(4096, '\0');
  if (!::getcwd(cwd.data(), cwd.size())) return Err("getcwd: " + errnoText(errno));
  cwd.resize(cwd.find('\0'));
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

std::string parentFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int64_t getCreationTime(const FileInfo& info) {
  if (!info.birthTimeNs) return 0;
  constexpr int64_t kNsPerSec = 1'000'000'000;
  const int64_t ns = *info.birthTimeNs;
  // Division truncates toward zero; times before 1970 must round down too.
  return ns / kNsPerSec - (ns % kNsPerSec < 0 ? 1 : 0);
}

Launcher systemLauncher(std::chrono::milliseconds wait) {
  return Launcher{
      .available = [](std::string_view program) { return inPath(program); },
      .run = [wait](const std::vector<std::string>& argv) { return runHelper(argv, wait); },
  };
}

Status openPath(const std::string& path, const Launcher& launcher) {
  if (auto ok = checkNoNul(path); !ok) return ok;
  if (path.empty()) return Err("the path is empty");
  // Starting with "/" or "./", the argument can be neither an option nor a URL.
  const std::string arg = path.front() == '/' ? path : "./" + path;
  if (launcher.available("xdg-open")) return runChecked(launcher, {"xdg-open", arg});
  if (launcher.available("gio")) return runChecked(launcher, {"gio", "open", arg});
  return Err("no program to open files was found (xdg-open or gio)");
}

Status revealPath(const std::string& path, const Launcher& launcher) {
  if (auto ok = checkNoNul(path); !ok) return ok;
  if (path.empty()) return Err("the path is empty");
  auto abs = absolute(path);
  if (!abs) return Err(abs.error());
  std::string showError = "gdbus was not found";
  if (launcher.available("gdbus")) {
    // GVariant text: the URI holds no quote or backslash, so it needs no escaping.
    const Status shown = runChecked(
        launcher,
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
         "/org/freedesktop/FileManager1", "--timeout", kDBusTimeoutSeconds, "--method",
         "org.freedesktop.FileManager1.ShowItems", "['" + fileUri(*abs) + "']", "''"});
    if (shown) return {};
    showError = shown.error();
  }
  const Status opened = openPath(parentFolder(*abs), launcher);
  if (opened) return {};
  return Err("showing the file in the file manager failed (" + showError +
             "), and so did opening its folder: " + opened.error());
}

std::string fileUri(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + absolutePath.size() * 3);
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

Status openUrl(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return Err("not a web address: " + url);
  return spawnDetached({"xdg-open", url});
}

bool pathExists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace dorvane::platform
