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
// the program to end (SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break or the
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

}  // namespace dorvane::platform
