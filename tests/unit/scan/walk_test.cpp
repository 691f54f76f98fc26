// The parallel walk over real folders, with faults injected through the
// file-system double.
#include "scan/walk.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "base/log.h"
#include "support/faulty_fs.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::TempDir;
using testing::fileNotFoundText;

// The visitor runs on worker threads, hence the mutex; the lambda captures this, so a Visited must
// outlive every walk that uses its visitor.
struct Visited {
  std::mutex mu;
  std::set<std::string> paths;
  WalkVisitor visitor() {
    return [this](const std::string& path, const WalkEntry&) {
      std::lock_guard lock(mu);
      paths.insert(path);
    };
  }
};

class WalkTest : public ::testing::Test {
 protected:
  // The sink may be called from any worker, so appends are guarded by logMu; TearDown clears it so
  // that no later log line reaches a destroyed fixture.
  void SetUp() override {
    setLogSink([this](std::string_view text) {
      std::lock_guard lock(logMu);
      log.emplace_back(text);
    });
  }
  void TearDown() override { setLogSink(nullptr); }
  std::string root() const { return dir.path().string(); }

  TempDir dir;
  FaultyFs fs;
  std::mutex logMu;
  std::vector<std::string> log;
};

// 5 × 4 × 3 = 60 nested files plus top.mp4 and "-odd name" make 62 expected paths, each the full
// path that dir.write returned; a name starting with '-' and containing a space must come through
// unchanged.
TEST_F(WalkTest, VisitsEveryFileAtAnyDepthWithFullPaths) {
  std::set<std::string> expected;
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 4; ++b) {
      for (int f = 0; f < 3; ++f) {
        expected.insert(dir.write(fmt::sprintf("d%d/e%d/f%d.mp4", a, b, f), "x"));
      }
    }
  }
  expected.insert(dir.write("top.mp4", "x"));
  expected.insert(dir.write("-odd name", "x"));
  // Worker counts 1, 3 and 0 must all give the same set; each count gets a fresh Visited.
  for (int workers : {1, 3, 0}) {
    Visited v;
    const auto r = parallelWalk({}, root(), workers, {}, v.visitor(), fs);
    EXPECT_TRUE(r.status);
    EXPECT_TRUE(r.FailedDirs.empty());
    EXPECT_EQ(v.paths, expected) << workers;
  }
}

// Excluded names are given in lower case, yet folders named "$RECYCLE.BIN" and "System Volume
// Information" are skipped at the top and one level down, while a plain file named "$recycle.bin"
// is still visited.
TEST_F(WalkTest, ExcludedNamesSkipFoldersAtAnyDepthButNotFiles) {
  dir.write("$RECYCLE.BIN/deleted.mp4", "x");
  dir.write("a/System Volume Information/x.mp4", "x");
  const auto fileNamedLikeExcluded = dir.write("a/$recycle.bin", "x");
  const auto kept = dir.write("a/b/keep.mp4", "x");
  Visited v;
  const std::unordered_set<std::string> excluded = {"$recycle.bin", "system volume information"};
  const auto r = parallelWalk({}, root(), 4, excluded, v.visitor(), fs);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(v.paths, (std::set<std::string>{fileNamedLikeExcluded, kept}));
}

// b/x and b/y fail outright and c fails after its first entry; FailedDirs comes back sorted (b/x
// before b/y) whatever order the workers hit them in, and c still counts as failed although part
// of it was read.
TEST_F(WalkTest, UnreadableFoldersAreCollectedSortedAndLogged) {
  dir.write("b/y/hidden.mp4", "x");
  dir.write("b/x/hidden.mp4", "x");
  const auto partial1 = dir.write("c/1.mp4", "x");
  dir.write("c/2.mp4", "x");
  const auto visible = dir.write("a/ok.mp4", "x");
  fs.failListing(dir.file("b/y"));
  fs.failListing(dir.file("b/x"));
  // A listing that breaks off keeps what it read before.
  fs.failListingAfter(dir.file("c"), 1, "Input/output error");
  Visited v;
  const auto r = parallelWalk({}, root(), 4, {}, v.visitor(), fs);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(r.FailedDirs,
            (std::vector<std::string>{dir.file("b/x"), dir.file("b/y"), dir.file("c")}));
  EXPECT_TRUE(v.paths.contains(visible));
  EXPECT_EQ(v.paths.size(), 2u);  // ok.mp4 and the first entry of c
  // Workers log in no fixed order, so the lines are sorted before comparing.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "cannot read directory " + dir.file("b/x") + ": Permission denied",
                     "cannot read directory " + dir.file("b/y") + ": Permission denied",
                     "cannot read directory " + dir.file("c") + ": Input/output error"}));
  (void)partial1;
}

