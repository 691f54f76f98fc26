/*
 * Keeps the duplicate search's ignore list in the table `ignored` and checks it against the files
 * rows as they are now. A "group" row stores its smallest path, the shared size and hash, and a
 * membersKey text; a "file" row stores one path, size and hash; "similar" and "picture" rows store
 * a JSON array of [path, size, mtime] stamps. listIgnored marks each entry Stale against the files
 * table, and loadIgnoreRules turns every row into the IgnoreRules the search consults. The inserts
 * use INSERT OR IGNORE, so a row that conflicts with one already stored is skipped without error.
 */
#include "index/ignored.h"

#include <algorithm>

namespace dorvane {

// One prepared statement serves every path, reset before each bind. The answer has one stamp per
// input path in input order, duplicates included. A path without a row keeps found false with size
// 0 and empty hash. COALESCE turns a NULL hash into "" and a NULL mtime into 0.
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
  // Resets the statement once more after the last path.
  stmt->reset();
  return out;
}

// Takes members by value, so sorting leaves the caller's vector alone. Each member becomes
// "path\tsize\tmtime\n"; the hash and found are left out. Example: {b,10,5} and {a,3,7} give
// "a\t3\t7\nb\t10\t5\n". No members give "".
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
  // Sorting a copy makes the stored path the smallest one and the key independent of the order
  // members arrive in. The hash comes from the first member alone, so members must share size and
  // hash.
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

// A file entry has an empty members text and a count of 1; listIgnored compares its stored size
// and hash with the files row.
Status addIgnoredFile(Db& db, const RowStamp& file, int64_t now) {
  auto stmt = db.prepare(
      "INSERT OR IGNORE INTO ignored (kind, file_path, file_size, file_hash, members, file_count, "
      "added_at) VALUES ('file', ?, ?, ?, '', 1, ?)");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bindAll(file.path, file.size, file.hash, now); !st) return st;
  return stmt->run();
}

namespace {

// A similar entry's members as stored: [[path, size, time], ...] sorted by path.
std::string stampsText(std::vector<RowStamp> members) {
  std::sort(members.begin(), members.end(),
            [](const RowStamp& a, const RowStamp& b) { return a.path < b.path; });
  nlohmann::json out = nlohmann::json::array();
  for (const RowStamp& m : members) out.push_back({m.path, m.size, m.mtime});
  // Compact output (indent -1) without escaping non-ASCII; invalid UTF-8 is replaced rather than
  // making dump throw. Example: [["a",3,7]].
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::set<IgnoreRules::Stamp> parseStamps(const std::string& text) {
  std::set<IgnoreRules::Stamp> out;
  // With exceptions off, malformed text yields a discarded value that is not an array, so the
  // result is an empty set. Elements not shaped [string, integer, integer] are skipped. The set
  // drops duplicates and orders stamps by path, then size, then time.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& m : j) {
    if (m.is_array() && m.size() == 3 && m[0].is_string() && m[1].is_number_integer() &&
        m[2].is_number_integer()) {
      out.emplace(m[0].get<std::string>(), m[1].get<int64_t>(), m[2].get<int64_t>());
    }
  }
  return out;
}

Status addSimilarKind(Db& db, const char* kind, const std::vector<RowStamp>& members,
                      int64_t now) {
  if (members.empty()) return Err("an entry without files");
  // The stored path and size are those of the member with the smallest path. The hash column stays
  // empty because similar pictures share none.
  const RowStamp& first = *std::min_element(
      members.begin(), members.end(),
      [](const RowStamp& a, const RowStamp& b) { return a.path < b.path; });
  auto stmt = db.prepare(
      "INSERT OR IGNORE INTO ignored (kind, file_path, file_size, file_hash, members, file_count, "
      "added_at) VALUES (?, ?, ?, '', ?, ?, ?)");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bindAll(std::string(kind), first.path, first.size, stampsText(members),
                              static_cast<int64_t>(members.size()), now);
      !st) {
    return st;
  }
  return stmt->run();
}

// Whether every stamp of a similar entry is still the index's row of its path.
Result<bool> stampsStillThere(Db& db, const std::string& members) {
  const auto stamps = parseStamps(members);
  // A text with no valid stamps counts as not there, so such an entry is always stale.
  if (stamps.empty()) return false;
  std::vector<std::string> paths;
  for (const auto& s : stamps) paths.push_back(std::get<0>(s));
  auto rows = rowStamps(db, paths);
  if (!rows) return Err(rows.error());
  // rowStamps keeps the order of paths, which were taken in set order, so the i-th row belongs to
  // the i-th stamp. Only presence, size and mtime are compared.
  size_t i = 0;
  for (const auto& s : stamps) {
    const RowStamp& r = (*rows)[i++];
    if (!r.found || r.size != std::get<1>(s) || r.mtime != std::get<2>(s)) return false;
  }
  return true;
}

