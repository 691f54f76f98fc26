// The real file system on Windows. A folder is opened once and read with
// GetFileInformationByHandleEx(FileIdBothDirectoryInfo), which answers each
// entry's size, times, attributes and file index with the listing itself, so
// a scan asks nothing per file. Every name goes to the system in its long
// form (\\?\), files are opened sharing read, write and delete, and reparse
// points (symbolic links, junctions) are never followed: they are links.
#include "platform/wide_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "platform/platform.h"

namespace dorvane {
namespace {

namespace win = platform::win;
using win::Handle;

// Reparse points that redirect to another place; others (cloud placeholders,
// deduplicated files) are ordinary files and folders for a reader.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// Windows has no permission bits: read-only files read as r--r--r--.
unsigned permissionsOf(DWORD attributes) {
  // Folders always read as 0755, whatever their read-only attribute says; for files only
  // FILE_ATTRIBUTE_READONLY matters, so a read-only file gives 0444 and any other file 0644.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0755;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

// Builds a FileInfo from raw attribute, tag, size, time and index values, so the folder listing
// and an open handle describe entries the same way. Link count is not set here; only infoOfHandle
// fills it in.
FileInfo infoFrom(DWORD attributes, DWORD reparseTag, int64_t size, int64_t writeTicks,
                  int64_t creationTicks, uint32_t volume, uint64_t fileIndex) {
  FileInfo info;
  // A junction carries the directory attribute as well as its tag, but it is reported as a link
  // only, never as a folder, so scans do not descend into it.
  info.isSymlink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(reparseTag);
  info.isDirectory = !info.isSymlink && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A folder's size is reported as 0, whatever the system says.
  info.size = info.isDirectory ? 0 : size;
  const int64_t mtimeNs = win::fileTimeToUnixNs(writeTicks);
  // Divides rounding toward minus infinity rather than toward zero: mtimeNs = -1 gives 0 - 1 = -1
  // second, not 0, and 1'500'000'000 gives 1.
  info.mtimeSec = mtimeNs / 1'000'000'000 - (mtimeNs % 1'000'000'000 < 0 ? 1 : 0);
  // Zero creation ticks leave birthTimeNs unset rather than mapping to the 1601 epoch.
  if (creationTicks != 0) info.birthTimeNs = win::fileTimeToUnixNs(creationTicks);
  info.permissions = permissionsOf(attributes);
  // A file index of 0 leaves id empty; replaceWithLinkBeneath then refuses with Unsupported
  // because files cannot be told apart.
  if (fileIndex != 0) info.id = FileId{volume, fileIndex};
  return info;
}

// Joins FILETIME's two 32-bit halves into one count of 100-nanosecond ticks. For example, high 1
// and low 0 give 2^32.
int64_t ticks(const FILETIME& t) {
  return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

// The reparse tag of an open handle's file, 0 for none.
DWORD reparseTagOf(HANDLE h) {
  // If the query fails, the result is 0, so the file is treated as having no reparse tag and is
  // never taken for a link.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? tag.ReparseTag : 0;
}

// BY_HANDLE_FILE_INFORMATION holds attributes, size, times, volume serial, file index and link
// count but no reparse tag, so the tag is asked for separately. The file's identity is the volume
// serial paired with the 64-bit index.
Result<FileInfo> infoOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION bh{};
  if (!::GetFileInformationByHandle(h, &bh)) return Err(win::lastErrorText());
  const int64_t size = static_cast<int64_t>((uint64_t{bh.nFileSizeHigh} << 32) | bh.nFileSizeLow);
  const uint64_t index = (uint64_t{bh.nFileIndexHigh} << 32) | bh.nFileIndexLow;
  FileInfo info = infoFrom(bh.dwFileAttributes, reparseTagOf(h), size, ticks(bh.ftLastWriteTime),
                           ticks(bh.ftCreationTime), bh.dwVolumeSerialNumber, index);
  // Only handle-based information carries the number of names a file has; entries from a folder
  // listing leave links unset.
  info.links = bh.nNumberOfLinks;
  return info;
}

// Holds a folder listing read all at once: entries_ (from Directory) and infos_ are filled
// together, so infos_[i] always describes entries_[i].
class WinDirectory final : public Directory {
 public:
  // Reads the whole listing of an open folder handle.
  void read(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION bh{};
    // The listing records carry file ids but no volume, so the volume serial is taken once from
    // the folder itself; 0 if that query fails.
    const uint32_t volume = ::GetFileInformationByHandle(h, &bh) ? bh.dwVolumeSerialNumber : 0;
    // A 64 KiB stack buffer receives as many records as fit per call. alignas(8) keeps the
    // records' LARGE_INTEGER fields aligned.
    alignas(8) unsigned char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;
    for (;;) {
      // ERROR_NO_MORE_FILES is the normal end of the listing. Any other error is kept in error_,
      // and the entries gathered so far stay listed.
      if (!::GetFileInformationByHandleEx(h, cls, buffer, sizeof buffer)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_NO_MORE_FILES) error_ = win::errorText(err);
        return;
      }
      cls = FileIdBothDirectoryInfo;
      // Records in the buffer are chained by NextEntryOffset, measured from each record's start; 0
      // marks the last record in this batch.
      for (size_t offset = 0;;) {
        const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
        // FileNameLength counts bytes, and the name is not NUL-terminated, so the length in
        // wchar_t is bytes / 2.
        const std::wstring_view wname(e->FileName, e->FileNameLength / sizeof(wchar_t));
        if (wname != L"." && wname != L"..") {
          // For a reparse point, EaSize holds its tag.
          const DWORD tag = (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? e->EaSize : 0;
          FileInfo info = infoFrom(e->FileAttributes, tag, e->EndOfFile.QuadPart, e->LastWriteTime.QuadPart,
                                   e->CreationTime.QuadPart, volume,
                                   static_cast<uint64_t>(e->FileId.QuadPart));
          // Links are checked before folders, because infoFrom already cleared isDirectory for
          // links. Entries with the device attribute become Other; everything else is a File.
          const EntryType type = info.isSymlink     ? EntryType::Symlink
                                 : info.isDirectory ? EntryType::Directory
                                 : (e->FileAttributes & FILE_ATTRIBUTE_DEVICE) ? EntryType::Other
                                                                                : EntryType::File;
          entries_.push_back(DirEntry{win::narrow(wname), type});
          infos_.push_back(std::move(info));
        }
        if (e->NextEntryOffset == 0) break;
        offset += e->NextEntryOffset;
      }
    }
  }

