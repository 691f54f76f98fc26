/*
 * Builds a fingerprint for each image row of an index and groups the pictures whose hashes lie
 * within a distance of each other. findSimilar reads the image rows and the stored fingerprints,
 * then gives each file still present one of four fates: its stored row is still current, it copies
 * the row of equal content, it follows another new file of equal content, or it is decoded.
 * Decodes run on worker threads that hand finished item indexes to the calling thread, which
 * stores them in batches; followers then take their source's print and are stored together with
 * the other copies. The usable prints become parallel hash, rank and turn lists, which are paired,
 * grouped around their best member and turned into SimilarFile records.
 */
#include "similar/similar.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/throttle.h"
#include "index/database.h"
#include "media/media.h"
#include "similar/groups.h"
#include "similar/hash.h"

namespace dorvane::similar {
namespace {

using Clock = std::chrono::steady_clock;

// A picture list of thousands of broken files names the first ones and
// counts the rest.
constexpr size_t kListedProblems = 1000;
// Rows are stored in transactions of this many, so a stop loses little.
constexpr size_t kStoreBatch = 256;

// One image row, with its file's present state and the fingerprint chosen for it. ready means
// print holds a fingerprint, which may carry a decode error; stored prints are never written
// again, copied ones are written in the final store and decoded ones by the batch store.
struct Item {
  std::string path;
  int64_t size = 0;
  int64_t mtime = 0;
  int64_t created = 0;
  std::string partialHash;
  FileInfo info;
  FingerprintRow print;
  bool ready = false;
  bool stored = false;  // print comes from the table as it is
  bool copied = false;  // print comes from an exact copy and is not stored yet
};

// A file without an id is compared as a default FileId, so its row is current only when the row
// holds the same default device and inode.
bool current(const FingerprintRow& row, const FileInfo& info) {
  const FileId id = info.id.value_or(FileId{});
  return row.size == info.size && row.mtime == info.mtimeSec && row.device == id.device &&
         row.inode == id.inode;
}

// Only the identity fields change; hashes, dimensions, capture time and error stay, so a print
// from an equal file or a fresh decode is stored under this file's own path and state.
void stamp(FingerprintRow& row, const Item& item) {
  row.path = item.path;
  row.size = item.info.size;
  row.mtime = item.info.mtimeSec;
  const FileId id = item.info.id.value_or(FileId{});
  row.device = id.device;
  row.inode = id.inode;
  row.partialHash = item.partialHash;
}

// Example: size 2048 with partial hash "ab" gives "2048|ab"; two files share a key only when both
// parts match.
std::string contentKey(int64_t size, const std::string& partialHash) {
  return std::to_string(size) + "|" + partialHash;
}

}  // namespace

// A dot counts only after the last slash or backslash, so "a.b/c" has no format; "x/photo.jpe"
// gives "JPE", which maps to "JPEG".
std::string formatOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "JPG" || ext == "JPE") return "JPEG";
  if (ext == "TIF") return "TIFF";
  if (ext == "HEIF") return "HEIC";
  return ext;
}

// dctFlipHashes yields four values: the first is the plain DCT hash and the other three go to
// dctFlips; hasFlips marks that the row carries them. On a decode failure only path and error are
// set.
FingerprintRow fingerprintFile(const std::string& path, std::stop_token stop) {
  FingerprintRow row;
  row.path = path;
  auto gray = media::grayscale(path, kHashSide, stop);
  if (!gray) {
    row.error = gray.error();
    return row;
  }
  const std::array<uint64_t, 4> flips = dctFlipHashes(gray->pixels);
  row.dctHash = flips[0];
  row.hasFlips = true;
  std::copy(flips.begin() + 1, flips.end(), row.dctFlips.begin());
  row.diffHash = diffHash(gray->pixels);
  row.width = gray->facts.Width;
  row.height = gray->facts.Height;
  row.taken = gray->facts.Taken;
  return row;
}

