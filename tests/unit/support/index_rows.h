// Writes rows into an index database the way a scan would, so verification and
// removal can be tested against a known index without running a scan.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "index/database.h"
#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane::testing {

class IndexRows {
 public:
  explicit IndexRows(std::string dbPath) : path_(std::move(dbPath)) {
    auto db = OpenDB(path_);
    if (!db) ADD_FAILURE() << db.error();
    else db_ = std::move(*db);
  }

  // A row for path with the given size and partial hash ("" = not hashed).
  void add(const std::string& path, int64_t size, const std::string& hash) {
    auto stmt = db_.prepare(
        "INSERT OR REPLACE INTO files (file_name, file_path, file_size, file_hash, file_created, "
        "file_mtime) VALUES (?, ?, ?, ?, 0, 0)");
    ASSERT_TRUE(stmt) << stmt.error();
    const std::string name = path.substr(path.rfind('/') + 1);
    ASSERT_TRUE(stmt->bindAll(name, path, size, hash));
    ASSERT_TRUE(stmt->run());
  }

  // A row for an existing file as a scan with that chunk size would write it.
  void addScanned(const std::string& path, int64_t size, int64_t chunk, bool hashed = true) {
    std::string hash;
    if (hashed) {
      auto h = calcHash(path, chunk);
      ASSERT_TRUE(h) << h.error();
      hash = *h;
    }
    add(path, size, hash);
  }

  bool has(const std::string& path) {
    auto stmt = db_.prepare("SELECT COUNT(*) FROM files WHERE file_path = ?");
    if (!stmt || !stmt->bind(1, path)) return false;
    auto row = stmt->step();
    return row && *row && stmt->int64At(0) == 1;
  }

  int64_t count() {
    auto stmt = db_.prepare("SELECT COUNT(*) FROM files");
    if (!stmt) return -1;
    auto row = stmt->step();
    return row && *row ? stmt->int64At(0) : -1;
  }

  Db& db() { return db_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Db db_;
};

}  // namespace dorvane::testing
