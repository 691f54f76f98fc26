// An App with a real index in a temporary folder, for the deletes from the
// duplicate groups: files written and indexed as a hashing scan with a 4 KiB
// chunk would, the real duplicate search, and the numbers it gives each file.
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

class GroupsFixture : public ::testing::Test {
 protected:
  GroupsFixture() : rows(dir.file("Dorvane.db")) {
    app.startup(&ctx, dir.file("dorvane.yaml"));
    EXPECT_TRUE(app.SaveConfigText("scan_root: " + dir.path().string() +
                                   "\nhash_chunk_size: 4096\nhash_workers: 1\n"));
  }
  ~GroupsFixture() override { setLogSink(nullptr); }

  // Writes a file and indexes it as a hashing scan would.
  std::string scanned(const std::string& name, const std::string& bytes) {
    const auto path = dir.write(name, bytes);
    rows.addScanned(path, static_cast<int64_t>(bytes.size()), kChunk);
    return path;
  }
  // The duplicate search whose groups the delete addresses.
  void search() {
    const DBDupeResult r = app.StartDBCompare(rows.path());
    ASSERT_TRUE(r.Message.starts_with("Found")) << r.Message;
  }
  int64_t number(const std::string& path) {
    for (const auto& g : app.lastDBDupeGroups()) {
      for (const auto& f : g.Files) {
        if (f.FilePath == path) return f.FileIndex;
      }
    }
    ADD_FAILURE() << path << " is in no group";
    return -1;
  }

  TempDir dir;
  FakeContext ctx;
  App app;
  IndexRows rows;
};

}  // namespace dorvane::testing
