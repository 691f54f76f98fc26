#include "find/confirm.h"

#define XXH_STATIC_LINKING_ONLY
#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/log.h"
#include "base/timefmt.h"
#include "find/compare.h"
#include "index/content_hashes.h"
#include "index/database.h"
#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane {
namespace {

// One name of a file in a group, as the confirmation sees it now.
struct Member {
  std::string path;
  const DBDupeFile* entry = nullptr;  // the entry the name came from
  FileInfo info;
  // The content key: the whole-content hash, or empty while it is still to be read.
  std::string key;
  std::vector<std::string> links;  // further names of the same file
  bool dropped = false;
  int64_t job = -1;  // position in the read list
};

struct GroupWork {
  const DBDupeGroup* in = nullptr;
  std::vector<Member> members;
  bool coveredByPartialHash = false;  // no larger than the hash chunk
  bool complete = true;               // every read it needed has ended
  bool confirmedAsItCame = false;     // handed back as it came, and confirmed
  bool intact = true;                 // no member was dropped
};

enum class ReadState { Pending, Done, Changed, Failed, Stopped };

struct ReadJob {
  size_t group = 0;
  size_t member = 0;
  std::string path;
  int64_t size = 0;
  int64_t mtime = 0;
  std::optional<FileId> id;
  ReadState state = ReadState::Pending;
  std::string digest;
};

// The whole-content hash of job's file (XXH3, 128 bits), read through buffer.
// A non-cryptographic hash keeps the reading, not the hashing, the limit; it
// only decides what is shown as a group: a delete still proves the copy with a
// whole-file SHA-256 comparison of its own. The file must
// still have the size and time it had when the job was planned, before and
// after the read: a file changed meanwhile is no proof of anything.
void readWhole(ReadJob& job, char* buffer, size_t bufferSize, const std::stop_token& stop,
               FileSystem& fs, std::atomic<int64_t>& doneBytes,
               const std::function<void(bool)>& report, std::string& error) {
  auto file = fs.openRead(job.path);
  if (!file) {
    job.state = ReadState::Failed;
    error = "open " + job.path + ": " + file.error();
    return;
  }
  (*file)->adviseSequential();
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  int64_t read = 0;
  for (;;) {
    if (stop.stop_requested()) {
      job.state = ReadState::Stopped;
      return;
    }
    auto n = (*file)->read(buffer, bufferSize);
    if (!n) {
      job.state = ReadState::Failed;
      error = "read " + job.path + ": " + n.error();
      return;
    }
    if (*n == 0) break;
    XXH3_128bits_update(&state, buffer, *n);
    read += static_cast<int64_t>(*n);
    doneBytes.fetch_add(static_cast<int64_t>(*n), std::memory_order_relaxed);
    report(false);  // a file of many gigabytes shows progress too
  }
  const XXH128_hash_t digest = XXH3_128bits_digest(&state);
  const std::optional<FileId> openedId = (*file)->identity();
  file->reset();
  auto after = fs.info(job.path);
  if (read != job.size || !after || after->size != job.size || after->mtimeSec != job.mtime ||
      (openedId && job.id && *openedId != *job.id)) {
    job.state = ReadState::Changed;
    return;
  }
  job.digest = fmt::format("{:016x}{:016x}", digest.high64, digest.low64);
  job.state = ReadState::Done;
}

// Reads the jobs on several threads, in list order; answers the errors met.
std::vector<std::string> readAll(std::vector<ReadJob>& jobs, int workers,
                                 const std::stop_token& stop, FileSystem& fs,
                                 const ConfirmProgress& progress, int64_t totalBytes) {
  std::atomic<size_t> next{0};
  std::atomic<int64_t> doneBytes{0};
  std::atomic<int64_t> doneFiles{0};
  std::atomic<int64_t> lastReportNs{0};
  const auto total = static_cast<int64_t>(jobs.size());
  const std::function<void(bool)> report = [&](bool force) {
    if (!progress) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = lastReportNs.load(std::memory_order_relaxed);
    if (!force && now - last < std::chrono::nanoseconds(kProgressInterval).count()) return;
    if (!lastReportNs.compare_exchange_strong(last, now, std::memory_order_relaxed) && !force) {
      return;
    }
    progress(doneBytes.load(std::memory_order_relaxed), totalBytes,
             doneFiles.load(std::memory_order_relaxed), total);
  };
  const int count = hashWorkerCount(jobs.size(), workers);
  std::vector<std::string> errors(static_cast<size_t>(count));
  auto work = [&](size_t self) {
    const std::unique_ptr<char[]> buffer(new char[kConfirmReadBuffer]);
    for (;;) {
      if (stop.stop_requested()) return;
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= jobs.size()) return;
      std::string error;
      readWhole(jobs[i], buffer.get(), kConfirmReadBuffer, stop, fs, doneBytes, report, error);
      if (!error.empty()) errors[self] = std::move(error);
      doneFiles.fetch_add(1, std::memory_order_relaxed);
      report(false);
    }
  };
  {
    std::vector<std::jthread> threads;
    for (int t = 1; t < count; ++t) threads.emplace_back(work, static_cast<size_t>(t));
    work(0);
  }
  report(true);
  std::erase(errors, std::string());
  return errors;
}

