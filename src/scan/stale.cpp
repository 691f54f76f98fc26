// Stale-entry cleanup: a row is stale when it lies within a folder this scan
// completed, the walk did not deliver its path, and it does not lie below a
// folder that could not be read. There is no per-file existence test.
#include <optional>

#include "index/files.h"
#include "scan/scanner.h"

namespace dorvane {
namespace {

bool isStale(const std::string& path, const SeenSet& seen,
             const std::vector<std::string>& completed, const std::vector<std::string>& failed) {
  if (seen.contains(path)) return false;
  if (!completed.empty() && !pathWithinAnyRoot(path, completed)) return false;
  if (!failed.empty() && pathWithinAnyRoot(path, failed)) return false;
  return true;
}

}  // namespace

bool pathWithinAnyRoot(std::string_view path, const std::vector<std::string>& folders,
                       paths::Style style) {
  for (const auto& folder : folders) {
    if (paths::within(path, folder, style)) return true;
  }
  return false;
}

DeleteMissingResult DeleteMissingFiles(const std::string& dbPath, const SeenSet& seen,
                                       const std::vector<std::string>& completed,
                                       const std::vector<std::string>& failed,
                                       const std::function<void(int64_t, int64_t)>& progress) {
  DeleteMissingResult out;
  auto db = OpenDB(dbPath);
  if (!db) {
    out.status = Err(db.error());
    return out;
  }

  std::vector<std::string> stale;
  int64_t count = 0;
  const Status read = forEachPath(*db, [&](std::string path) {
    if (progress && ++count % kStaleReadReportEvery == 0) progress(0, 0);
    if (isStale(path, seen, completed, failed)) stale.push_back(std::move(path));
  });
  if (!read) {
    out.status = read;
    return out;
  }
  if (stale.empty()) return out;

  const auto total = static_cast<int64_t>(stale.size());
  if (progress) progress(0, total);
  PathDeleter deleter(*db);
  std::optional<Transaction> tx;
  int64_t inTransaction = 0;
  for (size_t begin = 0; begin < stale.size(); begin += kDeleteChunk) {
    if (!tx) {
      auto started = Transaction::begin(*db);
      if (!started) {
        out.status = Err(started.error());
        return out;
      }
      tx.emplace(std::move(*started));
    }
    const size_t count = std::min(kDeleteChunk, stale.size() - begin);
    auto removed = deleter.remove(&stale[begin], count);
    if (!removed) {
      out.status = Err(removed.error());
      return out;  // tx rolls back; only committed rows count
    }
    // Rows another connection removed meanwhile are not counted as ours.
    inTransaction += *removed;
    if (progress) progress(static_cast<int64_t>(begin + count), total);
    if (inTransaction >= kDeleteCommitRows) {
      if (auto committed = tx->commit(); !committed) {
        out.status = committed;
        return out;
      }
      tx.reset();
      out.removed += inTransaction;
      inTransaction = 0;
    }
  }
  if (tx) {
    if (auto committed = tx->commit(); !committed) {
      out.status = committed;
      return out;
    }
    out.removed += inTransaction;
  }
  return out;
}

}  // namespace dorvane
