// The operating-system services the program needs beyond the file-system seam:
// where the executable lies, the user's home, whole-file reads and atomic writes,
// removal, random bytes and starting helper programs. Every call into the OS goes
// through here (or through the file-system seam) so that a Windows build only
// needs another implementation file. All functions are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvane::platform {

// Absolute path of the running executable.
Result<std::string> executablePath();

// The user's home folder, or empty when there is none.
std::string homeDirectory();

// The whole content of a file.
Result<std::string> readFile(const std::string& path);

// Replaces path with content so that a reader sees either the old or the new
// file, never a half-written one: a temporary file in the same folder is
// written, flushed to stable storage and renamed over path, which then has the
// permission bits mode (rw-r--r-- by default).
Status writeFileAtomic(const std::string& path, std::string_view content, unsigned mode = 0644);

enum class RemoveOutcome { Removed, NotFound };
// Removes one file. A missing file is not an error; it answers NotFound.
Result<RemoveOutcome> removeFile(const std::string& path);

// Fills a buffer from the system's random source.
Status randomBytes(void* buffer, size_t size);

// Starts a program with an argument vector (never through a shell) and does not
// wait for it. argv[0] is looked up in PATH.
Status spawnDetached(const std::vector<std::string>& argv);

struct ProcessOutput {
  int exitCode = -1;
  std::string out;
};
// Runs a program with an argument vector, waits for it and collects its
// standard output. Standard input is /dev/null.
Result<ProcessOutput> runCapture(const std::vector<std::string>& argv);

#ifndef _WIN32
// Runs the program at path in place of this process (argv[0] first); returns
// only when that fails.
Status replaceProcess(const std::string& path, const std::vector<std::string>& argv);
#endif

// True when an executable of that name is found in PATH.
bool inPath(std::string_view program);

// Refuses a path that holds a NUL byte: the system would read it only up to
// the NUL and act on another file.
Status checkNoNul(std::string_view path);

// The text of an errno value.
std::string errnoText(int err);

// The program's arguments in UTF-8, argv[0] first. On Windows they are read
// from the system's UTF-16 command line: the argv that main receives is in the
// ANSI code page and loses every character outside it.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Calls onEnd once, on a thread of its own, when the user or the system asks
// the program to end (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl+C, Ctrl+Break or the
// console closing). Create one before any other thread starts: on Linux the
// ending signals are blocked for every thread created after it. Destroying
// the watcher stops watching without calling onEnd.
class EndRequestWatcher {
 public:
  explicit EndRequestWatcher(std::function<void()> onEnd);
  ~EndRequestWatcher();
  EndRequestWatcher(const EndRequestWatcher&) = delete;
  EndRequestWatcher& operator=(const EndRequestWatcher&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Threads that libraries start while they load (before an EndRequestWatcher
// exists) may take an ending signal and end the program on the spot; this
// routes such a signal to the watcher instead. Nothing to do on Windows.
void routeEndingSignals();

// The folder where the volume that holds path begins (a mount point, or a
// drive's root on Windows), or empty when it cannot be told: what a message
// about a full disk names.
std::string volumeOf(const std::string& path);

// Gives memory that is free but still held by the allocator back to the
// system, once there is more of it than the next operation is likely to
// reuse. Worker threads leave freed memory in their own pools; after a long
// operation that can be hundreds of MB which the program no longer uses.
void releaseFreeMemory();

// Caps the allocator's per-thread pools at one per core, before any thread
// starts. Each pool keeps the free memory at its end, which
// releaseFreeMemory cannot give back: with the default cap (eight per core)
// the walk's many threads left about 90 MB held after a scan of a million
// files. Nothing to do on Windows.
void limitAllocatorPools();

// An advisory lock that other processes see: a Dorvane program holds one on
// an index while an operation works on it, so that a command line run and a
// window never work on one index at once. Released when destroyed. On Linux
// it is flock() on the index's folder: a descriptor of the index file itself
// would, when closed, drop the record locks SQLite holds on it in this process.
// On Windows it is a byte range of the index file far beyond those SQLite locks.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return handle_ != kNone; }

 private:
  friend Result<FileLock> lockIndex(const std::string&, const std::function<bool()>&);
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// Takes the lock of the index at dbPath; NotFound when there is nothing to
// lock yet. When another process holds it: without keepWaiting a Locked error
// at once; with it, tries again every 200 ms for as long as keepWaiting
// answers true, then a Stopped error.
Result<FileLock> lockIndex(const std::string& dbPath,
                           const std::function<bool()>& keepWaiting = {});

}  // namespace dorvane::platform
