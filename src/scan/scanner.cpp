#include "scan/scanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <mutex>
#include <unordered_map>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/throttle.h"
#include "base/unicode.h"
#include "index/files.h"
#include "index/quarantine_records.h"
#include "platform/desktop.h"
#include "scan/hashpool.h"
#include "scan/walk.h"

namespace dorvane {
namespace {

using Clock = std::chrono::steady_clock;

struct ExistingRecord {
  int64_t size = 0;
  int64_t mtime = 0;    // 0 when unknown
  int64_t created = 0;  // 0 when unknown
  bool hasHash = false;
};

// The whole index in a few large blocks: the paths back to back, one record
// per row, and an open-addressing table over them. Against a node-based map
// of strings this loads in half the time, frees at once and takes a third of
// the memory, which matters for indexes of millions of rows. Read-only once
// sealed, so the walk's threads look up without a lock.
class ExistingIndex {
 public:
  void add(std::string_view path, const ExistingRecord& record) {
    entries_.push_back(Entry{text_.size(), static_cast<uint32_t>(path.size()), record});
    text_.append(path);
  }

  void seal() {
    size_t capacity = 16;
    while (capacity < entries_.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      const std::string_view path = pathOf(entries_[i]);
      for (uint64_t s = hash(path) & mask_;; s = (s + 1) & mask_) {
        if (slots_[s] == 0) {
          slots_[s] = i + 1;
          break;
        }
        if (pathOf(entries_[slots_[s] - 1]) == path) {  // a repeated path: the last row wins
          slots_[s] = i + 1;
          break;
        }
      }
    }
  }

  bool empty() const { return entries_.empty(); }

  const ExistingRecord* find(std::string_view path) const {
    if (slots_.empty()) return nullptr;
    for (uint64_t s = hash(path) & mask_;; s = (s + 1) & mask_) {
      const uint32_t slot = slots_[s];
      if (slot == 0) return nullptr;
      const Entry& e = entries_[slot - 1];
      if (pathOf(e) == path) return &e.record;
    }
  }

 private:
  struct Entry {
    size_t offset;
    uint32_t length;
    ExistingRecord record;
  };

  static uint64_t hash(std::string_view path) { return XXH3_64bits(path.data(), path.size()); }
  std::string_view pathOf(const Entry& e) const { return {text_.data() + e.offset, e.length}; }

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry number + 1; 0 is an empty slot
  uint64_t mask_ = 0;
};

Result<ExistingIndex> loadExisting(Db& db) {
  ExistingIndex existing;
  const Status read = forEachIndexedFile(db, [&](const IndexedFileView& row) {
    existing.add(row.path, ExistingRecord{row.size, row.mtime, row.created, row.hashed});
  });
  if (!read) return Err(read.error());
  existing.seal();
  return existing;
}

// The files of the program's own index: the database and its companions,
// which change while the scan writes and are no user content. Told by the
// system's rule, not by text: the scanned folder may be spelled unlike the
// scan root (other letter case or separators on Windows, a doubled "/").
class DatabaseFiles {
 public:
  explicit DatabaseFiles(std::string dbPath)
      : dbPath_(std::move(dbPath)), nameSize_(paths::baseName(dbPath_).size()) {}

  bool contains(std::string_view path) const {
    const size_t size = paths::baseName(path).size();
    for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
      // The name's length first: the full comparison cleans both paths.
      if (size != nameSize_ + suffix.size()) continue;
      if (paths::sameFilePath(path, dbPath_ + std::string(suffix))) return true;
    }
    return false;
  }

 private:
  std::string dbPath_;
  size_t nameSize_;
};

// The partial hash of each candidate, by position: 16 hex digits, or none.
struct CandidateHashes {
  std::vector<std::array<char, 16>> text;
  std::vector<uint8_t> has;  // 1: text holds the hash
  // An empty text for none, never NULL.
  std::string_view at(size_t i) const {
    return has.empty() || !has[i] ? std::string_view("", 0) : std::string_view(text[i].data(), text[i].size());
  }
};

// Writes candidates [begin, end) with their hashes.
Status insertRows(FileInserter& inserter, const std::deque<CandidateFile>& files, size_t begin,
                  size_t end, const CandidateHashes& hashes) {
  std::vector<FileRowRef> rows;
  rows.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const CandidateFile& f = files[i];
    rows.push_back(FileRowRef{f.name, f.path, f.size, hashes.at(i), f.created, f.mtime});
  }
  return inserter.insert(rows);
}