SimilarOutcome findSimilar(std::stop_token stop, const std::string& dbPath,
                           const SimilarOptions& options, const FingerprintProgress& progress,
                           FileSystem& fs) {
  SimilarOutcome out;
  const auto started = Clock::now();
  // Every stop returns through here; the groups are cleared, so a stopped run never reports
  // partial groups, while the counters filled so far stay.
  const auto stopped = [&] {
    out.status = Err(ErrorCode::Stopped, "stopped");
    out.groups.clear();
    return out;
  };
  auto db = OpenExistingDB(dbPath);
  if (!db) {
    out.status = Err(db.error());
    return out;
  }
  // Only the first kListedProblems texts are kept; unreadable still counts every case, and the
  // closing line reports the difference.
  const auto note = [&](std::string text) {
    if (out.problems.size() < kListedProblems) out.problems.push_back(std::move(text));
  };

  std::vector<std::string> extensions;
  for (std::string_view e : media::imageExtensions()) extensions.emplace_back(e);
  std::vector<Item> items;
  if (auto st = forEachFileWithExtension(*db, extensions, [&](const ImageFileView& v) {
        Item item;
        item.path = std::string(v.path);
        item.size = v.size;
        item.mtime = v.mtime;
        item.created = v.created;
        item.partialHash = std::string(v.partialHash);
        items.push_back(std::move(item));
      });
      !st) {
    out.status = Err(st.error());
    return out;
  }
  // With turns on, a fingerprint stored without the mirror hashes is as
  // good as none.
  const bool turns = options.turns && options.method == Method::Dct;
  // A row with a decode error is enough as well, so a broken file is not decoded again just to get
  // mirror hashes.
  const auto enough = [&](const FingerprintRow& row) {
    return !turns || row.hasFlips || !row.error.empty();
  };
  std::unordered_map<std::string, FingerprintRow> stored;
  std::unordered_map<std::string, FingerprintRow> byContent;
  if (auto st =
          forEachFingerprint(*db,
                             [&](FingerprintRow&& row) {
                               // Only rows that decoded, carry a partial hash and, if needed, the
                               // mirror hashes may lend their print to a copy; try_emplace keeps
                               // the first such row per content key.
                               if (row.error.empty() && !row.partialHash.empty() && enough(row)) {
                                 byContent.try_emplace(contentKey(row.size, row.partialHash), row);
                               }
                               std::string key = row.path;
                               // A path seen twice keeps its last row.
                               stored.insert_or_assign(std::move(key), std::move(row));
                             });
      !st) {
    out.status = Err(st.error());
    return out;
  }
  if (stop.stop_requested()) return stopped();

  // What each picture needs: its stored fingerprint, the one of an exact
  // copy, or a decode. Copies that are all new share one decode.
  std::vector<size_t> toDecode;
  std::unordered_map<std::string, size_t> decodingFor;  // content key -> item
  std::vector<std::pair<size_t, size_t>> followers;     // item, the item it copies
  std::vector<size_t> present;
  out.images = static_cast<int64_t>(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // The mask checks for a stop once every 1024 items.
    if ((i & 0x3ff) == 0 && stop.stop_requested()) return stopped();
    Item& item = items[i];
    auto info = fs.info(item.path);
    if (!info || info->isDirectory || info->isSymlink) {
      ++out.unreadable;
      note(item.path + ": " + (info ? "not a file" : info.error()) + " (scan again)");
      continue;
    }
    item.info = *info;
    present.push_back(i);
    // A current row that is enough is used as it is and is not written again.
    if (auto it = stored.find(item.path);
        it != stored.end() && current(it->second, item.info) && enough(it->second)) {
      item.print = it->second;
      item.ready = item.stored = true;
      continue;
    }
    // The partial hash speaks for the file only while the row is current.
    const bool hashCurrent = !item.partialHash.empty() && item.size == item.info.size &&
                             item.mtime == item.info.mtimeSec;
    if (hashCurrent) {
      const std::string key = contentKey(item.size, item.partialHash);
      if (auto it = byContent.find(key); it != byContent.end()) {
        item.print = it->second;
        stamp(item.print, item);
        item.ready = item.copied = true;
        ++out.reused;
        continue;
      }
      // The first new file with a key is decoded; later ones with that key become followers.
      // Example: three new copies with key K: the first goes to toDecode, the other two become
      // followers pointing at it.
      if (auto [it, fresh] = decodingFor.try_emplace(key, i); !fresh) {
        followers.emplace_back(i, it->second);
        continue;
      }
    }
    // Files without a current partial hash are always decoded, even when they equal another file.
    toDecode.push_back(i);
  }

  const auto total = static_cast<int64_t>(present.size());
  const auto decodeTotal = static_cast<int64_t>(toDecode.size());
  std::atomic<int64_t> decodedDone{0};
  // Example: 100 files present, 10 to decode and 5 followers give 85 already done at the start.
  const int64_t alreadyDone = total - decodeTotal - static_cast<int64_t>(followers.size());
  if (progress) progress(alreadyDone, total, 0, decodeTotal);

  // The decodes on worker threads; this thread stores what they finish.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<size_t> finished;
  std::atomic<size_t> next{0};
  const int threads = std::clamp(options.threads, 1, 16);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      // fetch_add gives each index of toDecode to exactly one worker. A worker writes the item
      // before pushing its index under mu, and the calling thread reads item.print only after
      // taking that index from finished under the same mutex.
      workers.emplace_back([&] {
        for (;;) {
          if (stop.stop_requested()) return;
          const size_t k = next.fetch_add(1);
          if (k >= toDecode.size()) return;
          Item& item = items[toDecode[k]];
          FingerprintRow row = fingerprintFile(item.path, stop);
          // A row whose decode was cut short by a stop is dropped, so it is never stored.
          if (stop.stop_requested()) return;
          stamp(row, item);
          item.print = std::move(row);
          item.ready = true;
          std::lock_guard lock(mu);
          finished.push_back(toDecode[k]);
          cv.notify_one();
        }
      });
    }
    std::vector<FingerprintRow> batch;
    int64_t handled = 0;
    auto lastReport = Clock::now();
    // Keeps only the first store error; later failures leave out.status as it is.
    const auto flush = [&] {
      if (batch.empty()) return;
      if (auto st = storeFingerprints(*db, batch); !st && out.status) out.status = Err(st.error());
      batch.clear();
    };
    while (handled < decodeTotal) {
      std::vector<size_t> got;
      {
        std::unique_lock lock(mu);
        // The timed wait lets progress reports continue during long decodes; swapping out the
        // whole list keeps the lock short.
        cv.wait_for(lock, kProgressInterval, [&] { return !finished.empty(); });
        got.swap(finished);
      }
      for (size_t i : got) batch.push_back(items[i].print);
      handled += static_cast<int64_t>(got.size());
      decodedDone.store(handled);
      if (batch.size() >= kStoreBatch) flush();
      if (stop.stop_requested()) break;
      if (progress && (Clock::now() - lastReport >= kProgressInterval || handled == decodeTotal)) {
        lastReport = Clock::now();
        progress(alreadyDone + handled, total, handled, decodeTotal);
      }
    }
    // After the join no worker touches finished; results that arrived after the loop's last swap,
    // as on a stop, are taken here so flush stores them too.
    for (auto& w : workers) w.join();
    {
      std::lock_guard lock(mu);
      for (size_t i : finished) batch.push_back(items[i].print);
      finished.clear();
    }
    flush();
  }
  out.decoded = decodedDone.load();
  // On a stop, followers and copies stay unstored.
  if (stop.stop_requested()) return stopped();
  // Copies take the fingerprint of the file decoded for them.
  std::vector<FingerprintRow> copies;
  // A follower takes its source's print even when that decode failed, so the error is copied as
  // well.
  for (const auto& [i, source] : followers) {
    items[i].print = items[source].print;
    stamp(items[i].print, items[i]);
    items[i].ready = items[i].copied = true;
    ++out.reused;
  }
  // The copies from stored rows and the followers are written in one call.
  for (size_t i : present) {
    if (items[i].copied) copies.push_back(items[i].print);
  }
  if (auto st = storeFingerprints(*db, copies); !st && out.status) out.status = Err(st.error());
  if (progress) progress(total, total, decodeTotal, decodeTotal);
  (void)pruneFingerprints(*db);
  out.fingerprintTime = Clock::now() - started;
  // A store error ends the run here, with no groups.
  if (!out.status) return out;

  // The pictures that have a fingerprint, and their ranks: the most pixels
  // first, then the larger file.
  const auto groupStart = Clock::now();
  std::vector<size_t> usable;
  std::vector<uint64_t> hashes;
  std::vector<int64_t> rank;
  std::vector<Turns> turned;
  for (size_t i : present) {
    const Item& item = items[i];
    if (!item.ready) continue;
    // Stored rows with an error, decoded rows and copies of failures all count as unreadable here.
    if (!item.print.error.empty()) {
      ++out.unreadable;
      note(item.path + ": " + item.print.error);
      continue;
    }
    usable.push_back(i);
    // hashes, rank and turned stay parallel to usable; the indexes in pairs and groups refer to
    // these positions.
    hashes.push_back(options.method == Method::Dct ? item.print.dctHash : item.print.diffHash);
    if (turns) {
      turned.push_back(turnsOf({item.print.dctHash, item.print.dctFlips[0], item.print.dctFlips[1],
                                item.print.dctFlips[2]}));
    }
    const int64_t pixels = item.print.width * item.print.height;
    // The pixel count sits above 20 bits of file size in KiB, so pixels decide and size only
    // breaks ties. Example: 4000x3000 with 5 MiB gives (12000000 << 20) | 5120; sizes of about 1
    // GiB or more share the capped value.
    rank.push_back((pixels << 20) | std::min<int64_t>(item.info.size >> 10, (1 << 20) - 1));
  }
  const std::vector<Pair> pairs = turns ? pairsWithinTurned(hashes, turned, options.distance, stop)
                                        : pairsWithin(hashes, options.distance, stop);
  if (stop.stop_requested()) return stopped();
  const auto groups = groupAroundBest(hashes, rank, pairs, options.distance, turned);
  int64_t number = 0;
  // number runs on across groups, so each FileIndex is unique in the result.
  for (const auto& members : groups) {
    SimilarGroup group;
    // The first member is treated as the group's best, and each distance is measured from it.
    const uint64_t best = hashes[members.front()];
    for (uint32_t m : members) {
      const Item& item = items[usable[m]];
      SimilarFile f;
      f.FileIndex = number++;
      f.FilePath = item.path;
      f.FileSize = item.info.size;
      f.ModTime = item.info.mtimeSec;
      f.Created = item.created;
      f.Width = item.print.width;
      f.Height = item.print.height;
      f.Taken = item.print.taken;
      f.Format = formatOf(item.path);
      f.Distance = turns ? turnedDistance(best, turned[members.front()], hashes[m], turned[m])
                         : hamming(best, hashes[m]);
      group.Files.push_back(std::move(f));
    }
    out.groups.push_back(std::move(group));
  }
  out.groupTime = Clock::now() - groupStart;
  // Example: 1500 unreadable with 1000 listed appends "500 more pictures could not be read".
  if (out.unreadable > static_cast<int64_t>(out.problems.size())) {
    out.problems.push_back(std::to_string(out.unreadable - static_cast<int64_t>(out.problems.size())) +
                           " more pictures could not be read");
  }
  return out;
}

}  // namespace dorvane::similar
