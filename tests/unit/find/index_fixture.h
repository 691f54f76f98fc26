// A small index database for the finding tests: rows are written directly
// (so a test controls stored hashes, arrival order and creation times) and
// read back by path.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "index/database.h"
#include "platform/paths.h"
#include "scan/hashpool.h"

namespace dorvane::testing {

class IndexFixture {
 public:
  explicit IndexFixture(std::string path) : path_(std::move(path)) {
    auto db = OpenDB(path_);
    EXPECT_TRUE(db) << db.error();
  }

  const std::string& path() const { return path_; }

  // One row; rows arrive in the order they were added.
  void add(const std::string& filePath, int64_t size, const std::string& hash = "",
           int64_t created = 0) {
    auto db = OpenDB(path_);
    ASSERT_TRUE(db);
    auto stmt = db->prepare(
        "INSERT INTO files (file_name, file_path, file_size, file_hash, file_created, file_mtime) "
        "VALUES (?, ?, ?, ?, ?, 0)");
    ASSERT_TRUE(stmt);
    // The base name by the system's rule, as the scan stores it.
    ASSERT_TRUE(stmt->bindAll(std::string(paths::baseName(filePath)), filePath, size, hash, created));
    ASSERT_TRUE(stmt->run());
  }

  // A row for a real file with its size and, when stored, its hash.
  void addFile(const std::string& filePath, bool storeHash) {
    const auto size = static_cast<int64_t>(std::filesystem::file_size(filePath));
    add(filePath, size, storeHash ? *calcHash(filePath, 1048576) : "");
  }

  void remove(const std::string& filePath) {
    auto db = OpenDB(path_);
    ASSERT_TRUE(db);
    auto stmt = db->prepare("DELETE FROM files WHERE file_path = ?");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bindAll(filePath));
    ASSERT_TRUE(stmt->run());
  }

  void exec(const std::string& sql) {
    auto db = OpenDB(path_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(sql));
  }

  // path -> stored head hash, for the rows that hold one.
  std::map<std::string, int64_t> heads() {
    std::map<std::string, int64_t> out;
    auto db = OpenDB(path_);
    auto stmt = db->prepare("SELECT file_path, head_hash FROM files WHERE head_hash IS NOT NULL");
    while (*stmt->step()) out[stmt->textAt(0)] = stmt->int64At(1);
    return out;
  }

  // path -> stored hash (NULL reads as empty).
  std::map<std::string, std::string> hashes() {
    std::map<std::string, std::string> out;
    auto db = OpenDB(path_);
    auto stmt = db->prepare("SELECT file_path, COALESCE(file_hash, '') FROM files");
    while (*stmt->step()) out[stmt->textAt(0)] = stmt->textAt(1);
    return out;
  }

 private:
  std::string path_;
};

}  // namespace dorvane::testing