// Counts of the visitor that every file adds to. Each walk thread adds to a
// stripe of its own (a cache line apart), so the threads do not fight over
// one line; readers add the stripes up.
class StripedCounts {
 public:
  void add(int64_t files, int64_t bytes, int64_t skipped) {
    Stripe& s = stripes_[stripeOfThisThread()];
    s.files.fetch_add(files, std::memory_order_relaxed);
    s.bytes.fetch_add(bytes, std::memory_order_relaxed);
    s.skipped.fetch_add(skipped, std::memory_order_relaxed);
  }
  int64_t files() const { return sum(&Stripe::files); }
  int64_t bytes() const { return sum(&Stripe::bytes); }
  int64_t skipped() const { return sum(&Stripe::skipped); }

 private:
  static constexpr size_t kStripes = 16;
  struct alignas(64) Stripe {
    std::atomic<int64_t> files{0}, bytes{0}, skipped{0};
  };
  static size_t stripeOfThisThread() {
    static std::atomic<size_t> next{0};
    thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return mine;
  }
  int64_t sum(std::atomic<int64_t> Stripe::*field) const {
    int64_t total = 0;
    for (const Stripe& s : stripes_) total += (s.*field).load(std::memory_order_relaxed);
    return total;
  }
  std::array<Stripe, kStripes> stripes_;
};

// What the walk's visitor collects. The counts every file touches are
// lock-free so that the common case, an unchanged file, takes no lock; the
// lists, the seen set and the progress reports are behind the mutex.
struct Collected {
  std::mutex mu;
  ScanStats stats;  // the striped counts are folded in after the walk
  StripedCounts counts;  // files scanned (also the enumerated count), bytes, skipped
  // A deque grows without copying what it holds: a vector of a million
  // files briefly held one and a half times their size while it grew.
  std::deque<CandidateFile> writes;
  std::vector<CandidateFile> backfill;
  std::atomic<int64_t> nextReport{0};  // steady-clock ticks; 0: report the first file at once
};

}  // namespace

// Decides for one file whether its row is unchanged, to be back-filled, or to
// be written, and counts it. Called under the visitor's mutex or, for the
// lock-free case, only with the atomic counters touched.
namespace {

enum class Decision { Unchanged, Backfill, Update, Add };

Decision decide(const ExistingIndex& existing, const std::string& path, int64_t size,
                int64_t mtime, int64_t created, bool hashNow) {
  const ExistingRecord* row = existing.find(path);
  if (!row) return Decision::Add;
  const ExistingRecord& r = *row;
  const bool unchanged =
      r.size == size && (r.mtime == 0 || r.mtime == mtime) && (!hashNow || r.hasHash);
  if (!unchanged) return Decision::Update;
  return (r.mtime == 0 || (r.created == 0 && created != 0)) ? Decision::Backfill
                                                            : Decision::Unchanged;
}

// Records a decided file; the caller holds c.mu unless the decision is Unchanged.
void record(Collected& c, Decision d, CandidateFile&& f) {
  switch (d) {
    case Decision::Unchanged:
      c.counts.add(0, 0, 1);
      return;
    case Decision::Backfill:
      c.counts.add(0, 0, 1);
      c.backfill.push_back(CandidateFile{std::move(f.path), {}, 0, f.created, f.mtime});
      return;
    case Decision::Update:
      ++c.stats.FilesUpdated;
      c.stats.BytesUpdated += f.size;
      break;
    case Decision::Add:
      ++c.stats.FilesAdded;
      c.stats.BytesAdded += f.size;
      break;
  }
  c.writes.push_back(std::move(f));
}

// The filters of the walk, in lower case: the extensions a file may have
// (none: any), and the folder names not entered.
struct Filters {
  std::unordered_set<std::string> extensions;
  std::unordered_set<std::string> excluded;
};

Filters filtersOf(const Config& config) {
  Filters f;
  for (const auto& e : config.ValidExtensions) f.extensions.insert(toLowerUtf8(e));
  for (const auto& e : config.ExcludeFolders) f.excluded.insert(toLowerUtf8(e));
  // Files held in the quarantine are out of the archive until restored.
  f.excluded.insert(toLowerUtf8(kQuarantineFolder));
  return f;
}

// The walk's visitor: filters each file, decides what its row needs and
// records it in Collected. Runs on the walk's threads.
class Visitor {
 public:
  Visitor(const Config& config, const Filters& filters, const std::string& dbPath,
          const ExistingIndex& existing, bool hashNow, SeenSet* seen,
          const ScanProgressFn& progress, Collected& c)
      : config_(config),
        filters_(filters),
        databaseFiles_(dbPath),
        existing_(existing),
        hashNow_(hashNow),
        seen_(seen),
        progress_(progress),
        c_(c) {}

