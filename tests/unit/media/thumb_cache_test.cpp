/*
 * Checks ThumbCache, which keeps picture bytes in files under a folder within a byte bound. put
 * stores an entry, get returns it or nullopt, and bytes reports the total held. An entry matches
 * only the same path, size, mtime, device, inode and requested side. When the bound is passed, the
 * entries used longest ago are removed, judged from file times. A cache opened on a folder that
 * already holds entries counts their bytes.
 */
#include "media/thumb_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace dorvane::media {
namespace {
namespace fs = std::filesystem;

class ThumbCacheTest : public ::testing::Test {
 protected:
  // The random seed and the test's name keep each test in its own folder, and removing it first
  // keeps leftovers of an earlier run out of the counts.
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dorvane-thumbcache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The fields are path, size, mtime, device, inode and side, as the cases below vary them one at a
// time.
ThumbCache::Key keyOf(std::string path) { return {std::move(path), 100, 1700000000, 1, 42, 160}; }

TEST_F(ThumbCacheTest, AnEntryIsFoundOnlyByTheSameFileAndSize) {
  ThumbCache cache(dir.string(), 1 << 20);
  const auto key = keyOf("/r/a.jpg");
  cache.put(key, "picture");
  EXPECT_EQ(cache.get(key), "picture");
  // A changed, replaced or renamed file, or another picture size, is another entry.
  struct Case {
    const char* name;
    ThumbCache::Key key;
  } cases[] = {
      {"size", {"/r/a.jpg", 101, 1700000000, 1, 42, 160}},
      {"mtime", {"/r/a.jpg", 100, 1700000001, 1, 42, 160}},
      {"inode", {"/r/a.jpg", 100, 1700000000, 1, 43, 160}},
      {"device", {"/r/a.jpg", 100, 1700000000, 2, 42, 160}},
      {"path", {"/r/b.jpg", 100, 1700000000, 1, 42, 160}},
      {"side", {"/r/a.jpg", 100, 1700000000, 1, 42, 800}},
  };
  for (const auto& c : cases) EXPECT_EQ(cache.get(c.key), std::nullopt) << c.name;
}

TEST_F(ThumbCacheTest, TheEntriesUsedLongestAgoGoFirst) {
#ifdef _WIN32
  // The Windows C library keeps file times to the second.
  const auto tick = std::chrono::milliseconds(1100);
#else
  // Each step is separated by a tick, so every entry gets a distinct time of last use.
  const auto tick = std::chrono::milliseconds(20);
#endif
  ThumbCache cache(dir.string(), 3000);
  const std::string kilo(1000, 'x');
  cache.put(keyOf("/1"), kilo);
  std::this_thread::sleep_for(tick);
  cache.put(keyOf("/2"), kilo);
  std::this_thread::sleep_for(tick);
  // Reading /1 makes it the most recent one.
  EXPECT_TRUE(cache.get(keyOf("/1")));
  std::this_thread::sleep_for(tick);
  cache.put(keyOf("/3"), kilo);
  std::this_thread::sleep_for(tick);
  // Four 1000-byte entries exceed the bound of 3000. Staying at or below 2700 leaves room for only
  // two entries: /2, used longest ago, goes, /4 stays, and one of /1 and /3 stays.
  cache.put(keyOf("/4"), kilo);  // 4000 bytes: down to at most 2700
  EXPECT_LE(cache.bytes(), 2700);
  EXPECT_FALSE(cache.get(keyOf("/2")));
  EXPECT_TRUE(cache.get(keyOf("/4")));
  EXPECT_TRUE(cache.get(keyOf("/1")) || cache.get(keyOf("/3")));
}

TEST_F(ThumbCacheTest, ABoundOfZeroOrNoFolderKeepsNothing) {
  ThumbCache none(dir.string(), 0);
  none.put(keyOf("/a"), "x");
  EXPECT_FALSE(none.get(keyOf("/a")));
  // A bound of zero stores nothing and does not even create the folder.
  EXPECT_FALSE(fs::exists(dir));
  ThumbCache nowhere("", 1 << 20);
  nowhere.put(keyOf("/a"), "x");
  EXPECT_FALSE(nowhere.get(keyOf("/a")));
}

TEST_F(ThumbCacheTest, TheBytesHeldAreCountedFromAnExistingFolder) {
  {
    ThumbCache first(dir.string(), 1 << 20);
    first.put(keyOf("/a"), std::string(500, 'a'));
    first.put(keyOf("/b"), std::string(700, 'b'));
  }
  ThumbCache again(dir.string(), 1 << 20);
  // The 500 and 700 bytes left by the first cache add up to 1200 when the folder is opened again.
  EXPECT_EQ(again.bytes(), 1200);
  EXPECT_EQ(again.get(keyOf("/b"))->size(), 700u);
}


}  // namespace
}  // namespace dorvane::media
