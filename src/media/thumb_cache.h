// Pictures already made, on disk in the user's cache folder (the caller
// names it: config/locations decides where the program keeps its caches), so that a list
// seen again shows its thumbnails without decoding. An entry is named by the
// hash of the file's path, size, modification time, identity and the picture's
// size: a changed or replaced file is a new key and its old entry ages out.
// The folder is bounded; the entries used longest ago go first.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::media {

class ThumbCache {
 public:
  // An empty folder or a bound of 0 keeps nothing.
  ThumbCache(std::string folder, int64_t maxBytes);

  struct Key {
    std::string path;
    int64_t size = 0;
    int64_t mtime = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int side = 0;
  };
  std::optional<std::string> get(const Key& key);
  void put(const Key& key, std::string_view bytes);
  // Bytes held now (read from the folder at first use).
  int64_t bytes();
  const std::string& folder() const { return folder_; }
  void setLimit(int64_t maxBytes);

 private:
  std::string fileOf(const Key& key) const;
  void countOnce();
  void trim();

  std::mutex mu;
  std::string folder_;
  int64_t maxBytes_;
  int64_t held = 0;
  bool counted = false;
};

}  // namespace dorvane::media
