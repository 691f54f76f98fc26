// The operating-system services on Windows. Names are converted to UTF-16 and
// to their long form (\\?\) at each call; programs are started with a command
// line quoted so that the C runtime of the started program splits it back into
// exactly the arguments given, never through cmd.exe.
#include "platform/wide_win.h"
// After windows.h:
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/platform.h"

namespace dorvane::platform {
namespace {

using win::Handle;

// One argument quoted for CommandLineToArgvW and the C runtime: backslashes
// are literal except before a quote, where they are doubled.
std::wstring quoteArgument(const std::wstring& arg) {
  // An argument without blanks or quotes passes as it is; an empty one must still be quoted, or it
  // would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: the first 2n stand for the n backslashes, the
    // last escapes the quote (a\"b becomes "a\\\"b").
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes at the end precede the closing quote, so they are doubled: "C:\my dir\" is written
  // as "C:\my dir\\".
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The arguments are joined by single spaces, argv[0] quoted by the same rules as the rest.
std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& a : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quoteArgument(win::widen(a));
  }
  return line;
}

// Each argument is checked for NUL, since the wide command line would end at the first one.
Status checkArgv(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("no program given");
  for (const auto& a : argv) {
    if (auto st = checkNoNul(a); !st) return st;
  }
  return {};
}

// An inheritable handle to the NUL device, so a started program can take it as standard input.
Handle openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, win::kShareAll, &inherit, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

std::string errnoText(int err) {
  char buf[256];
  // When strerror_s fails, the number itself is the text, such as "error 5".
  if (strerror_s(buf, sizeof buf, err) != 0) return "error " + std::to_string(err);
  return buf;
}

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // The buffer starts at MAX_PATH characters; a result that fills it is taken as cut off, and
    // the buffer is doubled and the call repeated.
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Err("GetModuleFileName: " + win::lastErrorText());
    if (n < buf.size()) {
      buf.resize(n);
      std::string path = win::narrow(buf);
      // The long-path prefixes are removed: \\?\UNC\srv\share\x gives \\srv\share\x (the first
      // eight characters are replaced by two backslashes) and \\?\C:\x gives C:\x.
      if (path.starts_with(R"(\\?\UNC\)")) path = R"(\\)" + path.substr(8);
      else if (path.starts_with(R"(\\?\)")) path = path.substr(4);
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string homeDirectory() {
  wchar_t* folder = nullptr;
  std::string home;
  // On failure home stays empty; the buffer is freed either way.
  if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder) == S_OK) home = win::narrow(folder);
  ::CoTaskMemFree(folder);
  return home;
}

Status checkNoNul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Err("the path contains a NUL character");
  return {};
}

