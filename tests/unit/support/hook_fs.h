// A file-system double over the real one that runs a callback when a chosen
// path is listed, opened for reading or removed, so a test can stop an operation at an
// exact point of its work (during the listing, during hashing). Thread-safe as
// long as the callbacks are.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/fs.h"

namespace dorvane::testing {

// Hooks are keyed by exact path, one per path and kind; registering again replaces the earlier
// hook. A hook runs every time its path is used, before the call reaches the real file system.
class HookFs : public FileSystem {
 public:
  using Hook = std::function<void()>;
  explicit HookFs(FileSystem& inner = realFileSystem()) : inner_(inner) {}

  void onList(const std::string& path, Hook hook) {
    std::lock_guard lock(mu_);
    onList_[path] = std::move(hook);
  }
  void onRead(const std::string& path, Hook hook) {
    std::lock_guard lock(mu_);
    onRead_[path] = std::move(hook);
  }
  // Runs before path is removed, moved away without replacing (a quarantine
  // move) or replaced by a link or clone.
  void onRemove(const std::string& path, Hook hook) {
    std::lock_guard lock(mu_);
    onRemove_[path] = std::move(hook);
  }

  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    // The hook runs before the real listing starts, so whatever it changes is already in place
    // when the folder is read.
    run(onList_, path);
    return inner_.openDirectory(path);
  }
  // info is never hooked; only listing, reading and the acts that remove or replace a path are.
  Result<FileInfo> info(const std::string& path) override { return inner_.info(path); }
  Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override {
    run(onRead_, path);
    return inner_.openRead(path);
  }
  Status remove(const std::string& path) override {
    run(onRemove_, path);
    return inner_.remove(path);
  }
  Status rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  Result<bool> exists(const std::string& path) override { return inner_.exists(path); }
  Result<CreatedFile> createTemp(const std::string& folder, std::string_view prefix) override {
    return inner_.createTemp(folder, prefix);
  }
  Status syncDirectory(const std::string& folder) override { return inner_.syncDirectory(folder); }
  Status renameNoReplace(const std::string& from, const std::string& to) override {
    // A move without replacing counts as a removal of its source, so onRemove fires for from.
    run(onRemove_, from);
    return inner_.renameNoReplace(from, to);
  }
  Status createDirectories(const std::string& path) override {
    return inner_.createDirectories(path);
  }
  Status removeEmptyDirectory(const std::string& path) override {
    return inner_.removeEmptyDirectory(path);
  }
  Result<FileInfo> infoBeneath(const std::string& base, const std::string& path) override {
    return inner_.infoBeneath(base, path);
  }
  Status removeBeneath(const std::string& base, const std::string& path) override {
    // Matched on path alone; base plays no part in the lookup.
    run(onRemove_, path);
    return inner_.removeBeneath(base, path);
  }
  Status renameNoReplaceBeneath(const std::string& base, const std::string& from,
                                const std::string& to) override {
    run(onRemove_, from);
    return inner_.renameNoReplaceBeneath(base, from, to);
  }
  Status createDirectoriesBeneath(const std::string& base, const std::string& path) override {
    return inner_.createDirectoriesBeneath(base, path);
  }
  Status removeEmptyDirectoryBeneath(const std::string& base, const std::string& path) override {
    return inner_.removeEmptyDirectoryBeneath(base, path);
  }
  Status replaceWithLinkBeneath(const std::string& base, const std::string& keeper,
                                const std::string& path) override {
    // Only the path being replaced triggers the hook; keeper does not.
    run(onRemove_, path);
    return inner_.replaceWithLinkBeneath(base, keeper, path);
  }
  Result<CloneOutcome> cloneBeneath(const std::string& base, const std::string& keeper,
                                    const std::string& path) override {
    run(onRemove_, path);
    return inner_.cloneBeneath(base, keeper, path);
  }
  Result<int64_t> removeLinkLeftoversBeneath(const std::string& base,
                                             const std::string& folder) override {
    return inner_.removeLinkLeftoversBeneath(base, folder);
  }

 private:
  // The hook is copied under the lock and called after it is released, so it may register further
  // hooks or call back into this object without deadlocking on mu_.
  void run(const std::map<std::string, Hook>& hooks, const std::string& path) {
    Hook hook;
    {
      std::lock_guard lock(mu_);
      if (const auto it = hooks.find(path); it != hooks.end()) hook = it->second;
    }
    // A path with no hook registered just passes through.
    if (hook) hook();
  }

  FileSystem& inner_;
  std::mutex mu_;
  std::map<std::string, Hook> onList_;
  std::map<std::string, Hook> onRead_;
  std::map<std::string, Hook> onRemove_;
};

}  // namespace dorvane::testing