  void visit(const std::string& path, const WalkEntry& entry) {
    const std::optional<FileInfo> info = admitted(path, entry);
    if (!info) return;
    const int64_t created = platform::getCreationTime(*info);
    const int64_t mtime = info->mtimeSec;

    const bool report = progress_ && Clock::now().time_since_epoch().count() >=
                                         c_.nextReport.load(std::memory_order_relaxed);

    const Decision d = decide(existing_, path, info->size, mtime, created, hashNow_);
    if (d == Decision::Unchanged && !seen_ && !report) {
      // The common case of a rescan: no lock, no copy of the path.
      c_.counts.add(1, info->size, 1);
      return;
    }
    // Built before taking the lock, so that the copies are made outside it.
    CandidateFile file{path, {}, info->size, created, mtime};
    if (d == Decision::Update || d == Decision::Add) file.name = entry.name();
    std::optional<std::string> seenPath;
    if (seen_) seenPath = path;

    std::lock_guard lock(c_.mu);
    // Counted under the lock, so that the first report says 1: files take the
    // lock-free way only once the first report is made.
    c_.counts.add(1, info->size, 0);
    if (seen_) seen_->insert(std::move(*seenPath));
    if (progress_) reportIfDue();
    record(c_, d, std::move(file));
  }

 private:
  // The file's information when it passes the filters.
  std::optional<FileInfo> admitted(const std::string& path, const WalkEntry& entry) const {
    if (databaseFiles_.contains(path)) return std::nullopt;
    // A link replacement killed part-way leaves this second name of a kept
    // file; indexed, it would count as one more copy of it.
    if (isLinkLeftoverName(entry.name())) return std::nullopt;
    if (!filters_.extensions.empty() &&
        !filters_.extensions.contains(toLowerUtf8(paths::extension(entry.name())))) {
      return std::nullopt;
    }
    auto info = entry.info();
    // A link is no file of its own: indexed, it would form a group with its
    // target and count as that file's remaining copy.
    if (!info || info->isDirectory || info->isSymlink) return std::nullopt;
    if (info->size < config_.MinFileSize) return std::nullopt;
    return std::move(*info);
  }

  // Called under c_.mu.
  void reportIfDue() {
    const auto now = Clock::now().time_since_epoch().count();
    if (now < c_.nextReport.load(std::memory_order_relaxed)) return;
    c_.nextReport.store(
        now + std::chrono::duration_cast<Clock::duration>(kProgressInterval).count(),
        std::memory_order_relaxed);
    // Read under the lock, so successive reports never go down.
    progress_("enumerate", c_.counts.files(), 0);
  }

