#include "find/compare.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "base/unicode.h"
#include "index/quarantine_records.h"
#include "platform/paths.h"
#include "scan/hashpool.h"
#include "scan/walk.h"

namespace dorvane {
namespace {

using Clock = std::chrono::steady_clock;

// Below this ratio of index rows per candidate size, one indexed query per
// size is cheaper than one pass over the whole table.

struct FolderFile {
  std::string path;
  std::string name;
  int64_t size = 0;
};

using RowsBySize = std::unordered_map<int64_t, std::vector<FileRecord>>;

// The rows of the given sizes (ascending), each size's rows in table order
// (the order a full read of the table returns them).
Result<RowsBySize> loadRows(Db& db, const std::vector<int64_t>& sizes,
                            std::unordered_map<std::string, uint64_t>& heads) {
  RowsBySize rows;
  const Status read = forEachRowOfSizes(db, sizes, [&](const HashedRowView& row) {
    rows[row.size].push_back(FileRecord{.FileName = std::string(row.name),
                                        .FilePath = std::string(row.path),
                                        .FileSize = row.size,
                                        .FileHash = std::string(row.hash)});
    if (row.head) heads.emplace(std::string(row.path), *row.head);
  });
  if (!read) return Err(read.error());
  return rows;
}

// The index database and its companion files are no user content: listing
// them as new files would invite copying or deleting the live index.
class IndexFiles {
 public:
  explicit IndexFiles(const std::string& dbPath) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) names_.push_back(dbPath + suffix);
  }
  bool contains(const std::string& path) const {
    return std::any_of(names_.begin(), names_.end(),
                       [&](const std::string& n) { return paths::sameFilePath(path, n); });
  }

 private:
  std::vector<std::string> names_;
};

std::unordered_set<std::string> loweredSet(const std::vector<std::string>& items) {
  std::unordered_set<std::string> out;
  for (const auto& item : items) out.insert(toLowerUtf8(item));
  return out;
}

// What the per-file step collects, behind one lock, in enumeration order.
struct Listing {
  std::mutex mu;
  std::vector<FolderFile> files;
};

// Lists the folder's own files in name order (no subfolders).
Status listFolder(std::stop_token stop, const std::string& folder, const WalkVisitor& visit,
                  FileSystem& fs) {
  auto dir = fs.openDirectory(folder);
  if (!dir) return Err("reading folder " + folder + ": " + dir.error());
  if (!(*dir)->error().empty()) {
    logErrorf("cannot read directory %s: %s", folder, (*dir)->error());
  }
  std::vector<const DirEntry*> entries;
  for (const DirEntry& e : (*dir)->entries()) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry* a, const DirEntry* b) { return a->name < b->name; });
  for (const DirEntry* e : entries) {
    if (stop.stop_requested()) return Err(Stopped());
    if (e->type == EntryType::Directory) continue;
    visit(paths::join(folder, e->name), WalkEntry(**dir, *e));
  }
  return {};
}

}  // namespace

std::string shortHash(const std::string& hash) { return hash.substr(0, 8); }

Status checkChunkSize(Db& db, int64_t configured) {
  const std::string current = std::to_string(configured);
  const auto stored = GetDBMeta(db, kMetaHashChunkSize);
  if (stored && !stored->empty() && *stored != current) {
    return Err("hash_chunk_size changed (" + *stored + " -> " + current +
               "). DB hashes are invalid. Please re-scan the database first");
  }
  return {};
}

Status keepHeadsOf(Db& db, int64_t headBytes) {
  const std::string current = std::to_string(headBytes);
  auto stored = GetDBMeta(db, kMetaHeadBytes);
  if (!stored) return Err(stored.error());
  if (*stored == current) return {};
  // Heads of another length must go before any is used; an index that cannot
  // record the length (read-only) is still searched.
  if (!stored->empty()) {
    if (auto st = ClearHeadHashes(db); !st) return st;
  }
  if (auto st = SetDBMeta(db, kMetaHeadBytes, current); !st) logErrorf("recording the head length: %s", st.error());
  return {};
}

Result<Db> openForSearch(const std::string& dbPath, int64_t chunkSize) {
  auto db = OpenExistingDB(dbPath);
  if (!db) return Err(db.error());
  if (auto st = checkChunkSize(*db, chunkSize); !st) return Err(st.error());
  if (auto st = keepHeadsOf(*db, headBytesFor(chunkSize)); !st) return Err(st.error());
  return db;
}

