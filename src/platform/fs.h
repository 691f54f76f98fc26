// The file-system seam: directory listing, file information, open, create,
// remove and rename. The real implementation (realFileSystem) reads directories relative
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
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvane {

// What a listing says about an entry, without asking for its information.
enum class EntryType { File, Directory, Symlink, Other, Unknown };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Unknown;
};

// What makes two names one file: device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  int64_t size = 0;
  int64_t mtimeSec = 0;  // seconds since 1970-01-01 UTC
  // Creation (birth) time in nanoseconds since 1970-01-01 UTC, when the file
  // system records one.
  std::optional<int64_t> birthTimeNs;
  bool isDirectory = false;
  // A symbolic link (information is never asked through one): never a file
  // of the index and never the copy that proves another redundant.
  bool isSymlink = false;
  unsigned permissions = 0;  // the mode's permission bits (07777)
  std::optional<FileId> id;
  // How many names the file has, where the system says.
  std::optional<int64_t> links;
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
  // Tells the system that the file is read once from start to end.
  virtual void adviseSequential() {}
  // Moves the next read to offset bytes from the start; false where the
  // file cannot (then the reader starts from the beginning instead).
  virtual bool seekTo(int64_t /*offset*/) { return false; }
  // The identity of the open file, where the system has one. Two names with
  // one identity (a link, a folder reached twice) are one file, not two copies.
  virtual std::optional<FileId> identity() const { return std::nullopt; }
  // The permission bits of the open file (links followed), where known.
  virtual std::optional<unsigned> permissions() const { return std::nullopt; }
  // The descriptor for copying inside the kernel, or -1.
  virtual int nativeHandle() const { return -1; }
  // The size when the file was opened, where known: a reader that has read
  // this much can stop without asking for the end of the file.
  virtual std::optional<int64_t> sizeAtOpen() const { return std::nullopt; }
  // Size and modification time of the open file now, where known: asked of
  // the open file, so a reader learns whether the file changed while it read
  // without looking its name up again.
  struct Stamp {
    int64_t size = 0;
    int64_t mtimeSec = 0;
    // When the file's content or entry last changed, in nanoseconds; 0 where
    // unknown. Unlike the modification time, it cannot be set back.
    int64_t changeNs = 0;
  };
  virtual std::optional<Stamp> stampNow() const { return std::nullopt; }
  // The times a copy carries over: modification and, where the system records
  // one, creation, in nanoseconds since 1970-01-01 UTC.
  struct Times {
    int64_t mtimeNs = 0;
    std::optional<int64_t> birthNs;
  };
  virtual std::optional<Times> times() const { return std::nullopt; }
};

// A new file open for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all size bytes, or fails.
  virtual Status write(const void* data, size_t size) = 0;
  // Copies from the current position of from to its end and answers the bytes
  // copied. The real file system copies inside the kernel where both ends allow
  // it; this default reads and writes through one buffer, so a double that
  // injects write faults sees every byte.
  virtual Result<int64_t> copyFrom(InputFile& from);
  // Flushes the content to stable storage.
  virtual Status sync() = 0;
  virtual Status setPermissions(unsigned permissions) = 0;
  // Gives the file these times, after its last write: the modification time,
  // and the creation time where the system lets it be set (Windows).
  virtual Status setTimes(const InputFile::Times& times) {
    (void)times;
    return Err("setting file times is not supported here");
  }
  // Closes the file; a later call does nothing. The destructor closes too but
  // cannot report a failure.
  virtual Status close() = 0;
};

struct CreatedFile {
  std::unique_ptr<OutputFile> file;
  std::string path;
};

