/*
 * Keeps rendered thumbnails as files under one folder, one file per key, bounded in total size.
 * fileOf turns a key into a path by hashing it. get reads that file and stamps its modification
 * time as the moment of last use. put writes through a ".part" file and a rename, then adjusts the
 * running byte total held. countOnce first reads that total from disk, lazily under mu; trim lists
 * the folder again, deletes the oldest-stamped files and resets held to what remains. setLimit,
 * put and bytes take mu; get does not.
 */
#include "media/thumb_cache.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace dorvane::media {
namespace fs = std::filesystem;
namespace {

// Builds the path from the UTF-8 bytes explicitly, so a non-ASCII name is not read in the
// platform's narrow encoding.
fs::path fsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

ThumbCache::ThumbCache(std::string folder, int64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {}

void ThumbCache::setLimit(int64_t maxBytes) {
  const std::lock_guard lock(mu);
  maxBytes_ = maxBytes;
  // Before the first count there is no total to compare with; the next put counts and trims.
  if (counted) trim();
}

std::string ThumbCache::fileOf(const Key& key) const {
  std::string text = key.path;
  // A NUL after the path and after each number keeps the fields apart, so path "a1" with size 2
  // hashes differently from path "a" with size 12.
  text += '\0';
  for (const int64_t n : {key.size, key.mtime, static_cast<int64_t>(key.device),
                          static_cast<int64_t>(key.inode), static_cast<int64_t>(key.side)}) {
    text += std::to_string(n);
    text += '\0';
  }
  const XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
  char hex[33];
  // 32 hex digits: the first two name the sub-folder, and the other 30 plus ".thumb" name the
  // file.
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  // 256 sub-folders keep each listing short.
  return (fsPath(folder_) / std::string(hex, 2) / (std::string(hex + 2) + ".thumb")).string();
}

void ThumbCache::countOnce() {
  if (counted) return;
  counted = true;
  std::error_code ec;
  // Every regular file found counts, leftover ".part" files included; any error ends the walk with
  // what was summed so far.
  for (fs::recursive_directory_iterator it(fsPath(folder_), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) held += static_cast<int64_t>(it->file_size(ec));
  }
}

std::optional<std::string> ThumbCache::get(const Key& key) {
  if (folder_.empty() || maxBytes_ <= 0) return std::nullopt;
  const std::string file = fileOf(key);
  std::ifstream in(fsPath(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Used now: it is the last to go.
  std::error_code ec;
  fs::last_write_time(fsPath(file), fs::file_time_type::clock::now(), ec);
  return bytes;
}

void ThumbCache::put(const Key& key, std::string_view bytes) {
  if (folder_.empty() || maxBytes_ <= 0) return;
  const std::lock_guard lock(mu);
  countOnce();
  const fs::path file = fsPath(fileOf(key));
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return;
  // Written under another name and renamed, so that a reader never sees half.
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      out.close();
      fs::remove(part, ec);
      return;
    }
  }
  // The size of the entry being replaced, so held changes only by the difference: a 3000-byte
  // entry replaced by 2000 bytes lowers held by 1000.
  const auto before = fs::exists(file, ec) ? static_cast<int64_t>(fs::file_size(file, ec)) : 0;
  fs::rename(part, file, ec);
  if (ec) {
    fs::remove(part, ec);
    return;
  }
  held += static_cast<int64_t>(bytes.size()) - before;
  if (held > maxBytes_) trim();
}

int64_t ThumbCache::bytes() {
  const std::lock_guard lock(mu);
  countOnce();
  return held;
}

// Removes the entries used longest ago until a tenth below the bound, so that
// the next few stores do not each list the folder again.
void ThumbCache::trim() {
  struct Entry {
    fs::path path;
    fs::file_time_type used;
    int64_t size;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  int64_t total = 0;
  for (fs::recursive_directory_iterator it(fsPath(folder_), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const auto size = static_cast<int64_t>(it->file_size(e2));
    const auto used = it->last_write_time(e2);
    if (e2) continue;
    entries.push_back({it->path(), used, size});
    total += size;
  }
  // Oldest write time first; get restamps an entry on each read, so this order is least recently
  // used first.
  std::ranges::sort(entries, {}, &Entry::used);
  // With a bound of 1,000,000 bytes the goal is 900,000.
  const int64_t goal = maxBytes_ - maxBytes_ / 10;
  for (const auto& e : entries) {
    if (total <= goal) break;
    if (fs::remove(e.path, ec)) total -= e.size;
  }
  // The fresh total replaces held, so drift from failed size reads or outside changes is corrected
  // here.
  held = total;
}

}  // namespace dorvane::media
