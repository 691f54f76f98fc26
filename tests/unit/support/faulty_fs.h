// A file-system double over the real one that injects what permissions and
// timing cannot produce when tests run as root: folders that cannot be listed
// (entirely or part-way), files that vanish between listing and information or
// hashing, reads that fail half-way, slow listings, and large synthetic folders
// whose files exist only as listing entries; removals and renames that fail,
// and writes into a folder that fail once a number of bytes went in (a full
// disk). Everything not injected goes to the real file system. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "platform/paths.h"

namespace dorvane::testing {

// Faults are keyed by the exact path string a caller passes, so another spelling of the same file
// does not match. Registration and lookup share mu_, and the counters are atomics read without it.
class FaultyFs : public FileSystem {
 public:
  // inner_ is held by reference and must outlive this object.
  explicit FaultyFs(FileSystem& inner = realFileSystem()) : inner_(inner) {}

  // openDirectory(path) fails with error.
  void failListing(const std::string& path, std::string error = "Permission denied") {
    std::lock_guard lock(mu_);
    // A whole-listing failure ignores keep. A later call for the same path replaces the earlier
    // fault.
    failListing_[path] = {0, std::move(error), false};
  }
  // The listing of path stops with error after keep entries.
  void failListingAfter(const std::string& path, size_t keep, std::string error = "I/O error") {
    std::lock_guard lock(mu_);
    // Partial: the real folder is listed, then cut to keep entries, and the error is reported
    // after them.
    failListing_[path] = {keep, std::move(error), true};
  }
  // Information about path fails as if the file had vanished.
  void vanish(const std::string& path) {
    std::lock_guard lock(mu_);
    vanished_.insert(path);
  }
  // Reading path fails once more than afterBytes have been delivered.
  void failReadAfter(const std::string& path, size_t afterBytes) {
    std::lock_guard lock(mu_);
    failRead_[path] = afterBytes;
  }
  // Every listing takes this long (a network round trip).
  void setListingDelay(std::chrono::microseconds delay) { delayUs_ = delay.count(); }
  // path lists count files "f<i>.mp4" of size bytes each, modified at mtime;
  // they cannot be opened.
  void addSyntheticFolder(const std::string& path, size_t count, int64_t size, int64_t mtime) {
    std::lock_guard lock(mu_);
    // A synthetic folder wins over a listing fault on the same path, because list() checks it
    // first.
    synthetic_[path] = {count, size, mtime};
  }

  // remove(path) fails with error; the file stays.
  void failRemove(const std::string& path, std::string error = "Operation not permitted") {
    std::lock_guard lock(mu_);
    failRemove_[path] = std::move(error);
  }
  // rename(from, ...) fails with error.
  void failRename(const std::string& from, std::string error = "Device or resource busy") {
    std::lock_guard lock(mu_);
    failRename_[from] = std::move(error);
  }
  // Files created in folder accept afterBytes bytes in all, then every write
  // fails with error.
  void failWritesIn(const std::string& folder, size_t afterBytes,
                    std::string error = "No space left on device") {
    std::lock_guard lock(mu_);
    // Each file created in folder gets its own budget of afterBytes, since every wrapper counts
    // down separately.
    failWrite_[folder] = {afterBytes, std::move(error)};
  }
  // sync() of files created in folder fails.
  void failSyncIn(const std::string& folder, std::string error = "Input/output error") {
    std::lock_guard lock(mu_);
    failSync_[folder] = std::move(error);
  }
  // renameNoReplace(from, ...) fails as between two volumes (EXDEV).
  void crossDevice(const std::string& from) {
    std::lock_guard lock(mu_);
    crossDevice_.insert(from);
  }
  // Counts calls to remove and removeBeneath, including those made to fail.
  int removals() const { return removals_.load(); }