Result<std::string> readFile(const std::string& path) {
  if (auto st = checkNoNul(path); !st) return Err(st.error());
  // Every kind of sharing is allowed, so other programs that have the file open do not make the
  // read fail.
  Handle h(::CreateFileW(win::longPath(path).c_str(), GENERIC_READ, win::kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return Err("open " + path + ": " + win::lastErrorText());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
      return Err("read " + path + ": " + win::lastErrorText());
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Status writeFileAtomic(const std::string& path, std::string_view content, unsigned mode) {
  if (auto st = checkNoNul(path); !st) return st;
  unsigned char salt[6];
  if (auto st = randomBytes(salt, sizeof salt); !st) return st;
  std::string tmp = path + ".tmp-";
  // Six random characters, each from a 32-letter alphabet picked by the low five bits of a byte (a
  // byte of 0x4A gives index 10, 'a').
  for (const unsigned char b : salt) tmp += "0123456789abcdefghijklmnopqrstuv"[b & 31];
  const std::wstring tmpLong = win::longPath(tmp);
  // CREATE_NEW fails when a file of that name exists, and a share mode of 0 keeps others out while
  // it is written.
  Handle h(::CreateFileW(tmpLong.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return Err("create " + tmp + ": " + win::lastErrorText());
  auto fail = [&](std::string what) {
    // The handle is closed first: a file opened without sharing cannot be deleted while it is
    // open.
    h.reset();
    ::DeleteFileW(tmpLong.c_str());
    return Err(std::move(what));
  };
  while (!content.empty()) {
    // WriteFile takes a DWORD count, so content goes in pieces of at most 1 GiB, and each step
    // advances by what was actually written.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h.get(), content.data(), chunk, &written, nullptr)) {
      return fail("write " + tmp + ": " + win::lastErrorText());
    }
    content.remove_prefix(written);
  }
  if (!::FlushFileBuffers(h.get())) return fail("sync " + tmp + ": " + win::lastErrorText());
  h.reset();
  // Windows has no permission bits; a mode without the owner's write bit
  // becomes the read-only attribute.
  if (!(mode & 0200)) ::SetFileAttributesW(tmpLong.c_str(), FILE_ATTRIBUTE_READONLY);
  // Write-through: the rename is on disk when the call returns.
  if (!::MoveFileExW(tmpLong.c_str(), win::longPath(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The error text is read before the calls below, which would replace the last error.
    const std::string error = win::lastErrorText();
    ::SetFileAttributesW(tmpLong.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(tmpLong.c_str());
    return Err("rename " + tmp + " to " + path + ": " + error);
  }
  return {};
}

Result<RemoveOutcome> removeFile(const std::string& path) {
  if (auto st = checkNoNul(path); !st) return Err(st.error());
  if (::DeleteFileW(win::longPath(path).c_str())) return RemoveOutcome::Removed;
  const DWORD err = ::GetLastError();
  // A missing folder on the way counts as a missing file too.
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return RemoveOutcome::NotFound;
  return Err(win::errorText(err));
}

Status randomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // BCryptGenRandom takes a ULONG count, so large buffers are filled in pieces of at most 1 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return Err("BCryptGenRandom failed");
    }
    p += chunk;
    size -= chunk;
  }
  return {};
}

Status spawnDetached(const std::vector<std::string>& argv) {
  if (auto st = checkArgv(argv); !st) return st;
  std::wstring line = commandLine(argv);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handles are inherited; DETACHED_PROCESS gives the program no console, and its own process
  // group keeps our console's Ctrl+C from reaching it.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &si, &pi)) {
    return Err("starting " + argv[0] + ": " + win::lastErrorText());
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

Result<ProcessOutput> runCapture(const std::vector<std::string>& argv) {
  if (auto st = checkArgv(argv); !st) return Err(st.error());
  // Both ends are created inheritable; the read end is made private below, so the child inherits
  // only the write end.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!::CreatePipe(&readRaw, &writeRaw, &inherit, 0)) return Err("pipe: " + win::lastErrorText());
  Handle readEnd(readRaw), writeEnd(writeRaw);
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul = openNul(GENERIC_READ);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get();
  si.hStdOutput = writeEnd.get();
  // Standard error is the one this process has.
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = commandLine(argv);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
    return Err("starting " + argv[0] + ": " + win::lastErrorText());
  }
  Handle process(pi.hProcess);
  ::CloseHandle(pi.hThread);
  // The parent's copy of the write end is closed, so ReadFile stops once the child has closed its
  // own.
  writeEnd.reset();
  ProcessOutput result;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    // A failed read, such as the broken pipe once the child exits, ends the reading like end of
    // file.
    if (!::ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) || n == 0) break;
    result.out.append(buf, n);
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  // -1 when the exit code cannot be read.
  result.exitCode = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
  return result;
}

bool inPath(std::string_view program) {
  const std::wstring name = win::widen(program);
  wchar_t found[MAX_PATH];
  // With no search path given, SearchPathW uses the system's search order and appends ".exe" to a
  // name without an extension.
  return ::SearchPathW(nullptr, name.c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

void releaseFreeMemory() {
  // The C runtime's heap gives free blocks back on its own; only this
  // process's working set can be trimmed.
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

void limitAllocatorPools() {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // When the wide command line cannot be split, the ANSI argv is used as it is.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

// Console control events arrive on a thread the system starts; the handler
// hands them to the watcher's callback once and answers that they are handled,
// so the process is not ended before the program has stopped its work.
namespace {
// The once flag makes onEnd run once however many events arrive.
struct ConsoleWatch {
  std::function<void()> onEnd;
  std::once_flag once;
};
// Guards gWatch against the handler thread and the watcher's constructor and destructor.
std::mutex gWatchMu;
// Points into the Impl of the watcher created last; null when there is none.
ConsoleWatch* gWatch = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT &&
      type != CTRL_SHUTDOWN_EVENT && type != CTRL_LOGOFF_EVENT) {
    // Other event types are left to the next handler.
    return FALSE;
  }
  std::lock_guard lock(gWatchMu);
  if (!gWatch) return FALSE;
  ConsoleWatch* w = gWatch;
  // onEnd is copied into a new detached thread, so the handler returns at once and the call does
  // not depend on the watch staying alive.
  std::call_once(w->once, [w] { std::thread(w->onEnd).detach(); });
  return TRUE;
}
}  // namespace

// The watch lives in Impl behind a unique_ptr, so its address, which gWatch holds, does not
// change.
struct EndRequestWatcher::Impl {
  ConsoleWatch watch;
};

EndRequestWatcher::EndRequestWatcher(std::function<void()> onEnd) : impl_(std::make_unique<Impl>()) {
  impl_->watch.onEnd = std::move(onEnd);
  std::lock_guard lock(gWatchMu);
  // onEnd is set before the pointer is published under the lock, so the handler never sees a watch
  // without a callback.
  gWatch = &impl_->watch;
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

EndRequestWatcher::~EndRequestWatcher() {
  ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard lock(gWatchMu);
  // A handler already running holds the mutex, so the destructor waits for it before the watch is
  // freed.
  gWatch = nullptr;
}

void routeEndingSignals() {}

std::string volumeOf(const std::string& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  // The name as given is used, without the long form; the result ends with a separator, such as
  // C:\.
  if (!::GetVolumePathNameW(win::widen(path).c_str(), volume, MAX_PATH)) return {};
  return win::narrow(volume);
}

namespace {
// Far beyond the byte ranges SQLite locks (they start at 1 GiB).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
}  // namespace

// The handle moves over; the source is left holding none.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the handle releases its locks.
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Unlike on Linux, the index file itself is opened, with every kind of sharing, so SQLite's own
// opens of it still succeed.
Result<FileLock> lockIndex(const std::string& path, const std::function<bool()>& keepWaiting) {
  if (auto ok = checkNoNul(path); !ok) return std::unexpected(ok.error());
  HANDLE h = ::CreateFileW(win::longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, win::kShareAll,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    const bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return Err(missing ? ErrorCode::NotFound : ErrorCode::Other,
               "cannot open " + path + " to lock it: " + win::errorText(err));
  }
  FileLock lock;
  // The lock owns the handle from here on, so every return below closes it.
  lock.handle_ = reinterpret_cast<intptr_t>(h);
  for (;;) {
    OVERLAPPED at{};
    // OffsetHigh 0x7FFFFFFF with Offset 0 puts the one locked byte at 0x7FFFFFFF00000000.
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    const DWORD err = ::GetLastError();
    // Both a lock violation and a pending answer mean another holder has the byte; any other error
    // ends the attempt.
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
      return Err("cannot lock " + path + ": " + win::errorText(err));
    }
    if (!keepWaiting) return Err(ErrorCode::Locked, "another Dorvane program is working on " + path);
    if (!keepWaiting()) return Err(ErrorCode::Stopped, "stopped while waiting for " + path);
    ::Sleep(200);
  }
  return lock;
}

}  // namespace dorvane::platform
