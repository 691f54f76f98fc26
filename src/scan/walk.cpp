/*
 * Walks a directory tree with worker threads that share a last-in-first-out stack of pending
 * folders. Each worker calls the visitor for every entry that is not a folder and queues every
 * subfolder that is not excluded. An outstanding count covers folders on the stack or being read.
 * A reader adds its subfolders before its own folder is subtracted, so the count reaches zero only
 * when no folder is left anywhere, and then every worker returns. Unreadable folders are logged
 * and gathered into a sorted list.
 */
#include "scan/walk.h"

#include "config/config.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/unicode.h"
#include "platform/paths.h"

namespace dorvane {
namespace {

struct Pending {
  std::string path;
  // The root's listing, read once up front, travels with it.
  std::unique_ptr<Directory> listed;
  // A subfolder is opened by name relative to its open parent, never by its
  // path: a folder replaced by a link meanwhile is not followed.
  std::shared_ptr<Directory> parent;
  // The entry's name within parent, used to open it; empty for the root.
  std::string name;
};

class Walk {
 public:
  Walk(std::stop_token stop, const std::unordered_set<std::string>& excluded,
       const WalkVisitor& visitor, FileSystem& fs)
      : stop_(std::move(stop)), excluded_(excluded), visitor_(visitor), fs_(fs) {
    for (const std::string& name : excluded) {
      if (name.find('*') != std::string::npos) patterns_.push_back(name);
    }
  }

  void run(Pending root, int workers) {
    stack_.push_back(std::move(root));
    outstanding_ = 1;
    // The threads are joined when this vector goes out of scope, so run returns only after every
    // worker has ended.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (int i = 0; i < workers; ++i) threads.emplace_back([this] { worker(); });
  }

  std::vector<std::string> takeFailed() {
    std::lock_guard lock(failedMu_);
    std::sort(failed_.begin(), failed_.end());
    return std::move(failed_);
  }

 private:
  void worker() {
    for (;;) {
      Pending next;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !stack_.empty() || outstanding_ == 0; });
        // Woken with an empty stack means the count is zero: the walk is over for every worker.
        if (stack_.empty()) return;
        next = std::move(stack_.back());
        stack_.pop_back();
      }
      read(std::move(next));
      bool done;
      {
        std::lock_guard lock(mu_);
        done = --outstanding_ == 0;
      }
      if (done) cv_.notify_all();
    }
  }

  void read(Pending folder) {
    // After a stop no subfolders are queued, so the stack drains and the count still reaches zero.
    if (stop_.stop_requested()) return;
    std::unique_ptr<Directory> dir = std::move(folder.listed);
    if (!dir) {
      auto opened = folder.parent
                        ? fs_.openSubdirectory(*folder.parent, folder.name, folder.path)
                        : fs_.openDirectory(folder.path);
      // Dropping this reference lets the last child to open close the parent's listing.
      folder.parent.reset();
      if (!opened) {
        fail(folder.path, opened.error());
        return;
      }
      dir = std::move(*opened);
    }
    // A listing that failed part-way is recorded as failed, yet the entries it did return are
    // still visited.
    if (!dir->error().empty()) fail(folder.path, dir->error());

    std::vector<Pending> subfolders;
    for (const DirEntry& entry : dir->entries()) {
      if (stop_.stop_requested()) return;
      std::string path = paths::join(folder.path, entry.name);
      if (entry.type != EntryType::Directory) {
        visitor_(path, WalkEntry(*dir, entry));
      } else if (!isExcluded(entry.name)) {
        subfolders.push_back(Pending{std::move(path), nullptr, nullptr, entry.name});
      }
    }
    if (subfolders.empty()) return;
    // The listing stays open until its last subfolder has been opened.
    const std::shared_ptr<Directory> open(std::move(dir));
    for (auto& sub : subfolders) sub.parent = open;
    {
      std::lock_guard lock(mu_);
      outstanding_ += subfolders.size();
      for (auto& sub : subfolders) stack_.push_back(std::move(sub));
    }
    cv_.notify_all();
  }

  void fail(const std::string& path, const std::string& error) {
    {
      std::lock_guard lock(failedMu_);
      failed_.push_back(path);
    }
    logErrorf("cannot read directory %s: %s", path, error);
  }

  bool isExcluded(const std::string& name) const {
    // Plain names are compared lower-cased; the '*' patterns get the name as listed.
    if (excluded_.contains(toLowerUtf8(name))) return true;
    return !patterns_.empty() && folderNameExcluded(patterns_, name);
  }

  std::stop_token stop_;
  const std::unordered_set<std::string>& excluded_;
  std::vector<std::string> patterns_;  // the entries with a '*'

  const WalkVisitor& visitor_;
  FileSystem& fs_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Pending> stack_;
  size_t outstanding_ = 0;

  std::mutex failedMu_;
  std::vector<std::string> failed_;
};

}  // namespace

WalkResult parallelWalk(std::stop_token stop, const std::string& root, int workers,
                        const std::unordered_set<std::string>& excluded,
                        const WalkVisitor& visitor, FileSystem& fs) {
  WalkResult result;
  // The root is listed here, so a failure to read it becomes the walk's status rather than an
  // entry in FailedDirs.
  auto listed = fs.openDirectory(root);
  if (!listed) {
    result.status = Err(listed.error());
    return result;
  }
  Walk walk(stop, excluded, visitor, fs);
  walk.run(Pending{root, std::move(*listed), nullptr, {}}, workers > 0 ? workers : kDefaultWalkWorkers);
  result.FailedDirs = walk.takeFailed();
  // Any stop requested by now gives the stopped error, even if the walk had finished; FailedDirs
  // is filled either way.
  if (stop.stop_requested()) result.status = Err(Stopped());
  return result;
}

}  // namespace dorvane