  // Returns a copy of the stored FileInfo. A reference into entries() is resolved by its position,
  // in constant time. Any other DirEntry is matched by name against the first equal entry, or the
  // call fails with "not in this folder".
  Result<FileInfo> info(const DirEntry& entry) override {
    // Entries are asked for in listing order, by reference to entries().
    if (&entry >= entries_.data() && &entry < entries_.data() + entries_.size()) {
      // The pointer difference is the index: a reference to the third element of entries_ gives 2,
      // and infos_[2] belongs to it.
      return infos_[static_cast<size_t>(&entry - entries_.data())];
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].name == entry.name) return infos_[i];
    }
    return Err("not in this folder: " + entry.name);
  }

 private:
  // Parallel to entries_, one FileInfo per listed name, in listing order.
  std::vector<FileInfo> infos_;
};

// Reads a file through a handle opened without following links. Identity, permissions and size
// answer from the FileInfo taken at open; times() asks the handle again on each call.
class WinInputFile final : public InputFile {
 public:
  WinInputFile(Handle h, FileInfo info) : h_(std::move(h)), info_(std::move(info)) {}
  Result<size_t> read(void* buffer, size_t size) override {
    DWORD n = 0;
    // Each call asks for at most 1 GiB so the count fits a DWORD. A read may return fewer bytes
    // than asked, and returns 0 at end of file.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::ReadFile(h_.get(), buffer, want, &n, nullptr)) return Err(win::lastErrorText());
    return static_cast<size_t>(n);
  }
  bool seekTo(int64_t offset) override {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    // A negative offset is refused without calling the system; otherwise the move is from the
    // file's start.
    return offset >= 0 && ::SetFilePointerEx(h_.get(), to, nullptr, FILE_BEGIN);
  }
  std::optional<FileId> identity() const override { return info_.id; }
  std::optional<unsigned> permissions() const override { return info_.permissions; }
  std::optional<int64_t> sizeAtOpen() const override { return info_.size; }
  // Reads the times now, not at open, so a change after opening shows here, unlike sizeAtOpen.
  std::optional<Times> times() const override {
    FILETIME created{}, written{};
    if (!::GetFileTime(h_.get(), &created, nullptr, &written)) return std::nullopt;
    Times t;
    t.mtimeNs = win::fileTimeToUnixNs(ticks(written));
    // A zero creation time leaves birthNs empty.
    if (ticks(created) != 0) t.birthNs = win::fileTimeToUnixNs(ticks(created));
    return t;
  }