// Every path handed to a file system is refused when it holds a NUL byte: the
// system would read it only up to the NUL and act on another file.
//
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens and reads a directory. An error when it cannot be opened at all.
  virtual Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) = 0;
  // Opens the subfolder name of parent, whose full path is path. The real file
  // system opens it relative to parent's descriptor and refuses a link, so a
  // folder swapped for a link during a walk is never followed and paths longer
  // than the system's limit can be listed; doubles open path.
  virtual Result<std::unique_ptr<Directory>> openSubdirectory(Directory& parent,
                                                              const std::string& name,
                                                              const std::string& path) {
    (void)parent;
    (void)name;
    return openDirectory(path);
  }
  // Information about a path, not following a final link.
  virtual Result<FileInfo> info(const std::string& path) = 0;
  // Whether an entry of that name exists (a dangling link counts): false only
  // when the system says that it does not, an error when it cannot tell.
  virtual Result<bool> exists(const std::string& path) = 0;
  // Opens a regular file for reading; anything else (a link too) is an error.
  virtual Result<std::unique_ptr<InputFile>> openRead(const std::string& path) = 0;
  virtual Status remove(const std::string& path) = 0;
  // Renames, replacing an existing target.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Creates a new file named prefix followed by a random part in folder, open
  // for writing and readable by its owner only.
  virtual Result<CreatedFile> createTemp(const std::string& folder, std::string_view prefix) = 0;
  // Flushes a folder's entries (a rename into it) to stable storage.
  virtual Status syncDirectory(const std::string& folder) = 0;
  // Renames without ever replacing: ErrorCode::Exists when to is there,
  // ErrorCode::CrossDevice when the two lie on different volumes (nothing is
  // copied then). The default refuses, for doubles that have no use for it.
  virtual Status renameNoReplace(const std::string& from, const std::string& to) {
    (void)from;
    (void)to;
    return Err("renaming without replacing is not supported here");
  }
  // Creates path and the folders above it that are missing; an existing
  // folder is no error.
  virtual Status createDirectories(const std::string& path) {
    (void)path;
    return Err("creating folders is not supported here");
  }
  // Removes an empty folder; an error when it is not empty.
  virtual Status removeEmptyDirectory(const std::string& path) {
    (void)path;
    return Err("removing folders is not supported here");
  }

  // The same acts confined to a trusted folder (a scan root): every path must
  // lie beneath base and is resolved from base one name at a time, never
  // through a link or "..", so a folder of the path replaced by a link cannot
  // send the act outside base. base itself is taken as given (the user chose
  // it). A name missing on the way is ErrorCode::NotFound. These defaults check
  // the text of the paths and act by path, for doubles; the real file systems
  // resolve as said.
  virtual Result<FileInfo> infoBeneath(const std::string& base, const std::string& path);
  virtual Status removeBeneath(const std::string& base, const std::string& path);
  virtual Status renameNoReplaceBeneath(const std::string& base, const std::string& from,
                                        const std::string& to);
  virtual Status createDirectoriesBeneath(const std::string& base, const std::string& path);
  virtual Status removeEmptyDirectoryBeneath(const std::string& base, const std::string& path);

  // Makes path a second name of keeper (both beneath base): a hard link under
  // a temporary name in path's folder, then renamed over path, so that path
  // names a whole file at every moment, and a crash leaves at worst the
  // temporary name behind. ErrorCode::CrossDevice when the two lie on
  // different volumes, ErrorCode::Unsupported where the file system has no
  // hard links. Neither name may be a link. The default refuses.
  virtual Status replaceWithLinkBeneath(const std::string& base, const std::string& keeper,
                                        const std::string& path);
  // Lets path share keeper's storage where their bytes are identical, as the
  // system itself compares them under its own lock (a range that differs is
  // left alone and counted as refused). Both stay files of their own with
  // their own metadata; a later write to one leaves the other unchanged.
  // ErrorCode::Unsupported where the file system cannot share extents,
  // ErrorCode::CrossDevice across volumes. The default refuses.
  struct CloneOutcome {
    int64_t shared = 0;   // bytes now shared with keeper
    int64_t refused = 0;  // bytes the system found different and left alone
  };
  virtual Result<CloneOutcome> cloneBeneath(const std::string& base, const std::string& keeper,
                                            const std::string& path);
  // Removes from folder (beneath base) the temporary names a link replacement
  // that died between its two steps left behind (isLinkLeftoverName): only a
  // regular file that has another name too, so no data loses its last name.
  // Answers how many names went. The default makes no links and finds none.
  virtual Result<int64_t> removeLinkLeftoversBeneath(const std::string& base,
                                                     const std::string& folder);
  // How many bytes of a's storage b uses too (shared extents, as a clone
  // leaves them), found from where both files' data lies; 0 where the system
  // cannot tell. Neither name is followed if it is a link.
  virtual Result<int64_t> sharedStorageBytes(const std::string& a, const std::string& b);
};

// The temporary name replaceWithLinkBeneath links under before its rename:
// this prefix and 16 lower-case hexadecimal digits.
inline constexpr std::string_view kLinkTempPrefix = ".dorvane-link-";
bool isLinkLeftoverName(std::string_view name);

// The names that lead from base to path (empty for base itself), or an error
// when path does not lie beneath base or holds a ".." name.
Result<std::vector<std::string>> namesBeneath(const std::string& base, const std::string& path);

// The process-wide real file system.
FileSystem& realFileSystem();

}  // namespace dorvane
