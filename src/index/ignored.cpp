#include "index/ignored.h"

#include <algorithm>

namespace dorvane {

Result<std::vector<RowStamp>> rowStamps(Db& db, const std::vector<std::string>& paths) {
  auto stmt = db.prepare(
      "SELECT file_size, COALESCE(file_hash, ''), COALESCE(file_mtime, 0) FROM files "
      "WHERE file_path = ?");
  if (!stmt) return Err(stmt.error());
  std::vector<RowStamp> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    RowStamp stamp;
    stamp.path = path;
    stmt->reset();
    if (auto st = stmt->bind(1, path); !st) return Err(st.error());
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (*row) {
      stamp.size = stmt->int64At(0);
      stamp.hash = stmt->textAt(1);
      stamp.mtime = stmt->int64At(2);
      stamp.found = true;
    }
    out.push_back(std::move(stamp));
  }
  stmt->reset();
  return out;
}

std::string membersKey(std::vector<RowStamp> members) {
  std::sort(members.begin(), members.end(),
            [](const RowStamp& a, const RowStamp& b) { return a.path < b.path; });
  std::string key;
  for (const RowStamp& m : members) {
    key += m.path;
    key += '\t';
    key += std::to_string(m.size);
    key += '\t';
    key += std::to_string(m.mtime);
    key += '\n';
  }
  return key;
}

Status addIgnoredGroup(Db& db, const std::vector<RowStamp>& members, int64_t now) {
  if (members.empty()) return Err("a group without files");
  std::vector<RowStamp> sorted = members;
  std::sort(sorted.begin(), sorted.end(),
            [](const RowStamp& a, const RowStamp& b) { return a.path < b.path; });
  auto stmt = db.prepare(
      "INSERT OR IGNORE INTO ignored (kind, file_path, file_size, file_hash, members, file_count, "
      "added_at) VALUES ('group', ?, ?, ?, ?, ?, ?)");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bindAll(sorted.front().path, sorted.front().size, sorted.front().hash,
                              membersKey(sorted), static_cast<int64_t>(sorted.size()), now);
      !st) {
    return st;
  }
  return stmt->run();
}

Status addIgnoredFile(Db& db, const RowStamp& file, int64_t now) {
  auto stmt = db.prepare(
      "INSERT OR IGNORE INTO ignored (kind, file_path, file_size, file_hash, members, file_count, "
      "added_at) VALUES ('file', ?, ?, ?, '', 1, ?)");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bindAll(file.path, file.size, file.hash, now); !st) return st;
  return stmt->run();
}

Result<std::vector<IgnoredEntry>> listIgnored(Db& db) {
  auto stmt = db.prepare(
      "SELECT id, kind, file_path, file_size, file_count, added_at FROM ignored "
      "ORDER BY added_at DESC, id DESC");
  if (!stmt) return Err(stmt.error());
  std::vector<IgnoredEntry> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) break;
    out.push_back(IgnoredEntry{stmt->int64At(0), stmt->textAt(1), stmt->textAt(2),
                               stmt->int64At(3), stmt->int64At(4), stmt->int64At(5)});
  }
  return out;
}

Status removeIgnored(Db& db, const std::vector<int64_t>& ids) {
  auto stmt = db.prepare("DELETE FROM ignored WHERE id = ?");
  if (!stmt) return Err(stmt.error());
  for (int64_t id : ids) {
    if (auto st = stmt->bind(1, id); !st) return st;
    if (auto st = stmt->run(); !st) return st;
  }
  return {};
}

Result<IgnoreRules> loadIgnoreRules(Db& db) {
  auto stmt = db.prepare("SELECT kind, file_path, file_size, file_hash, members FROM ignored");
  if (!stmt) return Err(stmt.error());
  IgnoreRules out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) break;
    if (stmt->textAt(0) == "group") {
      out.groups.push_back({stmt->int64At(2), stmt->textAt(3), stmt->textAt(4)});
    } else {
      out.files.push_back({stmt->textAt(1), stmt->int64At(2), stmt->textAt(3)});
    }
  }
  return out;
}

}  // namespace dorvane