 private:
  Handle h_;
  FileInfo info_;
};

// Writes to a handle created by createTemp and owns it until close() or destruction.
class WinOutputFile final : public OutputFile {
 public:
  explicit WinOutputFile(Handle h) : h_(std::move(h)) {}

  // Loops until every byte is written. Each call asks for at most 1 GiB and advances by what the
  // system reports written, so a 3 GiB buffer takes at least three calls.
  Status write(const void* data, size_t size) override {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      if (!::WriteFile(h_.get(), p, want, &n, nullptr)) return Err(win::lastErrorText());
      p += n;
      size -= n;
    }
    return {};
  }

  Status sync() override {
    // Asks the system to push this file's buffered data and metadata to the disk before returning.
    if (!::FlushFileBuffers(h_.get())) return Err(win::lastErrorText());
    return {};
  }

  // Only the owner's write bit has a Windows counterpart: the read-only attribute.
  Status setPermissions(unsigned permissions) override {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(h_.get(), FileBasicInfo, &basic, sizeof basic)) {
      return Err(win::lastErrorText());
    }
    DWORD attributes = basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL;
    if (permissions & 0200) attributes &= ~FILE_ATTRIBUTE_READONLY;
    else attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    // When nothing changed, the set call is skipped.
    if (attributes == basic.FileAttributes) return {};
    basic.FileAttributes = attributes;
    if (!::SetFileInformationByHandle(h_.get(), FileBasicInfo, &basic, sizeof basic)) {
      return Err(win::lastErrorText());
    }
    return {};
  }

  // Sets the last-write time and, when birthNs is present, the creation time. A null pointer in
  // SetFileTime leaves that time as it was, so the access time is never touched.
  Status setTimes(const InputFile::Times& times) override {
    const auto fileTime = [](int64_t unixNs) {
      const auto t = static_cast<uint64_t>(win::unixNsToFileTime(unixNs));
      // Splits the 64-bit tick count back into FILETIME's low and high halves.
      return FILETIME{static_cast<DWORD>(t & 0xffffffffu), static_cast<DWORD>(t >> 32)};
    };
    const FILETIME written = fileTime(times.mtimeNs);
    FILETIME created{};
    if (times.birthNs) created = fileTime(*times.birthNs);
    if (!::SetFileTime(h_.get(), times.birthNs ? &created : nullptr, nullptr, &written)) {
      return Err(win::lastErrorText());
    }
    return {};
  }

  // Calling close again is harmless: once released, the handle is invalid and later calls return
  // success. release() hands the handle out so the Handle's destructor does not close it a second
  // time.
  Status close() override {
    if (!h_.valid()) return {};
    if (!::CloseHandle(h_.release())) return Err(win::lastErrorText());
    return {};
  }

 private:
  Handle h_;
};