  int listings() const { return listings_.load(); }
  int maxConcurrentListings() const { return maxConcurrent_.load(); }

  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    // Counted for every call, including synthetic and failing listings.
    ++listings_;
    // concurrent_ counts listings in progress; maxConcurrent_ keeps the highest value seen.
    const int now = ++concurrent_;
    // On failure compare_exchange_weak reloads m, so the loop ends once now is no longer above the
    // stored peak or the store succeeds; a peak of 2 with now 3 stores 3.
    for (int m = maxConcurrent_.load(); now > m && !maxConcurrent_.compare_exchange_weak(m, now);) {
    }
    // The sleep happens while the listing is counted as in progress, so callers listing in
    // parallel overlap and the peak shows how many ran at once.
    if (const auto d = delayUs_.load()) std::this_thread::sleep_for(std::chrono::microseconds(d));
    auto result = list(path);
    --concurrent_;
    return result;
  }

  Result<FileInfo> info(const std::string& path) override {
    // A vanished path fails only in info, exists, openRead, infoBeneath and entry info of wrapped
    // listings; other operations still reach the real file.
    if (isVanished(path)) return Err("No such file or directory");
    return inner_.info(path);
  }

  // exists(path) cannot tell (the folder cannot be examined).
  void failExists(const std::string& path, std::string error = "Permission denied") {
    std::lock_guard lock(mu_);
    failExists_[path] = std::move(error);
  }
  Result<bool> exists(const std::string& path) override {
    // A vanished path answers false, not an error, and this check comes before any failExists
    // fault.
    if (isVanished(path)) return false;
    {
      std::lock_guard lock(mu_);
      if (const auto it = failExists_.find(path); it != failExists_.end()) return Err(it->second);
    }
    return inner_.exists(path);
  }

  Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override {
    if (isVanished(path)) return Err("No such file or directory");
    auto file = inner_.openRead(path);
    // A real open failure is returned unchanged; the read fault wraps only a successful open.
    if (!file) return file;
    std::lock_guard lock(mu_);
    if (const auto it = failRead_.find(path); it != failRead_.end()) {
      // The wrapper delivers at most afterBytes in total and then fails every read.
      return std::unique_ptr<InputFile>(std::make_unique<FailingFile>(std::move(*file), it->second));
    }
    return file;
  }

  Status remove(const std::string& path) override {
    // Counted before the fault check, so a refused removal still counts.
    ++removals_;
    {
      std::lock_guard lock(mu_);
      if (const auto it = failRemove_.find(path); it != failRemove_.end()) return Err(it->second);
    }
    return inner_.remove(path);
  }
  Status rename(const std::string& from, const std::string& to) override {
    {
      std::lock_guard lock(mu_);
      // Matched on the source path only; the target plays no part.
      if (const auto it = failRename_.find(from); it != failRename_.end()) return Err(it->second);
    }
    return inner_.rename(from, to);
  }
  Result<CreatedFile> createTemp(const std::string& folder, std::string_view prefix) override {
    auto created = inner_.createTemp(folder, prefix);
    if (!created) return created;
    std::lock_guard lock(mu_);
    const auto w = failWrite_.find(folder);
    const auto s = failSync_.find(folder);
    // Without a write or sync fault for this folder the real file is returned unwrapped.
    if (w == failWrite_.end() && s == failSync_.end()) return created;
    // No write fault gives a SIZE_MAX budget, so writes pass. No sync fault gives an empty error
    // text, which FailingOutput::sync treats as no fault.
    created->file = std::make_unique<FailingOutput>(
        std::move(created->file), w == failWrite_.end() ? SIZE_MAX : w->second.first,
        w == failWrite_.end() ? "" : w->second.second, s == failSync_.end() ? "" : s->second);
    return created;
  }
  Status syncDirectory(const std::string& folder) override { return inner_.syncDirectory(folder); }
  Status renameNoReplace(const std::string& from, const std::string& to) override {
    {
      std::lock_guard lock(mu_);
      // Checked before failRename, and only this error carries ErrorCode::CrossDevice, so a caller
      // can tell it from other rename failures.
      if (crossDevice_.contains(from)) {
        return Err(ErrorCode::CrossDevice, "Invalid cross-device link");
      }
      if (const auto it = failRename_.find(from); it != failRename_.end()) return Err(it->second);
    }
    return inner_.renameNoReplace(from, to);
  }
  Status createDirectories(const std::string& path) override {
    return inner_.createDirectories(path);
  }
  Status removeEmptyDirectory(const std::string& path) override {
    return inner_.removeEmptyDirectory(path);
  }
  // The confined acts: the same faults, then the real confinement.
  Result<FileInfo> infoBeneath(const std::string& base, const std::string& path) override {
    // Only path is checked against the vanished set; base is passed on unchanged.
    if (isVanished(path)) return Err(ErrorCode::NotFound, "No such file or directory");
    return inner_.infoBeneath(base, path);
  }
  Status removeBeneath(const std::string& base, const std::string& path) override {
    ++removals_;
    {
      std::lock_guard lock(mu_);
      // Matched on path alone, whatever base is.
      if (const auto it = failRemove_.find(path); it != failRemove_.end()) return Err(it->second);
    }
    return inner_.removeBeneath(base, path);
  }
  Status renameNoReplaceBeneath(const std::string& base, const std::string& from,
                                const std::string& to) override {
    {
      std::lock_guard lock(mu_);
      if (crossDevice_.contains(from)) {
        return Err(ErrorCode::CrossDevice, "Invalid cross-device link");
      }
      if (const auto it = failRename_.find(from); it != failRename_.end()) return Err(it->second);
    }
    return inner_.renameNoReplaceBeneath(base, from, to);
  }
  Status createDirectoriesBeneath(const std::string& base, const std::string& path) override {
    return inner_.createDirectoriesBeneath(base, path);
  }
  Status removeEmptyDirectoryBeneath(const std::string& base, const std::string& path) override {
    return inner_.removeEmptyDirectoryBeneath(base, path);
  }