int64_t reclaimable(const DBDupeGroup& g) {
  int64_t out = 0;
  const auto copies = static_cast<int64_t>(g.Files.size());
  if (copies < 2) return 0;
  if (__builtin_mul_overflow(g.FileSize, copies - 1, &out)) {
    return std::numeric_limits<int64_t>::max();
  }
  return out;
}

// The group's names with their files looked up; names of one file collapse
// into one member (the first by path), and names that are gone, changed in
// size, or no longer plain files are dropped.
GroupWork lookUp(const DBDupeGroup& g, FileSystem& fs, ConfirmStats& stats) {
  GroupWork w;
  w.in = &g;
  struct Name {
    std::string path;
    const DBDupeFile* entry;
  };
  std::vector<Name> names;
  for (const DBDupeFile& f : g.Files) {
    names.push_back({f.FilePath, &f});
    for (const std::string& link : f.HardLinks) names.push_back({link, &f});
  }
  std::sort(names.begin(), names.end(),
            [](const Name& a, const Name& b) { return a.path < b.path; });
  for (Name& n : names) {
    auto info = fs.info(n.path);
    if (!info || info->isDirectory || info->isSymlink || info->size != g.FileSize) {
      ++stats.filesChanged;
      w.intact = false;
      continue;
    }
    bool linked = false;
    if (info->id) {
      for (Member& m : w.members) {
        if (m.info.id && *m.info.id == *info->id) {
          m.links.push_back(std::move(n.path));
          linked = true;
          break;
        }
      }
    }
    if (linked) continue;
    Member m;
    m.path = std::move(n.path);
    m.entry = n.entry;
    m.info = *info;
    w.members.push_back(std::move(m));
  }
  return w;
}

// Whether every name of g has a stored whole-content hash for g's size; what
// the file is now is looked up afterwards, for these groups only.
bool everyNameStored(ConfirmLookups& lookups, const DBDupeGroup& g) {
  const auto stored = [&](const std::string& path) {
    auto row = lookups.stored(path);
    return row && *row && (*row)->size == g.FileSize;
  };
  for (const DBDupeFile& f : g.Files) {
    if (!stored(f.FilePath)) return false;
    for (const std::string& link : f.HardLinks) {
      if (!stored(link)) return false;
    }
  }
  return true;
}

// What is to be done for the groups: each group's members with their keys
// where known, and the files to read whole.
struct Plan {
  std::vector<GroupWork> work;  // one per group handed in, in their order
  std::vector<ReadJob> jobs;
  int64_t totalBytes = 0;
};

// A group handed back as it came, unconfirmed unless confirmedAsItCame.
GroupWork asItCame(const DBDupeGroup& g, bool confirmedAsItCame = false) {
  GroupWork w;
  w.in = &g;
  w.complete = false;
  w.confirmedAsItCame = confirmedAsItCame;
  return w;
}