  const Config& config_;
  const Filters& filters_;
  const DatabaseFiles databaseFiles_;
  const ExistingIndex& existing_;
  const bool hashNow_;
  SeenSet* const seen_;
  const ScanProgressFn& progress_;
  Collected& c_;
};

// Drops the hashes made with another chunk size than configured; answers
// whether the index already records the configured one.
Result<bool> matchChunkSize(Db& db, const std::string& chunkText) {
  const auto stored = GetDBMeta(db, kMetaHashChunkSize);
  if (stored && !stored->empty() && *stored != chunkText) {
    if (auto st = InvalidateHashes(db); !st) return Err("invalidating hashes: " + st.error());
  }
  return stored && *stored == chunkText;
}

// Written in path order: the primary-key index then grows at nearby pages
// instead of at random ones, which makes a large first scan much cheaper.
void sortByPath(std::deque<CandidateFile>& files) {
  std::sort(files.begin(), files.end(),
            [](const CandidateFile& a, const CandidateFile& b) { return a.path < b.path; });
}

// The partial hashes of the files to write, with their count, bytes and time
// in stats.
CandidateHashes hashCandidates(std::stop_token stop, const Config& config,
                               const std::deque<CandidateFile>& writes,
                               const ScanProgressFn& progress, FileSystem& fs, ScanStats& stats) {
  CandidateHashes hashes;
  const auto n = static_cast<int64_t>(writes.size());
  stats.HashFiles = n;
  std::function<void()> tick;
  if (progress) {
    progress("hash", 0, n);
    tick = throttle(n, kProgressInterval,
                    [&progress](int64_t done, int64_t total) { progress("hash", done, total); });
  }
  // By position, beside the list: no second copy of the paths and no map
  // from path to hash, which for a million files took hundreds of MB. A
  // file that changed between the listing and the read gets no hash: its
  // row records the size and time of the listing, and the duplicate search
  // hashes it once they are current.
  hashes.text.resize(writes.size());
  hashes.has.assign(writes.size(), 0);
  const auto hashStart = Clock::now();
  hashEach(
      stop, writes.size(), [&](size_t i) { return writes[i].path; }, config.HashChunkSize,
      config.HashWorkers, tick,
      [&](size_t i, HashedFile&& file) {
        const CandidateFile& f = writes[i];
        if (file.hash.size() != hashes.text[i].size()) return;
        if (file.stamped && (file.size != f.size || file.mtimeSec != f.mtime)) return;
        std::memcpy(hashes.text[i].data(), file.hash.data(), file.hash.size());
        hashes.has[i] = 1;
      },
      fs);
  stats.HashDuration = Clock::now() - hashStart;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (!hashes.has[i]) continue;
    const int64_t chunk = config.HashChunkSize;
    stats.HashBytes += (chunk > 0 && chunk < writes[i].size) ? chunk : writes[i].size;
  }
  return hashes;
}

// Writes the rows in transactions of kWriteBatchRows; the committed ones stay
// when a later batch fails or the scan is stopped (then Stopped()).
Status writeRows(std::stop_token stop, Db& db, const std::deque<CandidateFile>& writes,
                 const CandidateHashes& hashes, bool emptyIndex, const ScanProgressFn& progress) {
  const size_t total = writes.size();
  if (progress && total > 0) progress("write", 0, static_cast<int64_t>(total));
  // Built after a large first fill rather than row by row during it; also
  // rebuilt when the writing stops early (see DropSecondaryIndexes).
  struct SecondaryIndexes {
    Db* db = nullptr;
    ~SecondaryIndexes() {
      if (db) (void)CreateSecondaryIndexes(*db);
    }
  } secondary;
  if (emptyIndex && total >= kDeferIndexesRows && DropSecondaryIndexes(db)) secondary.db = &db;
  // A first fill appends in path order and reads nothing back: a few pages
  // of cache do, where the usual 64 MiB would only fill with written pages.
  if (emptyIndex) (void)db.exec("PRAGMA cache_size=-8192");
  if (total > 0) {
    FileInserter inserter(db);
    for (size_t begin = 0; begin < total; begin += kWriteBatchRows) {
      if (stop.stop_requested()) return Err(Stopped());
      const size_t end = std::min(total, begin + kWriteBatchRows);
      auto tx = Transaction::begin(db);
      if (!tx) return Err(tx.error());
      if (auto st = insertRows(inserter, writes, begin, end, hashes); !st) {
        return Err("inserting files: " + st.error());  // the transaction rolls back
      }
      if (auto st = tx->commit(); !st) return st;
      if (progress) progress("write", static_cast<int64_t>(end), static_cast<int64_t>(total));
    }
  }
  if (secondary.db) {
    secondary.db = nullptr;
    if (auto st = CreateSecondaryIndexes(db); !st) return Err("creating indexes: " + st.error());
  }
  return {};
}