 private:
  // Guarded by mu_ like the other fault tables.
  std::set<std::string> crossDevice_;
  // keep matters only when partial is true.
  struct ListingFault {
    size_t keep;
    std::string error;
    bool partial;
  };
  struct Synthetic {
    size_t count;
    int64_t size;
    int64_t mtime;
  };

  class WrappedDirectory : public Directory {
   public:
    // The entries and error are copied once from the real listing; truncate edits that copy, while
    // entry info still goes to the real directory.
    WrappedDirectory(FaultyFs& fs, std::string path, std::unique_ptr<Directory> inner)
        : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {
      entries_ = inner_->entries();
      error_ = inner_->error();
    }
    void truncate(size_t keep, std::string error) {
      // A keep larger than the listing leaves every entry but still sets the error; 3 entries with
      // keep 5 gives 3 entries followed by the error.
      if (entries_.size() > keep) entries_.resize(keep);
      error_ = std::move(error);
    }
    Result<FileInfo> info(const DirEntry& entry) override {
      // The checked path is the listed folder joined with the entry name, so vanish() must be
      // given that joined spelling.
      if (fs_.isVanished(paths::join(path_, entry.name))) return Err("No such file or directory");
      return inner_->info(entry);
    }

   private:
    FaultyFs& fs_;
    std::string path_;
    std::unique_ptr<Directory> inner_;
  };

  // Entries are named "f0.mp4" up to "f<count-1>.mp4", all plain files, with no file on disk
  // behind them.
  class SyntheticDirectory : public Directory {
   public:
    explicit SyntheticDirectory(const Synthetic& s) : s_(s) {
      entries_.reserve(s.count);
      for (size_t i = 0; i < s.count; ++i) {
        entries_.push_back(DirEntry{"f" + std::to_string(i) + ".mp4", EntryType::File});
      }
    }
    // The entry is ignored: every file reports the same size and modification time.
    Result<FileInfo> info(const DirEntry&) override {
      FileInfo info;
      info.size = s_.size;
      info.mtimeSec = s_.mtime;
      return info;
    }

   private:
    Synthetic s_;
  };

