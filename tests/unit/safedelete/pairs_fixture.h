// An App with a real index of archive/ in a temporary folder and the real
// comparison of import/ against it, for the deletes of compared files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "safedelete/file_contents.h"
#include "support/fake_context.h"
#include "support/index_rows.h"
#include "support/temp_dir.h"

namespace dorvane::testing {

class PairsFixture : public ::testing::Test {
 protected:
  PairsFixture() : rows(dir.file("Dorvane.db")) {
    app.startup(&ctx, dir.file("dorvane.yaml"));
    EXPECT_TRUE(app.SaveConfigText("scan_root: " + dir.file("archive") +
                                   "\nvalid_extensions: [.mp4]\nmin_file_size: 0\n"
                                   "hash_chunk_size: 4096\nhash_workers: 1\nwalk_workers: 2\n"));
  }
  ~PairsFixture() override { setLogSink(nullptr); }

  // archive/name, written and indexed as a hashing scan would.
  std::string indexed(const std::string& name, const std::string& bytes) {
    const auto path = dir.write("archive/" + name, bytes);
    rows.addScanned(path, static_cast<int64_t>(bytes.size()), kChunk);
    return path;
  }
  // import/name, a file of the folder to compare; not indexed.
  std::string incoming(const std::string& name, const std::string& bytes) {
    return dir.write("import/" + name, bytes);
  }
  // The comparison whose pairs the delete addresses.
  void compare(const std::string& folder = "import") {
    const CompareResult r = app.StartCompare(rows.path(), dir.file(folder), true);
    ASSERT_TRUE(r.Message.starts_with("Found")) << r.Message;
  }
  // The position of the pair (new file, reference).
  int64_t pair(const std::string& newFile, const std::string& reference) {
    const auto pairs = app.lastDupes();
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (pairs[i].NewFile.FilePath == newFile && pairs[i].ExistingFile.FilePath == reference) {
        return static_cast<int64_t>(i);
      }
    }
    ADD_FAILURE() << "no pair " << newFile << " -> " << reference;
    return -100;
  }
  DeleteResult remove(const std::vector<int64_t>& numbers) {
    return app.DeleteFiles(numbers, rows.path());
  }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : ctx.events()) {
      if (e.name == "verify-progress") out.push_back(e.args);
    }
    return out;
  }
  static std::vector<nlohmann::json> steps(int done, int total) {
    std::vector<nlohmann::json> out;
    for (int i = 1; i <= done; ++i) out.push_back({i, total});
    return out;
  }

  TempDir dir;
  FakeContext ctx;
  App app;
  IndexRows rows;
};

}  // namespace dorvane::testing