namespace {

// What the comparison learns of the files, phase by phase.
struct Known {
  RowsBySize rows;                                  // the index rows of the folder's sizes
  std::unordered_map<std::string, uint64_t> heads;  // path -> head hash, stored or read now
  std::unordered_set<std::string> headsRead;        // the paths whose head was read now
  HashMap hashes;                                   // path -> chunk hash computed now
};

// The folder's files that pass the filters, in enumeration order; with
// includeSubfolders the whole tree below it.
Status listFiles(std::stop_token stop, const Config& config, const std::string& folder,
                 const std::string& dbPath, bool includeSubfolders, FileSystem& fs,
                 std::vector<FolderFile>& files) {
  const auto extensions = loweredSet(config.ValidExtensions);
  auto excluded = loweredSet(config.ExcludeFolders);
  excluded.insert(toLowerUtf8(kQuarantineFolder));  // held files are out of the archive
  const IndexFiles indexFiles(dbPath);
  Listing listing;
  const WalkVisitor visit = [&](const std::string& path, const WalkEntry& entry) {
    if (!extensions.empty() && !extensions.contains(toLowerUtf8(paths::extension(entry.name())))) {
      return;
    }
    auto info = entry.info();
    // A link is not a new file: its target is compared where it lies.
    if (!info || info->isDirectory || info->isSymlink) return;
    if (info->size < config.MinFileSize) return;
    if (indexFiles.contains(path)) return;
    std::lock_guard lock(listing.mu);
    listing.files.push_back(FolderFile{path, entry.name(), info->size});
  };

  Status listed;
  if (includeSubfolders) {
    WalkResult walk = parallelWalk(stop, folder, config.WalkWorkers, excluded, visit, fs);
    if (!walk.status && walk.status.error().code() != ErrorCode::Stopped) {
      listed = Err("reading folder " + folder + ": " + walk.status.error());
    } else {
      listed = walk.status;
    }
  } else {
    listed = listFolder(stop, folder, visit, fs);
  }
  files = std::move(listing.files);
  return listed;
}

std::vector<int64_t> distinctSizes(const std::vector<FolderFile>& files) {
  std::vector<int64_t> sizes;
  for (const auto& f : files) sizes.push_back(f.size);
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

// Files of a size the index has are candidates; the others are new without
// further work and go to unique. Both keep the enumeration order.
std::vector<FolderFile> splitBySize(std::vector<FolderFile>&& files, const RowsBySize& rows,
                                    std::vector<FileRecord>& unique) {
  std::vector<FolderFile> candidates;
  for (FolderFile& f : files) {
    if (rows.contains(f.size)) {
      candidates.push_back(std::move(f));
    } else {
      unique.push_back(FileRecord{std::move(f.name), std::move(f.path), f.size, {}, 0});
    }
  }
  std::vector<FolderFile>().swap(files);
  return candidates;
}

// The heads to read: of the candidates and of the rows of their sizes that
// have neither hash nor head; a path is read once even when it is both (a
// folder inside the tree).
std::vector<std::string> headsToRead(const std::vector<FolderFile>& candidates,
                                     const Known& known) {
  std::vector<std::string> toHead;
  std::unordered_set<std::string_view> listedPaths;
  for (const auto& c : candidates) {
    if (listedPaths.insert(c.path).second) toHead.push_back(c.path);
  }
  for (const auto& [size, records] : known.rows) {
    for (const auto& r : records) {
      if (r.FileHash.empty() && !known.heads.contains(r.FilePath) &&
          listedPaths.insert(r.FilePath).second) {
        toHead.push_back(r.FilePath);
      }
    }
  }
  return toHead;
}

// Reads the heads of toHead; a file no longer than the head gets its chunk
// hash from the same read.
void readHeads(std::stop_token stop, const std::vector<std::string>& toHead, int64_t headLen,
               int workers, const std::function<void()>& tick, FileSystem& fs, Known& known) {
  std::mutex mu;
  hashEach(
      stop, toHead.size(), [&](size_t i) { return toHead[i]; }, headLen, workers, tick,
      [&](size_t i, HashedFile&& file) {
        std::lock_guard lock(mu);
        known.heads[toHead[i]] = file.digest;
        known.headsRead.insert(toHead[i]);
        if (file.stamped && file.size <= headLen)
          known.hashes.emplace(toHead[i], std::move(file.hash));
      },
      fs);
}

// The chunks to read: of the candidates whose head a row of their size
// (other than their own) holds, or may hold, and of the rows whose head such
// a candidate holds. A file no longer than the head gets its head as its
// chunk hash instead.
std::vector<std::string> chunksToRead(const std::vector<FolderFile>& candidates, Known& known,
                                      int64_t headLen) {
  // Per size, how many candidates and how many rows hold each head; rows
  // hashed without a stored head leave their size open.
  std::unordered_map<int64_t, std::unordered_map<uint64_t, std::pair<int, int>>> headCount;
  std::unordered_set<int64_t> openSizes;
  for (const auto& c : candidates) {
    if (const auto h = known.heads.find(c.path); h != known.heads.end()) {
      ++headCount[c.size][h->second].first;
    }
  }
  for (const auto& [size, records] : known.rows) {
    for (const auto& r : records) {
      if (const auto h = known.heads.find(r.FilePath); h != known.heads.end()) {
        ++headCount[size][h->second].second;
      } else if (!r.FileHash.empty()) {
        openSizes.insert(size);
      }
    }
  }
  std::vector<std::string> toHash;
  std::unordered_set<std::string_view> listedPaths;
  const auto addChunk = [&](const std::string& path, int64_t size) {
    if (known.hashes.contains(path) || !listedPaths.insert(path).second) return;
    if (size <= headLen) {
      known.hashes.emplace(path, hashText(known.heads.at(path)));  // the head is the whole file
    } else {
      toHash.push_back(path);
    }
  };
  std::unordered_set<std::string_view> candidatePaths;
  for (const auto& c : candidates) candidatePaths.insert(c.path);
  std::unordered_set<std::string_view> rowPaths;
  for (const auto& [size, records] : known.rows) {
    for (const auto& r : records) rowPaths.insert(r.FilePath);
  }
  // A candidate meets the rows other than its own; a row without a hash
  // meets the candidates other than itself.
  for (const auto& c : candidates) {
    const auto h = known.heads.find(c.path);
    if (h == known.heads.end()) continue;  // unreadable
    const int otherRows = headCount[c.size][h->second].second - (rowPaths.contains(c.path) ? 1 : 0);
    if (otherRows > 0 || openSizes.contains(c.size)) addChunk(c.path, c.size);
  }
  for (const auto& [size, records] : known.rows) {
    for (const auto& r : records) {
      if (!r.FileHash.empty()) continue;
      const auto h = known.heads.find(r.FilePath);
      if (h == known.heads.end()) continue;
      const int otherCandidates =
          headCount[size][h->second].first - (candidatePaths.contains(r.FilePath) ? 1 : 0);
      if (otherCandidates > 0) addChunk(r.FilePath, size);
    }
  }
  return toHash;
}

// Each size's rows by hash (stored, or computed now), in table order: a
// folder file then meets only the rows of its own content, never every row
// of its size (1,000 files against 200,000 rows of one size).
using RowsByHash =
    std::unordered_map<int64_t,
                       std::unordered_map<std::string_view, std::vector<const FileRecord*>>>;

RowsByHash rowsByHash(const Known& known) {
  RowsByHash byHash;
  for (const auto& [size, records] : known.rows) {
    auto& bucket = byHash[size];
    for (const FileRecord& row : records) {
      const std::string* rowHash = &row.FileHash;
      if (rowHash->empty()) {
        const auto computed = known.hashes.find(row.FilePath);
        if (computed == known.hashes.end()) continue;
        rowHash = &computed->second;
      }
      bucket[*rowHash].push_back(&row);
    }
  }
  return byHash;
}

// Per size, the readable folder files met: how many and the first one's path.
using Met = std::unordered_map<int64_t, std::pair<int64_t, const std::string*>>;

// Puts each candidate among the duplicates (once per row of its content other
// than its own file) or the unique files.
Met matchCandidates(std::stop_token stop, const std::vector<FolderFile>& candidates,
                    const Known& known, const RowsByHash& byHash, CompareOutcome& out) {
  Met met;
  for (const FolderFile& c : candidates) {
    if (stop.stop_requested()) break;
    const auto own = known.hashes.find(c.path);
    if (own == known.hashes.end()) {
      // Its head, which no row of its size holds, tells it new; with no
      // head it could not be read and is in neither list.
      if (known.heads.contains(c.path)) {
        out.unique.push_back(FileRecord{c.name, c.path, c.size, {}, 0});
        out.stats.BytesCompared += c.size;
      }
      continue;
    }
    auto& seen = met[c.size];
    if (seen.first++ == 0) seen.second = &c.path;
    bool matched = false;
    if (const auto size = byHash.find(c.size); size != byHash.end()) {
      if (const auto same = size->second.find(own->second); same != size->second.end()) {
        for (const FileRecord* row : same->second) {
          if (paths::sameFilePath(row->FilePath, c.path)) continue;
          out.duplicates.push_back(
              Duplicate{FileRecord{c.name, c.path, c.size, own->second, 0}, *row});
          matched = true;
        }
      }
    }
    if (!matched) out.unique.push_back(FileRecord{c.name, c.path, c.size, own->second, 0});
    out.stats.BytesCompared += c.size;
  }
  return met;
}

// The computed row hashes to write back: those a folder file other than the
// row's own file was compared with.
HashMap hashesToStore(const Met& met, const Known& known) {
  HashMap writeBack;
  for (const auto& [size, seen] : met) {
    for (const FileRecord& row : known.rows.at(size)) {
      if (!row.FileHash.empty()) continue;
      const auto computed = known.hashes.find(row.FilePath);
      if (computed == known.hashes.end()) continue;
      if (seen.first == 1 && paths::sameFilePath(row.FilePath, *seen.second)) continue;
      writeBack.emplace(row.FilePath, computed->second);
    }
  }
  return writeBack;
}

// The heads read of index rows, unless stopped.
std::vector<std::pair<std::string, uint64_t>> headsToStore(std::stop_token stop,
                                                           const Known& known) {
  std::vector<std::pair<std::string, uint64_t>> headsBack;
  for (const auto& [size, records] : known.rows) {
    for (const FileRecord& row : records) {
      if (known.headsRead.contains(row.FilePath) && !stop.stop_requested()) {
        headsBack.emplace_back(row.FilePath, known.heads.at(row.FilePath));
      }
    }
  }
  return headsBack;
}

}  // namespace

CompareOutcome CompareFolderCollect(std::stop_token stop, const Config& config,
                                    const std::string& folder, const std::string& dbPath,
                                    bool includeSubfolders, const ProgressReport& progress,
                                    FileSystem& fs) {
  const auto start = Clock::now();
  CompareOutcome out;
  const auto fail = [&](Error error) -> CompareOutcome& {
    out.status = Err(std::move(error));
    return out;
  };

  auto db = openForSearch(dbPath, config.HashChunkSize);
  if (!db) return fail(db.error());
  const int64_t headLen = headBytesFor(config.HashChunkSize);

  auto phase = Clock::now();
  std::vector<FolderFile> files;
  const Status listed = listFiles(stop, config, folder, dbPath, includeSubfolders, fs, files);
  out.phases.enumerate = Clock::now() - phase;
  if (stop.stop_requested()) return fail(Stopped());
  if (!listed) return fail(listed.error());
  out.stats.FilesCompared = static_cast<int64_t>(files.size());

  // The index rows of the folder's sizes; the folder files of other sizes
  // are new.
  const std::vector<int64_t> sizes = distinctSizes(files);
  phase = Clock::now();
  Known known;
  auto rows = loadRows(*db, sizes, known.heads);
  if (!rows) return fail(rows.error());
  known.rows = std::move(*rows);
  out.phases.loadRows = Clock::now() - phase;
  for (const auto& [size, records] : known.rows)
    out.phases.rowsLoaded += static_cast<int64_t>(records.size());
  const std::vector<FolderFile> candidates = splitBySize(std::move(files), known.rows, out.unique);

  // The same two stages as the duplicate search: the heads, then the chunks
  // of the files whose head another file of their size holds. Files no
  // longer than the head are read whole by the first stage.
  const std::vector<std::string> toHead = headsToRead(candidates, known);
  std::function<void()> tick;
  if (progress) {
    const auto total = static_cast<int64_t>(2 * toHead.size());
    progress(0, total);
    tick = throttle(total, kProgressInterval, progress);
  }
  phase = Clock::now();
  readHeads(stop, toHead, headLen, config.HashWorkers, tick, fs, known);
  if (stop.stop_requested()) return fail(Stopped());
  const std::vector<std::string> toHash = chunksToRead(candidates, known, headLen);
  out.phases.headed = static_cast<int64_t>(toHead.size());
  out.phases.hashed = static_cast<int64_t>(toHash.size());
  for (size_t i = toHash.size(); i < toHead.size(); ++i) {
    if (tick) tick();  // the files decided by their heads
  }
  known.hashes.merge(hashPool(stop, toHash, config.HashChunkSize, config.HashWorkers, tick, fs));
  out.phases.hash = Clock::now() - phase;

  phase = Clock::now();
  const Met met = matchCandidates(stop, candidates, known, rowsByHash(known), out);
  const HashMap writeBack = hashesToStore(met, known);
  out.phases.match = Clock::now() - phase;

  const auto headsBack = headsToStore(stop, known);
  phase = Clock::now();
  if (auto st = storeHashes(*db, writeBack); !st) {
    logErrorf("storing hashes in %s: %s", dbPath, st.error());
  }
  if (auto st = storeHeads(*db, headsBack); !st) {
    logErrorf("storing head hashes in %s: %s", dbPath, st.error());
  }
  out.phases.store = Clock::now() - phase;
  if (stop.stop_requested()) return fail(Stopped());
  out.stats.Duration = Clock::now() - start;
  return out;
}

}  // namespace dorvane