  class FailingFile : public InputFile {
   public:
    FailingFile(std::unique_ptr<InputFile> inner, size_t after)
        : inner_(std::move(inner)), left_(after) {}
    Result<size_t> read(void* buffer, size_t size) override {
      // After the budget is spent every read fails. A larger request first gets a short read: with
      // after 10 and reads of 8, the results are 8, then 2, then the error.
      if (left_ == 0) return Err("Input/output error");
      auto n = inner_->read(buffer, std::min(size, left_));
      // A failed inner read leaves the budget unchanged.
      if (n) left_ -= *n;
      return n;
    }

   private:
    std::unique_ptr<InputFile> inner_;
    size_t left_;
  };

  // Copies through write() (the base copyFrom), so every byte meets the fault.
  class FailingOutput : public OutputFile {
   public:
    FailingOutput(std::unique_ptr<OutputFile> inner, size_t left, std::string writeError,
                  std::string syncError)
        : inner_(std::move(inner)),
          left_(left),
          writeError_(std::move(writeError)),
          syncError_(std::move(syncError)) {}
    Status write(const void* data, size_t size) override {
      // A write larger than what is left passes on the part that fits, then fails. With 5 left, a
      // write of 8 puts 5 bytes into the file, returns the error, and later writes fail too.
      // Zero-length writes still pass.
      if (size > left_) {
        // The result of the inner write of the fitting part is discarded; the caller sees only the
        // injected error.
        if (left_ > 0) (void)inner_->write(data, left_);
        left_ = 0;
        return Err(writeError_);
      }
      left_ -= size;
      return inner_->write(data, size);
    }
    Status sync() override {
      // An empty text means no sync fault was registered for the folder.
      if (!syncError_.empty()) return Err(syncError_);
      return inner_->sync();
    }
    Status setPermissions(unsigned p) override { return inner_->setPermissions(p); }
    Status setTimes(const InputFile::Times& t) override { return inner_->setTimes(t); }
    Status close() override { return inner_->close(); }

   private:
    std::unique_ptr<OutputFile> inner_;
    size_t left_;
    std::string writeError_;
    std::string syncError_;
  };

  // Fault lookup happens under mu_, and the real listing after it is released, so a slow real
  // folder does not block registration or other lookups.
  Result<std::unique_ptr<Directory>> list(const std::string& path) {
    std::optional<ListingFault> fault;
    {
      std::lock_guard lock(mu_);
      if (const auto it = synthetic_.find(path); it != synthetic_.end()) {
        return std::unique_ptr<Directory>(std::make_unique<SyntheticDirectory>(it->second));
      }
      if (const auto it = failListing_.find(path); it != failListing_.end()) fault = it->second;
    }
    // A whole-listing failure never opens the real folder.
    if (fault && !fault->partial) return Err(fault->error);
    auto dir = inner_.openDirectory(path);
    if (!dir) return dir;
    auto wrapped = std::make_unique<WrappedDirectory>(*this, path, std::move(*dir));
    if (fault) wrapped->truncate(fault->keep, fault->error);
    return std::unique_ptr<Directory>(std::move(wrapped));
  }

  // Takes mu_ itself, so callers must not hold it (std::mutex is not recursive); exists() calls it
  // before taking the lock.
  bool isVanished(const std::string& path) {
    std::lock_guard lock(mu_);
    return vanished_.contains(path);
  }

  FileSystem& inner_;
  std::mutex mu_;
  std::map<std::string, ListingFault> failListing_;
  std::set<std::string> vanished_;
  std::map<std::string, size_t> failRead_;
  std::map<std::string, Synthetic> synthetic_;
  std::map<std::string, std::string> failRemove_;
  std::map<std::string, std::string> failExists_;
  std::map<std::string, std::string> failRename_;
  std::map<std::string, std::pair<size_t, std::string>> failWrite_;
  std::map<std::string, std::string> failSync_;
  // The counters and the delay are atomics, used outside mu_.
  std::atomic<int> removals_{0};
  std::atomic<int64_t> delayUs_{0};
  std::atomic<int> listings_{0};
  std::atomic<int> concurrent_{0};
  std::atomic<int> maxConcurrent_{0};
};

}  // namespace dorvane::testing