// A missing root fails the whole walk with the system's not-found text and lists no failed
// folders, unlike an unreadable subfolder.
TEST_F(WalkTest, RootFailuresAndStop) {
  Visited v;
  const auto missing = parallelWalk({}, dir.file("nope"), 4, {}, v.visitor(), fs);
  ASSERT_FALSE(missing.status);
  EXPECT_EQ(missing.status.error(), fileNotFoundText());
  EXPECT_TRUE(missing.FailedDirs.empty());

  dir.write("a/b/c.mp4", "x");
  dir.write("top.mp4", "x");
  std::stop_source source;
  source.request_stop();
  const int before = fs.listings();
  // The stop is already requested, yet the root is still listed once; the walk then visits nothing
  // and returns kCancelled with code Stopped.
  const auto stopped = parallelWalk(source.get_token(), root(), 4, {}, v.visitor(), fs);
  ASSERT_FALSE(stopped.status);
  EXPECT_EQ(stopped.status.error(), kCancelled);
  EXPECT_EQ(stopped.status.error().code(), ErrorCode::Stopped);
  EXPECT_EQ(fs.listings() - before, 1);  // the root's listing, once
  EXPECT_TRUE(v.paths.empty());
}

// 50 folders plus the root would take 51 listings; the 2 ms delay per listing keeps the walk busy
// long enough for a stop requested at the third visit to end it with fewer visits and listings.
TEST_F(WalkTest, StopMidWalkEndsSoon) {
  for (int i = 0; i < 50; ++i) dir.write(fmt::sprintf("d%d/f.mp4", i), "x");
  fs.setListingDelay(std::chrono::milliseconds(2));
  std::stop_source source;
  std::atomic<int> seen{0};
  const auto r = parallelWalk(source.get_token(), root(), 2, {},
                              [&](const std::string&, const WalkEntry&) {
                                if (++seen == 3) source.request_stop();
                              },
                              fs);
  EXPECT_FALSE(r.status);
  EXPECT_LT(seen.load(), 50);
  EXPECT_LT(fs.listings(), 51);
}

// With 16 folders, a 20 ms delay per listing and 8 workers, at least 4 listings must overlap,
// which a one-at-a-time walk would not reach.
TEST_F(WalkTest, ReadsFoldersInParallel) {
  for (int i = 0; i < 16; ++i) dir.write(fmt::sprintf("d%d/f.mp4", i), "x");
  fs.setListingDelay(std::chrono::milliseconds(20));
  Visited v;
  const auto r = parallelWalk({}, root(), 8, {}, v.visitor(), fs);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(v.paths.size(), 16u);
  EXPECT_GE(fs.maxConcurrentListings(), 4);
}

// info() is read when the visitor asks: gone.mp4 vanished after being listed, so info() is empty
// and its size is recorded as -1, while here.mp4 reports its 4 bytes.
TEST_F(WalkTest, EntriesAnswerInformationOnDemand) {
  const auto gone = dir.write("gone.mp4", "abc");
  dir.write("here.mp4", "abcd");
  fs.vanish(gone);
  std::mutex mu;
  std::map<std::string, int64_t> sizes;
  const auto r = parallelWalk({}, root(), 2, {},
                              [&](const std::string& path, const WalkEntry& e) {
                                auto info = e.info();
                                std::lock_guard lock(mu);
                                sizes[e.name()] = info ? info->size : -1;
                                EXPECT_EQ(path, dir.file(e.name()));
                              },
                              fs);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(sizes, (std::map<std::string, int64_t>{{"gone.mp4", -1}, {"here.mp4", 4}}));
}

}  // namespace
}  // namespace dorvane
