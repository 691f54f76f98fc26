// The folder scan's tests: real SQLite files in a temporary scan root, faults
// through the file-system double, the rows and progress calls a scan left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "scan/hashpool.h"
#include "scan/scanner.h"
#include "scan/walk.h"
#include "support/faulty_fs.h"
#include "support/temp_dir.h"

namespace dorvane::testing {

// One files row as rows() reads it. A NULL hash becomes "" and NULL times become 0 through
// COALESCE, and mtimeNull tells a stored NULL mtime from a real 0.
struct Row {
  int64_t size;
  std::string hash;
  int64_t created;
  int64_t mtime;
  bool mtimeNull;
};

// One progress call. The defaulted == lets whole sequences be compared with EXPECT_EQ.
struct Call {
  std::string phase;
  int64_t done, total;
  bool operator==(const Call&) const = default;
};

inline void setMtime(const std::string& path, time_t seconds) {
  std::error_code ec;
  // The seconds go through system_clock and into file_clock, because last_write_time takes a
  // file_clock time.
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(seconds)), ec);
  // ASSERT in a void helper ends only this helper, but it still marks the test failed.
  ASSERT_FALSE(ec) << ec.message();
}

class ScanFolderTest : public ::testing::Test {
 protected:
  ScanFolderTest() {
    config = DefaultConfig();
    // MinFileSize 0 lets files of a few bytes count, and @recycle folders are left out of the
    // walk.
    config.ScanRoot = dir.path().string() + "/";
    config.MinFileSize = 0;
    config.ExcludeFolders = {"@recycle"};
  }

  std::string dbPath() const { return defaultDBPath(config); }

  ScanFolderResult scan(const std::string& folder, bool hashNow, SeenSet* seen = nullptr,
                        std::stop_source* stopper = nullptr,
                        std::function<void(const Call&)> onCall = nullptr) {
    // Cleared per scan, so callsOf() sees only the latest scan's calls.
    calls.clear();
    const auto progress = [&](std::string_view phase, int64_t done, int64_t total) {
      const Call c{std::string(phase), done, total};
      {
        // mu guards calls against progress calls arriving at the same time.
        std::lock_guard lock(mu);
        calls.push_back(c);
      }
      // onCall runs outside the lock, so a callback may stop the scan or touch files without
      // holding mu.
      if (onCall) onCall(c);
    };
    // Without a stopper, a default stop_token is passed, and it never reports a stop.
    return ScanFolder(stopper ? stopper->get_token() : std::stop_token{}, config, folder, hashNow,
                      seen, progress, fs);
  }

  std::map<std::string, Row> rows() {
    auto db = OpenDB(dbPath());
    EXPECT_TRUE(db);
    auto stmt = db->prepare(
        "SELECT file_path, file_size, COALESCE(file_hash, ''), COALESCE(file_created, 0), "
        "COALESCE(file_mtime, 0), file_mtime IS NULL FROM files");
    std::map<std::string, Row> out;
    // step() yields true while a row is ready and false at the end.
    while (*stmt->step()) {
      out[stmt->textAt(0)] = Row{stmt->int64At(1), stmt->textAt(2), stmt->int64At(3),
                                 stmt->int64At(4), stmt->int64At(5) != 0};
    }
    return out;
  }

  std::vector<Call> callsOf(std::string_view phase) {
    std::vector<Call> out;
    for (const auto& c : calls) {
      if (c.phase == phase) out.push_back(c);
    }
    return out;
  }

  // Opens its own connection, so the SQL sees and changes what the next scan will read.
  void exec(const std::string& sql) {
    auto db = OpenDB(dbPath());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(sql)) << sql;
  }

  TempDir dir;
  FaultyFs fs;
  Config config;
  std::mutex mu;
  std::vector<Call> calls;
};

}  // namespace dorvane::testing