// Whether the rows of size and hash now in the index still hold every member
// of a group entry unchanged. The key lists the members sorted by path, as
// the rows are read, so each row's stamp is either the key's next one or no
// member.
Result<bool> groupStillThere(Stmt& candidates, int64_t size, const std::string& hash,
                             const std::string& members, int64_t count) {
  // Every files row with this size and hash is read and sorted by path. Then the key is walked: a
  // row whose line equals the key's text at offset `at` advances it. Extra rows never match and
  // are passed over. Example: key "a\t3\t7\nb\t3\t5\n" with count 2 and rows a (mtime 7) and b
  // (mtime 9): only a matches, `at` stops short of the end, and the result is false.
  candidates.reset();
  if (auto st = candidates.bindAll(size, hash); !st) return Err(st.error());
  std::vector<RowStamp> rows;
  for (;;) {
    auto row = candidates.step();
    if (!row) return Err(row.error());
    if (!*row) break;
    rows.push_back(RowStamp{candidates.textAt(0), size, hash, candidates.int64At(1), true});
  }
  // Reset, so the next group entry can bind the shared statement again.
  candidates.reset();
  std::sort(rows.begin(), rows.end(),
            [](const RowStamp& a, const RowStamp& b) { return a.path < b.path; });
  size_t at = 0;
  int64_t found = 0;
  for (const RowStamp& r : rows) {
    const std::string line = membersKey({r});
    if (members.compare(at, line.size(), line) == 0) {
      at += line.size();
      ++found;
    }
  }
  return at == members.size() && found == count;
}

}  // namespace

Result<std::vector<IgnoredEntry>> listIgnored(Db& db) {
  auto stmt = db.prepare(
      "SELECT id, kind, file_path, file_size, file_count, added_at, file_hash, members "
      "FROM ignored ORDER BY added_at DESC, id DESC");
  if (!stmt) return Err(stmt.error());
  // Prepared once and handed to groupStillThere for every group entry.
  auto candidates = db.prepare(
      "SELECT file_path, COALESCE(file_mtime, 0) FROM files WHERE file_size = ? AND file_hash = ?");
  if (!candidates) return Err(candidates.error());
  std::vector<IgnoredEntry> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) break;
    // Brace order follows IgnoredEntry's fields, Id through AddedAt; Stale is set below.
    IgnoredEntry e{stmt->int64At(0), stmt->textAt(1), stmt->textAt(2),
                   stmt->int64At(3), stmt->int64At(4), stmt->int64At(5)};
    const std::string hash = stmt->textAt(6);
    if (e.Kind == "group") {
      auto there = groupStillThere(*candidates, e.FileSize, hash, stmt->textAt(7), e.Files);
      if (!there) return Err(there.error());
      e.Stale = !*there;
    } else if (e.Kind == "similar" || e.Kind == "picture") {
      auto there = stampsStillThere(db, stmt->textAt(7));
      if (!there) return Err(there.error());
      e.Stale = !*there;
    } else {
      auto stamps = rowStamps(db, {e.Path});
      if (!stamps) return Err(stamps.error());
      // rowStamps answers one stamp per path, so front() exists.
      const RowStamp& s = stamps->front();
      e.Stale = !s.found || s.size != e.FileSize || s.hash != hash;
    }
    out.push_back(std::move(e));
  }
  return out;
}

Status addIgnoredSimilarGroup(Db& db, const std::vector<RowStamp>& members, int64_t now) {
  return addSimilarKind(db, "similar", members, now);
}

Status addIgnoredPicture(Db& db, const RowStamp& file, int64_t now) {
  // A picture is stored as a one-stamp array.
  return addSimilarKind(db, "picture", {file}, now);
}

// Each id is deleted by its own run, outside a transaction, so a failure leaves the earlier
// deletions done. An unknown id deletes nothing.
Status removeIgnored(Db& db, const std::vector<int64_t>& ids) {
  auto stmt = db.prepare("DELETE FROM ignored WHERE id = ?");
  if (!stmt) return Err(stmt.error());
  for (int64_t id : ids) {
    if (auto st = stmt->bind(1, id); !st) return st;
    if (auto st = stmt->run(); !st) return st;
  }
  return {};
}

// Loads every row, stale or not. A group keeps size, hash and members key. Each "similar" row
// becomes one stamp set. All "picture" stamps merge into one set. Any other kind becomes a file
// rule.
Result<IgnoreRules> loadIgnoreRules(Db& db) {
  auto stmt = db.prepare("SELECT kind, file_path, file_size, file_hash, members FROM ignored");
  if (!stmt) return Err(stmt.error());
  IgnoreRules out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) break;
    const std::string kind = stmt->textAt(0);
    if (kind == "group") {
      out.groups.push_back({stmt->int64At(2), stmt->textAt(3), stmt->textAt(4)});
    } else if (kind == "similar") {
      out.similarGroups.push_back(parseStamps(stmt->textAt(4)));
    } else if (kind == "picture") {
      for (const auto& s : parseStamps(stmt->textAt(4))) out.pictures.insert(s);
    } else {
      out.files.push_back({stmt->textAt(1), stmt->int64At(2), stmt->textAt(3)});
    }
  }
  return out;
}

}  // namespace dorvane