// A result whose failure is the index's (see ScanFolderResult::indexFailed).
ScanFolderResult indexFailure(ScanFolderResult out, Status status) {
  out.status = std::move(status);
  out.indexFailed = true;
  return out;
}

}  // namespace

ScanFolderResult ScanFolder(std::stop_token stop, const Config& config, const std::string& folder,
                            bool hashNow, SeenSet* seen, const ScanProgressFn& progress,
                            FileSystem& fs) {
  const auto start = Clock::now();
  ScanFolderResult out;
  const std::string dbPath = defaultDBPath(config);
  auto db = OpenDB(dbPath);
  if (!db) return indexFailure(std::move(out), Err(db.error()));
  const std::string chunkText = std::to_string(config.HashChunkSize);
  const auto chunkRecorded = matchChunkSize(*db, chunkText);
  if (!chunkRecorded) return indexFailure(std::move(out), Err(chunkRecorded.error()));

  // The index as it is, then the walk that sorts the folder's files against it.
  auto phase = Clock::now();
  auto existing = loadExisting(*db);
  const auto loadDuration = Clock::now() - phase;
  if (!existing) return indexFailure(std::move(out), Err(existing.error()));
  const bool emptyIndex = existing->empty();
  const Filters filters = filtersOf(config);
  Collected c;
  Visitor visitor(config, filters, dbPath, *existing, hashNow, seen, progress, c);
  phase = Clock::now();
  WalkResult walk = parallelWalk(
      stop, folder, config.WalkWorkers, filters.excluded,
      [&](const std::string& path, const WalkEntry& entry) { visitor.visit(path, entry); }, fs);
  const auto walkDuration = Clock::now() - phase;
  // The existing rows are no longer needed; free them before hashing and writing.
  *existing = ExistingIndex();
  c.stats.FilesScanned = c.counts.files();
  c.stats.BytesScanned = c.counts.bytes();
  c.stats.FilesSkipped = c.counts.skipped();
  out.stats = std::move(c.stats);
  out.stats.LoadDuration = loadDuration;
  out.stats.WalkDuration = walkDuration;
  out.stats.FailedDirs = std::move(walk.FailedDirs);
  if (progress && out.stats.FilesScanned > 0) progress("enumerate", out.stats.FilesScanned, 0);
  if (!walk.status || stop.stop_requested()) {
    out.status = stop.stop_requested() ? Err(Stopped()) : walk.status;
    return out;
  }

  // The new and changed files: hashed when asked, then written.
  sortByPath(c.writes);
  CandidateHashes hashes;
  if (hashNow && !c.writes.empty()) {
    hashes = hashCandidates(stop, config, c.writes, progress, fs, out.stats);
  }
  if (stop.stop_requested()) {
    out.status = Err(Stopped());
    return out;
  }
  phase = Clock::now();
  if (auto st = writeRows(stop, *db, c.writes, hashes, emptyIndex, progress); !st) {
    if (st.error().code() != ErrorCode::Stopped) return indexFailure(std::move(out), st);
    out.status = st;
    return out;
  }
  out.stats.WriteDuration = Clock::now() - phase;

  // The times of unchanged rows that lacked them, and the chunk size the
  // hashes were made with (rewriting an equal value would only cost a commit).
  if (auto st = backfillTimes(stop, *db, c.backfill); !st) return indexFailure(std::move(out), st);
  if (auto st = *chunkRecorded ? Status{} : SetDBMeta(*db, kMetaHashChunkSize, chunkText); !st) {
    return indexFailure(std::move(out), st);
  }
  out.stats.Duration = Clock::now() - start;
  return out;
}

Status backfillTimes(std::stop_token stop, Db& db, const std::vector<CandidateFile>& files) {
  for (size_t begin = 0; begin < files.size(); begin += kWriteBatchRows) {
    if (stop.stop_requested()) return Err(Stopped());
    const size_t end = std::min(files.size(), begin + kWriteBatchRows);
    auto tx = Transaction::begin(db);
    if (!tx) return Err(tx.error());
    std::vector<FileTimesRef> rows;
    rows.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) rows.push_back({files[i].path, files[i].created, files[i].mtime});
    if (auto st = setFileTimes(db, rows); !st) return st;
    if (auto st = tx->commit(); !st) return st;
  }
  return {};
}

}  // namespace dorvane