// Opens a folder for listing without following a reparse point in its last name.
Result<std::unique_ptr<Directory>> listFolder(const std::string& path) {
  // A path containing a NUL is refused before any conversion to a wide string.
  if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself rather than its target. Only list and attribute rights are asked for.
  Handle h(::CreateFileW(win::longPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         win::kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return Err(win::lastErrorText());
  BY_HANDLE_FILE_INFORMATION bh{};
  if (!::GetFileInformationByHandle(h.get(), &bh)) return Err(win::lastErrorText());
  if (!(bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Err("not a folder");
  // A junction passes the folder check above, because it has the directory attribute, so its tag
  // is checked as well.
  if (isLinkTag(reparseTagOf(h.get()))) return Err("is a symbolic link or junction");
  auto dir = std::make_unique<WinDirectory>();
  // Errors met while listing are kept inside the Directory rather than returned here, so a listing
  // that fails partway is still handed back.
  dir->read(h.get());
  return std::unique_ptr<Directory>(std::move(dir));
}

// Opens an existing name with every sharing mode, as a folder if need be, and never through a
// link; callers check h.valid() and read GetLastError themselves.
Handle openNoFollow(const std::string& path, DWORD access, DWORD flags = 0) {
  return Handle(::CreateFileW(win::longPath(path).c_str(), access, win::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

// A path beneath a trusted folder, pinned: each folder between base and the
// last name is opened without following a reparse point, checked to be a
// real folder, and held open without sharing deletion, so none of them can
// be renamed, removed or replaced by a link until the act by path is done.
struct PinnedPath {
  // One handle per pinned folder, from the top downward; the pins last as long as the PinnedPath
  // does.
  std::vector<Handle> folders;
  std::string parent;  // base and the folder names, joined
  std::string full;    // parent and the last name
};

// Splits path into names beneath base and pins every folder along it. With lastToo false, the last
// name is only joined on: names [a, b, c] pin base\a and base\a\b, and full is base\a\b\c. With
// lastToo true, c is pinned too. No names gives full == base.
Result<PinnedPath> pinBeneath(const std::string& base, const std::string& path, bool lastToo) {
  auto names = namesBeneath(base, path);
  if (!names) return Err(names.error());
  PinnedPath out;
  out.parent = base;
  const size_t pinned = lastToo ? names->size() : (names->empty() ? 0 : names->size() - 1);
  for (size_t i = 0; i < names->size(); ++i) {
    std::string next = out.parent;
    // A separator is added only when the parent does not already end in one, so a base of "C:\" is
    // not doubled.
    if (next.empty() || (next.back() != '\\' && next.back() != '/')) next.push_back('\\');
    next += (*names)[i];
    if (i >= pinned) {
      out.full = next;
      break;
    }
    // FILE_SHARE_DELETE is left out, so no one else can delete or rename this folder while the
    // handle is open; only attributes are asked for.
    Handle h(::CreateFileW(win::longPath(next).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
        return Err(ErrorCode::NotFound, win::errorText(err));
      }
      return Err(next + ": " + win::errorText(err));
    }
    auto info = infoOfHandle(h.get());
    if (!info) return Err(next + ": " + info.error());
    if (info->isSymlink) return Err(ErrorCode::Refused, next + " is a link, which is not followed");
    // Something that exists but is not a folder is reported as NotFound, the same as a missing
    // step.
    if (!info->isDirectory) return Err(ErrorCode::NotFound, next + " is not a folder");
    out.folders.push_back(std::move(h));
    out.parent = std::move(next);
    // Keeps full pointing at the deepest pinned folder, which is the answer when lastToo pins
    // every name.
    out.full = out.parent;
  }
  if (names->empty()) out.full = base;
  return out;
}

// The information of a regular file, opened without following a reparse
// point; a link or a folder is refused.
Result<FileInfo> regularFileInfo(const std::string& path, const std::string& shown) {
  Handle h = openNoFollow(path, FILE_READ_ATTRIBUTES);
  if (!h.valid()) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return Err(ErrorCode::NotFound, shown + ": " + win::errorText(err));
    }
    return Err(shown + ": " + win::errorText(err));
  }
  auto info = infoOfHandle(h.get());
  if (!info) return Err(shown + ": " + info.error());
  if (info->isSymlink || info->isDirectory) {
    return Err(ErrorCode::Refused, "only regular files are replaced by links");
  }
  return info;
}

// Keeps no state of its own; each call works from its arguments and the system.
class WinFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    return listFolder(path);
  }

  // Describes the named entry itself, even a link; open errors are passed on as text, without a
  // NotFound code.
  Result<FileInfo> info(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    Handle h = openNoFollow(path, FILE_READ_ATTRIBUTES);
    if (!h.valid()) return Err(win::lastErrorText());
    return infoOfHandle(h.get());
  }

  Result<bool> exists(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    if (::GetFileAttributesW(win::longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD err = ::GetLastError();
    // A missing file, a missing parent or an unusable name all count as absent. Any other failure,
    // such as a denied access, is an error rather than false.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) {
      return false;
    }
    return Err(win::errorText(err));
  }

  Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return Err(st.error());
    // The open does not follow links, so a link opens as itself and is then refused below.
    // FILE_FLAG_SEQUENTIAL_SCAN tells the cache that reads go front to back.
    Handle h = openNoFollow(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!h.valid()) return Err(win::lastErrorText());
    auto info = infoOfHandle(h.get());
    if (!info) return Err(info.error());
    if (info->isSymlink) return Err("is a symbolic link");
    if (info->isDirectory) return Err("not a regular file");
    // Catches handles that are neither links nor folders but not disk files either, such as
    // devices.
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) return Err("not a regular file");
    return std::unique_ptr<InputFile>(std::make_unique<WinInputFile>(std::move(h), std::move(*info)));
  }

  Status remove(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return st;
    if (!::DeleteFileW(win::longPath(path).c_str())) return Err(win::lastErrorText());
    return {};
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (auto st = platform::checkNoNul(from); !st) return st;
    if (auto st = platform::checkNoNul(to); !st) return st;
    // Replaces an existing target. Write-through returns only once the move is on disk.
    if (!::MoveFileExW(win::longPath(from).c_str(), win::longPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Err(win::lastErrorText());
    }
    return {};
  }

  Status renameNoReplace(const std::string& from, const std::string& to) override {
    if (auto st = platform::checkNoNul(from); !st) return st;
    if (auto st = platform::checkNoNul(to); !st) return st;
    // Without MOVEFILE_COPY_ALLOWED the system refuses a move between volumes
    // instead of copying, and without MOVEFILE_REPLACE_EXISTING it never replaces.
    if (::MoveFileExW(win::longPath(from).c_str(), win::longPath(to).c_str(),
                      MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD err = ::GetLastError();
    // Failures are mapped to codes callers can tell apart: the target exists, the move is across
    // volumes, or the source is missing; anything else is plain text.
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
      return Err(ErrorCode::Exists, win::errorText(err));
    }
    if (err == ERROR_NOT_SAME_DEVICE) return Err(ErrorCode::CrossDevice, win::errorText(err));
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return Err(ErrorCode::NotFound, win::errorText(err));
    }
    return Err(win::errorText(err));
  }

  // For "C:\a\b", the prefix "C:" is skipped, then "C:\a" and "C:\a\b" are made if missing. For
  // "\\server\share\x", the empty prefix and "\" are skipped, and "\\server" fails with one of the
  // tolerated errors and is passed over because more of the path follows.
  Status createDirectories(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return st;
    // Each prefix ending before a separator, from the top; a drive ("C:") or a
    // share ("\\server\\share") is not created, only what lies below it.
    for (size_t at = 0; at <= path.size(); ++at) {
      if (at < path.size() && path[at] != '\\' && path[at] != '/') continue;
      const std::string partial = path.substr(0, at);
      if (partial.empty() || partial.back() == ':' || partial.back() == '\\' ||
          partial.back() == '/') {
        continue;
      }
      const std::wstring wide = win::longPath(partial);
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        // An existing folder is kept. An existing file in the way stops the walk.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        return Err("create folder " + partial + ": not a folder");
      }
      if (::CreateDirectoryW(wide.c_str(), nullptr)) continue;
      const DWORD err = ::GetLastError();
      // A share's own name cannot be created; what lies below it can.
      if (err == ERROR_ALREADY_EXISTS || err == ERROR_ACCESS_DENIED || err == ERROR_BAD_NETPATH ||
          err == ERROR_INVALID_NAME) {
        // Tolerated errors are forgiven only for prefixes before the last. For the full path,
        // every failure is returned, ERROR_ALREADY_EXISTS included.
        if (at < path.size()) continue;
      }
      return Err("create folder " + partial + ": " + win::errorText(err));
    }
    return {};
  }

  Status removeEmptyDirectory(const std::string& path) override {
    if (auto st = platform::checkNoNul(path); !st) return st;
    // RemoveDirectoryW fails on a folder that still has entries, so only an empty folder goes.
    if (!::RemoveDirectoryW(win::longPath(path).c_str())) return Err(win::lastErrorText());
    return {};
  }

  Result<FileInfo> infoBeneath(const std::string& base, const std::string& path) override {
    auto at = pinBeneath(base, path, false);
    if (!at) return Err(at.error());
    // The parents stay pinned through `at` while the last name is opened without following a link,
    // so a link there is described, not followed.
    Handle h = openNoFollow(at->full, FILE_READ_ATTRIBUTES);
    if (!h.valid()) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
        return Err(ErrorCode::NotFound, win::errorText(err));
      }
      return Err(win::errorText(err));
    }
    return infoOfHandle(h.get());
  }

  Status removeBeneath(const std::string& base, const std::string& path) override {
    auto at = pinBeneath(base, path, false);
    if (!at) return Err(at.error());
    // at is alive until the return, so the parent folders stay pinned during the delete by path.
    return remove(at->full);
  }

  Status renameNoReplaceBeneath(const std::string& base, const std::string& from,
                                const std::string& to) override {
    auto src = pinBeneath(base, from, false);
    if (!src) return Err(src.error());
    // Both parent chains are pinned at once, and both stay held while the rename runs.
    auto dst = pinBeneath(base, to, false);
    if (!dst) return Err(dst.error());
    return renameNoReplace(src->full, dst->full);
  }

  // Makes each level below base in turn, then opens it without following links and checks it is a
  // real folder. Every handle stays in held until the return, so earlier levels cannot be removed
  // or replaced while deeper ones are made. An empty name list does nothing.
  Status createDirectoriesBeneath(const std::string& base, const std::string& path) override {
    auto names = namesBeneath(base, path);
    if (!names) return Err(names.error());
    std::string partial = base;
    std::vector<Handle> held;
    for (const std::string& name : *names) {
      if (partial.empty() || (partial.back() != '\\' && partial.back() != '/')) partial.push_back('\\');
      partial += name;
      const std::wstring wide = win::longPath(partial);
      // An entry that already exists, of any kind, passes this step; whether it is a folder is
      // checked right after.
      if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return Err("create folder " + partial + ": " + win::lastErrorText());
      }
      Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!h.valid()) return Err("create folder " + partial + ": " + win::lastErrorText());
      auto info = infoOfHandle(h.get());
      if (!info) return Err("create folder " + partial + ": " + info.error());
      if (info->isSymlink) {
        return Err(ErrorCode::Refused,
                   "create folder " + partial + ": " + partial + " is a link, which is not followed");
      }
      if (!info->isDirectory) return Err("create folder " + partial + ": not a folder");
      held.push_back(std::move(h));
    }
    return {};
  }

  Status removeEmptyDirectoryBeneath(const std::string& base, const std::string& path) override {
    auto at = pinBeneath(base, path, false);
    if (!at) return Err(at.error());
    // A path that names no entry below base leaves full equal to base; refusing it keeps base
    // itself from being removed.
    if (at->full == base) return Err(ErrorCode::Refused, "not a folder name");
    // The folder itself may be a link: removing a link to a folder removes the link only.
    return removeEmptyDirectory(at->full);
  }

  // Makes the name path a hard link to keeper's file. It pins both parents, requires two regular
  // files on one volume, creates a temporary link to keeper in path's folder, checks that the link
  // is keeper's file, then renames it over path.
  Status replaceWithLinkBeneath(const std::string& base, const std::string& keeper,
                                const std::string& path) override {
    auto kept = pinBeneath(base, keeper, false);
    if (!kept) return Err(kept.error());
    auto copy = pinBeneath(base, path, false);
    if (!copy) return Err(copy.error());
    if (kept->full == base || copy->full == base) return Err(ErrorCode::Refused, "not a file name");
    auto ks = regularFileInfo(kept->full, keeper);
    if (!ks) return Err(ks.error());
    auto cs = regularFileInfo(copy->full, path);
    if (!cs) return Err(cs.error());
    if (!ks->id || !cs->id) return Err(ErrorCode::Unsupported, "the file system does not tell files apart");
    // device holds the volume serial; hard links cannot span volumes.
    if (ks->id->device != cs->id->device) {
      return Err(ErrorCode::CrossDevice, "the copy lies on another volume than " + keeper);
    }
    // Equal identities mean both names already lead to one file, so there is nothing to do.
    if (ks->id == cs->id) return {};  // already one file
    // A name no scan lists: a crash between the two steps leaves it beside
    // the copy, and the copy itself untouched.
    unsigned char random[8];
    if (auto st = platform::randomBytes(random, sizeof random); !st) return st;
    std::string temp = copy->parent;
    if (temp.back() != '\\' && temp.back() != '/') temp.push_back('\\');
    temp += kLinkTempPrefix;
    // Each random byte becomes two lowercase hex digits, so 8 bytes give 16 characters after
    // kLinkTempPrefix; for example, byte 0x3c gives "3c".
    for (unsigned char b : random) {
      temp.push_back("0123456789abcdef"[b >> 4]);
      temp.push_back("0123456789abcdef"[b & 15]);
    }
    const std::wstring wideTemp = win::longPath(temp);
    // Opens keeper by path again; the pins keep its folders in place, but the name itself could
    // now lead to a different file.
    if (!::CreateHardLinkW(wideTemp.c_str(), win::longPath(kept->full).c_str(), nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_NOT_SAME_DEVICE) {
        return Err(ErrorCode::CrossDevice, "the copy lies on another volume than " + keeper);
      }
      if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED) {
        return Err(ErrorCode::Unsupported,
                   "the file system has no hard links (" + win::errorText(err) + ")");
      }
      if (err == ERROR_TOO_MANY_LINKS) return Err(keeper + " has as many names as its file system allows");
      return Err("link: " + win::errorText(err));
    }
    // The new name must be the kept file, not whatever took its name meanwhile.
    {
      Handle h = openNoFollow(temp, FILE_READ_ATTRIBUTES);
      auto ls = h.valid() ? infoOfHandle(h.get()) : Result<FileInfo>(Err(win::lastErrorText()));
      // Compares volume and index with those read from keeper earlier, so a file that took
      // keeper's name in the meantime is not linked over the copy.
      if (!ls || ls->id != ks->id) {
        // The check's handle is closed before the temporary name is deleted.
        h.reset();
        ::DeleteFileW(wideTemp.c_str());
        return Err(ErrorCode::Refused, keeper + " changed while it was being linked");
      }
    }
    // Replaces the copy's name with the link in one move. The copy's data goes only if no other
    // name still holds it.
    if (!::MoveFileExW(wideTemp.c_str(), win::longPath(copy->full).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD err = ::GetLastError();
      ::DeleteFileW(wideTemp.c_str());
      return Err("rename: " + win::errorText(err));
    }
    return {};
  }

  // Pins every folder down to and including folder, lists it, and deletes entries that
  // isLinkLeftoverName accepts. It returns how many it deleted.
  Result<int64_t> removeLinkLeftoversBeneath(const std::string& base,
                                             const std::string& folder) override {
    auto at = pinBeneath(base, folder, true);
    if (!at) return Err(at.error());
    auto listing = listFolder(at->full);
    if (!listing) return Err(folder + ": " + listing.error());
    int64_t removed = 0;
    for (const DirEntry& entry : (*listing)->entries()) {
      if (!isLinkLeftoverName(entry.name)) continue;
      std::string name = at->full;
      if (name.back() != '\\' && name.back() != '/') name.push_back('\\');
      name += entry.name;
      // Asked again just before it goes: two leftovers of one file leave the
      // last of them standing once the kept name is gone.
      auto info = regularFileInfo(name, name);
      // A leftover is deleted only while at least one other name still holds its data: with 2
      // links it goes, with 1 link or an unknown count it stays. Entries that are no longer
      // regular files are skipped.
      if (!info || !info->links || *info->links < 2) continue;
      // A failed delete is neither counted nor reported.
      if (::DeleteFileW(win::longPath(name).c_str())) ++removed;
    }
    return removed;
  }

  Result<CreatedFile> createTemp(const std::string& folder, std::string_view prefix) override {
    if (auto st = platform::checkNoNul(folder); !st) return Err(st.error());
    // An empty folder means the current one.
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '\\' && base.back() != '/') base.push_back('\\');
    base.append(prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned char salt[6];
      if (auto st = platform::randomBytes(salt, sizeof salt); !st) return Err(st.error());
      std::string path = base;
      // b & 31 keeps the low 5 bits, picking one of 32 characters, so 6 bytes give 32^6, about
      // 1.07 billion, names per prefix.
      for (const unsigned char b : salt) path += "0123456789abcdefghijklmnopqrstuv"[b & 31];
      // Not shared for writing or deleting while it is being written.
      Handle h(::CreateFileW(win::longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (h.valid()) return CreatedFile{std::make_unique<WinOutputFile>(std::move(h)), std::move(path)};
      // Only a name collision is worth another try; any other error ends the search at once.
      if (::GetLastError() != ERROR_FILE_EXISTS) return Err(win::lastErrorText());
    }
    return Err("no free temporary name in " + folder);
  }

  // A folder's entries cannot be flushed on their own on Windows; renames
  // are made with MOVEFILE_WRITE_THROUGH, which returns once they are on disk.
  Status syncDirectory(const std::string& folder) override {
    // Only the name is checked; nothing is flushed.
    if (auto st = platform::checkNoNul(folder); !st) return st;
    return {};
  }
};

}  // namespace

// A function-local static, built on the first call and shared by every later call; C++ makes that
// first construction happen once even with threads.
FileSystem& realFileSystem() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace dorvane
