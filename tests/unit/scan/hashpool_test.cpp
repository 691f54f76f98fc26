// The partial hash and the hash pool.
#include "scan/hashpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/faulty_fs.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::TempDir;

constexpr int64_t kMiB = 1048576;

// Distinct content per position so a wrong offset or length changes the hash.
std::string pattern(size_t size, char salt = 0) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) ^ salt);
  return s;
}

TEST(HashPool, CalcHashKnownDigestsAndChunkLimits) {
  TempDir dir;
  const auto empty = dir.write("empty", "");
  const auto abc = dir.write("abc", "abc");
  // Reference values of xxHash64, seed 0.
  EXPECT_EQ(calcHash(empty, kMiB).value(), "ef46db3751d8e999");
  EXPECT_EQ(calcHash(abc, kMiB).value(), "44bc2cf5ad770999");
  // A chunk shorter than the file covers only its first bytes.
  const auto ab = dir.write("ab", "ab");
  EXPECT_EQ(calcHash(abc, 2).value(), calcHash(ab, 0).value());

  // Equal first MiB, different later: equal at 1 MiB, different over the whole
  // file (chunk 0 and negative) and with a chunk past the difference.
  std::string a = pattern(kMiB + 5000), b = a;
  b[kMiB + 10] ^= 1;
  const auto pa = dir.write("a", a), pb = dir.write("b", b);
  EXPECT_EQ(calcHash(pa, kMiB).value(), calcHash(pb, kMiB).value());
  EXPECT_NE(calcHash(pa, 0).value(), calcHash(pb, 0).value());
  EXPECT_NE(calcHash(pa, -1).value(), calcHash(pb, -1).value());
  EXPECT_NE(calcHash(pa, kMiB + 11).value(), calcHash(pb, kMiB + 11).value());
  // A whole multi-buffer file hashes like its chunk-limited form.
  EXPECT_EQ(calcHash(pa, 0).value(), calcHash(pa, kMiB + 5000).value());
  for (const auto& [path, chunk] : {std::pair{pa, kMiB}, {pa, int64_t{0}}, {abc, int64_t{2}}}) {
    const auto h = calcHash(path, chunk).value();
    EXPECT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
  }
}

TEST(HashPool, CalcHashFailures) {
  TempDir dir;
  FaultyFs fs;
  const auto path = dir.write("f", pattern(3 * kMiB));
  fs.failReadAfter(path, kMiB + 100);
  // Whole file: the read fails half-way and no hash comes back.
  EXPECT_FALSE(calcHash(path, 0, fs));
  // The first MiB does not reach the failure.
  EXPECT_EQ(calcHash(path, kMiB, fs).value(), calcHash(path, kMiB).value());
  EXPECT_FALSE(calcHash(dir.file("missing"), kMiB));
  // The buffer goes back to the pool on the error paths too.
  const size_t idle = BufferLease::idleCount();
  for (int i = 0; i < 5; ++i) (void)calcHash(path, 0, fs);
  EXPECT_EQ(BufferLease::idleCount(), idle);
}

TEST(HashPool, HashesEveryFileAndTicksForFailuresToo) {
  TempDir dir;
  FaultyFs fs;
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) paths.push_back(dir.write("f" + std::to_string(i), pattern(100 + i, char(i))));
  paths.push_back(dir.file("missing"));
  fs.vanish(paths[3]);
  std::atomic<int> ticks{0};
  const auto hashes = hashPool({}, paths, kMiB, 4, [&] { ++ticks; }, fs);
  EXPECT_EQ(ticks.load(), 41);
  EXPECT_EQ(hashes.size(), 39u);
  EXPECT_FALSE(hashes.contains(paths[3]));
  EXPECT_FALSE(hashes.contains(paths.back()));
  for (size_t i = 0; i < 40; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(hashes.at(paths[i]), calcHash(paths[i], kMiB).value());
  }
}

TEST(HashPool, StopBeforeStartHashesNothing) {
  TempDir dir;
  std::vector<std::string> paths = {dir.write("a", "1"), dir.write("b", "2")};
  std::stop_source source;
  source.request_stop();
  int ticks = 0;
  EXPECT_TRUE(hashPool(source.get_token(), paths, kMiB, 2, [&] { ++ticks; }).empty());
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(hashPool({}, {}, kMiB, 2, nullptr).empty());
}

TEST(HashPool, WorkerCount) {
  EXPECT_EQ(hashWorkerCount(3, 16), 3);
  EXPECT_EQ(hashWorkerCount(100, 5), 5);
  EXPECT_EQ(hashWorkerCount(1000, 0),
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(hashWorkerCount(1, -3), 1);
}

// A chunk read on from the state hashHeads kept after a file's head hashes
// like a read from the start, whatever the file's and the chunk's length; a
// file that cannot seek, or no longer than its head, is read from the start.
TEST(HashPool, AChunkReadOnFromTheHeadHashesLikeAReadFromTheStart) {
  TempDir dir;
  constexpr int64_t head = kHeadHashBytes;
  struct Case {
    const char* name;
    int64_t size;
    int64_t chunk;
  };
  const Case cases[] = {
      {"one byte past the head", head + 1, kMiB},
      {"chunk ends inside the file", 3 * head + 7, 2 * head + 5},
      {"whole file over several buffers", 2 * kMiB + 3, 0},
      {"first MiB of a larger file", kMiB + 3 * head, kMiB},
      {"as long as the head", head, kMiB},
      {"shorter than the head", 100, kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, pattern(static_cast<size_t>(c.size), 7));
    const auto pathOf = [&](size_t) { return path; };
    HashedFile first;
    hashHeads({}, 1, pathOf, head, 1, nullptr,
              [&](size_t, HashedFile&& f) { first = std::move(f); });
    EXPECT_EQ(first.hash, calcHash(path, head).value());
    ASSERT_EQ(first.lanesKept, c.size > head);
    const DigestLanes* from = first.lanesKept ? &first.lanes : nullptr;
    FaultyFs unseekable;  // its wrapped file cannot seek
    unseekable.failReadAfter(path, size_t{1} << 40);
    for (FileSystem* fs : {&realFileSystem(), static_cast<FileSystem*>(&unseekable)}) {
      HashedFile chunk;
      hashEachResuming(
          {}, 1, pathOf, [&](size_t) { return from; }, c.chunk, head, 1, nullptr,
          [&](size_t, HashedFile&& f) { chunk = std::move(f); }, *fs);
      EXPECT_EQ(chunk.hash, calcHash(path, c.chunk).value());
      EXPECT_EQ(chunk.headHashed, from == nullptr || fs == &unseekable);
      if (chunk.headHashed) EXPECT_EQ(chunk.head, first.digest);
    }
  }
}

TEST(HashPool, HashedBytesCountsTheChunkForLargeFiles) {
  TempDir dir;
  const auto small = dir.write("small", std::string(100, 'a'));
  const auto large = dir.write("large", std::string(5000000, 'b'));
  const auto unhashed = dir.write("unhashed", std::string(7, 'c'));
  const HashMap hashes = {{small, "x"}, {large, "y"}, {dir.file("gone"), "z"}};
  EXPECT_EQ(hashedBytes({small, large, unhashed, dir.file("gone")}, hashes, kMiB), 1048676);
  EXPECT_EQ(hashedBytes({small, large}, hashes, 0), 5000100);
}

}  // namespace
}  // namespace dorvane
