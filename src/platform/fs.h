// The file-system seam: directory listing, file information, open, remove and
// rename. The real implementation (realFileSystem) reads directories relative
// to an open directory descriptor and answers file information with one statx
// per file, never following links. Tests substitute a double to inject
// unreadable folders, vanishing files, failing removals and slow listings,
// which permissions cannot produce when tests run as root.
//
// Thread safety: implementations must allow concurrent calls from any thread;
// one Directory object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace dorvane {

// What a listing says about an entry, without asking for its information.
enum class EntryType { File, Directory, Symlink, Other, Unknown };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Unknown;
};

struct FileInfo {
  int64_t size = 0;
  int64_t mtimeSec = 0;  // seconds since 1970-01-01 UTC
  // Creation (birth) time in nanoseconds since 1970-01-01 UTC, when the file
  // system records one.
  std::optional<int64_t> birthTimeNs;
  bool isDirectory = false;
};

// One open directory: its entries, and information about each of them asked
// relative to the open directory, so a long path is resolved only once.
class Directory {
 public:
  virtual ~Directory() = default;
  // The entries in listing order, without "." and "..".
  const std::vector<DirEntry>& entries() const { return entries_; }
  // The listing error when reading stopped part-way; the entries read before
  // it are kept.
  const std::string& error() const { return error_; }
  // Information about one entry, not following a link.
  virtual Result<FileInfo> info(const DirEntry& entry) = 0;

 protected:
  std::vector<DirEntry> entries_;
  std::string error_;
};

// A file open for reading from its start.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes; 0 at the end of the file.
  virtual Result<size_t> read(void* buffer, size_t size) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens and reads a directory. An error when it cannot be opened at all.
  virtual Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) = 0;
  // Information about a path, not following a final link.
  virtual Result<FileInfo> info(const std::string& path) = 0;
  virtual Result<std::unique_ptr<InputFile>> openRead(const std::string& path) = 0;
  virtual Status remove(const std::string& path) = 0;
  // Renames, replacing an existing target.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
};

// The process-wide real file system.
FileSystem& realFileSystem();

}  // namespace dorvane