// Gives member i of w (the group at position group) its key when the index
// still speaks for it, else a read job.
void planMember(GroupWork& w, size_t group, size_t i, ConfirmLookups& lookups, ConfirmStats& stats,
                Plan& plan) {
  Member& m = w.members[i];
  if (w.coveredByPartialHash) {
    // The partial hash covered the whole file when it was computed; it
    // still speaks for the file only if the file has not changed since.
    auto recorded = lookups.recordedMtime(m.path);
    if (recorded && *recorded && **recorded != 0 && **recorded != m.info.mtimeSec) {
      m.dropped = true;
      ++stats.filesChanged;
      w.intact = false;
    } else {
      m.key = "chunk";
    }
    return;
  }
  auto stored = lookups.stored(m.path);
  if (stored && *stored) {
    const ContentHashRow& row = **stored;
    const bool sameFile =
        !m.info.id || (row.device == m.info.id->device && row.inode == m.info.id->inode);
    if (row.size == m.info.size && row.mtime == m.info.mtimeSec && sameFile) {
      m.key = row.contentHash;
      ++stats.filesReused;
      return;
    }
  }
  m.job = static_cast<int64_t>(plan.jobs.size());
  ReadJob job;
  job.group = group;
  job.member = i;
  job.path = m.path;
  job.size = m.info.size;
  job.mtime = m.info.mtimeSec;
  job.id = m.info.id;
  plan.totalBytes += job.size;
  plan.jobs.push_back(std::move(job));
}

// What each name is now, what the index already knows, and what is to read.
// Without readFiles, a group that would need a read comes back as it came.
Plan planGroups(std::stop_token stop, Db& db, ConfirmLookups& lookups,
                const std::vector<DBDupeGroup>& groups, int64_t chunk, bool readFiles,
                FileSystem& fs, ConfirmStats& stats) {
  Plan plan;
  plan.work.reserve(groups.size());
  // One read transaction for all look-ups: by themselves, each would take and
  // release the database's locks, which costs more than the look-up.
  std::optional<Transaction> reading;
  if (auto tx = Transaction::begin(db); tx) reading.emplace(std::move(*tx));
  for (const DBDupeGroup& g : groups) {
    if (stop.stop_requested()) {  // the rest stays as the search left it
      plan.work.push_back(asItCame(g));
      continue;
    }
    const bool covered = chunk > 0 && g.FileSize <= chunk;
    if (!readFiles && (covered || !everyNameStored(lookups, g))) {
      plan.work.push_back(asItCame(g, covered));
      continue;
    }
    GroupWork w = lookUp(g, fs, stats);
    w.coveredByPartialHash = covered;
    const size_t jobsBefore = plan.jobs.size();
    // One file left (or its names only): no group, nothing worth reading.
    const size_t toLook = w.members.size() < 2 ? 0 : w.members.size();
    for (size_t i = 0; i < toLook; ++i) planMember(w, plan.work.size(), i, lookups, stats, plan);
    if (!readFiles && plan.jobs.size() > jobsBefore) {  // a stored hash is no longer current
      plan.jobs.resize(jobsBefore);
      w.complete = false;
    }
    plan.work.push_back(std::move(w));
  }
  return plan;  // ends the read transaction (nothing was written)
}

// Gives the members the keys the reads found, or drops them; answers the
// hashes to store.
std::vector<ContentHashRow> takeReads(const std::vector<ReadJob>& jobs,
                                      std::vector<GroupWork>& work, ConfirmStats& stats) {
  std::vector<ContentHashRow> fresh;
  for (const ReadJob& job : jobs) {
    GroupWork& w = work[job.group];
    Member& m = w.members[job.member];
    switch (job.state) {
      case ReadState::Done:
        m.key = job.digest;
        ++stats.filesRead;
        stats.bytesRead += job.size;
        fresh.push_back(ContentHashRow{job.path, job.size, job.mtime,
                                       job.id ? job.id->device : 0, job.id ? job.id->inode : 0,
                                       job.digest});
        break;
      case ReadState::Changed:
        m.dropped = true;
        w.intact = false;
        ++stats.filesChanged;
        break;
      case ReadState::Failed:
        m.dropped = true;
        w.intact = false;
        ++stats.filesUnreadable;
        break;
      case ReadState::Pending:
      case ReadState::Stopped:
        w.complete = false;
        break;
    }
  }
  return fresh;
}

// The groups of the answer: an unfinished group as it came, a finished one
// split by content, each content of two or more members a group.
std::vector<DBDupeGroup> regroup(std::vector<GroupWork>& work, ConfirmStats& stats) {
  std::vector<DBDupeGroup> result;
  for (GroupWork& w : work) {
    if (!w.complete) {
      DBDupeGroup g = *w.in;
      g.Confirmed = w.confirmedAsItCame;
      result.push_back(std::move(g));
      continue;
    }
    // Members by content, in path order within each content.
    std::map<std::string, std::vector<Member*>> byKey;
    for (Member& m : w.members) {
      if (!m.dropped && !m.key.empty()) byKey[m.key].push_back(&m);
    }
    int produced = 0;
    for (auto& [key, members] : byKey) {
      if (members.size() < 2) continue;
      DBDupeGroup g;
      g.FileSize = w.in->FileSize;
      g.Hash = w.coveredByPartialHash ? w.in->Hash : shortHash(key);
      g.Confirmed = true;
      for (Member* m : members) {
        DBDupeFile f = *m->entry;
        f.FilePath = m->path;
        if (m->path != m->entry->FilePath) f.FileName = std::string(paths::baseName(m->path));
        f.HardLinks = std::move(m->links);
        g.Files.push_back(std::move(f));
      }
      result.push_back(std::move(g));
      ++produced;
    }
    if (produced > 1) stats.groupsSplitOff += produced - 1;
    if (byKey.size() > 1) {
      for (const auto& [key, members] : byKey) {
        if (members.size() == 1) ++stats.filesDiffering;
      }
    }
  }
  return result;
}

// Orders the groups like the duplicate search and numbers groups and files
// anew from 0.
void orderAndNumber(std::vector<DBDupeGroup>& result, const Config& config, ConfirmStats& stats) {
  const std::string layout =
      config.DateTimeFormat.empty() ? std::string(kDefaultDateTimeFormat) : config.DateTimeFormat;
  std::stable_sort(result.begin(), result.end(), [](const DBDupeGroup& a, const DBDupeGroup& b) {
    const int64_t ra = reclaimable(a), rb = reclaimable(b);
    if (ra != rb) return ra > rb;
    return a.Files.front().FilePath < b.Files.front().FilePath;
  });
  int64_t fileIndex = 0;
  for (size_t i = 0; i < result.size(); ++i) {
    DBDupeGroup& g = result[i];
    g.GroupIndex = static_cast<int64_t>(i);
    for (DBDupeFile& f : g.Files) {
      f.FileIndex = fileIndex++;
      if (f.FileCreatedStr.empty() && f.FileCreated != 0) {
        f.FileCreatedStr = formatCreated(f.FileCreated, layout);
      }
    }
    if (g.Confirmed) ++stats.groupsConfirmed;
  }
}

// ConfirmGroups, and with readFiles false ConfirmFromStored.
ConfirmOutcome confirm(std::stop_token stop, const Config& config, const std::string& dbPath,
                       const std::vector<DBDupeGroup>& groups, const ConfirmProgress& progress,
                       FileSystem& fs, bool readFiles) {
  ConfirmOutcome out;
  ConfirmStats& stats = out.stats;
  stats.groupsIn = static_cast<int64_t>(groups.size());
  auto db = OpenExistingDB(dbPath);
  if (!db) {
    out.status = Err(db.error());
    return out;
  }
  auto lookups = ConfirmLookups::prepare(*db);
  if (!lookups) {
    out.status = Err(lookups.error());
    return out;
  }

  Plan plan = planGroups(stop, *db, *lookups, groups, config.HashChunkSize, readFiles, fs, stats);

  const std::vector<std::string> errors =
      readAll(plan.jobs, config.HashWorkers, stop, fs, progress, plan.totalBytes);
  for (const std::string& e : errors) logErrorf("confirming groups: %s", e);
  stats.stopped = stop.stop_requested();

  const std::vector<ContentHashRow> fresh = takeReads(plan.jobs, plan.work, stats);
  if (auto st = storeContentHashes(*db, fresh); !st) {
    logErrorf("storing content hashes in %s: %s", dbPath, st.error());
  }

  std::vector<DBDupeGroup> result = regroup(plan.work, stats);
  orderAndNumber(result, config, stats);
  stats.groupsOut = static_cast<int64_t>(result.size());
  out.groups = std::move(result);
  return out;
}

}  // namespace

ConfirmOutcome ConfirmGroups(std::stop_token stop, const Config& config, const std::string& dbPath,
                             const std::vector<DBDupeGroup>& groups,
                             const ConfirmProgress& progress, FileSystem& fs) {
  return confirm(std::move(stop), config, dbPath, groups, progress, fs, true);
}

ConfirmOutcome ConfirmFromStored(std::stop_token stop, const Config& config,
                                 const std::string& dbPath, const std::vector<DBDupeGroup>& groups,
                                 FileSystem& fs) {
  return confirm(std::move(stop), config, dbPath, groups, {}, fs, false);
}

}  // namespace dorvane
