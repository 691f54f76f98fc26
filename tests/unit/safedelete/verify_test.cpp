// Full-hash verification over real files: the proof that a copy remains, the
// refusals with their exact texts, and the checks of a path against the index.
#include "safedelete/verify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/faulty_fs.h"
#include "support/index_rows.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::FaultyFs;
using testing::IndexRows;
using testing::TempDir;
using testing::fileNotFoundText;
using testing::pathNotFoundText;

// Fills size bytes with a run of 23 consecutive characters starting at seed, repeated. With seed
// 'a', byte 0 is 'a', byte 22 is 'w' and byte 23 is 'a' again, so pattern(5000) and pattern(4999)
// differ only in length.
std::string pattern(size_t size, char seed = 'a') {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// Every case writes to the same name "f", so each file replaces the one before, and the reported
// size must equal the bytes written, down to 0 for the empty content.
TEST(FullFileHash, DigestsAndCounts) {
  TempDir dir;
  struct Case {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // One byte past the read buffer: the second read must be fed too.
      {std::string(1048577, 'a'), "4a3f0c0c213adea174f9a3d4c13177315b588bdb2e9c1012d3d0bf0453ca0f6a"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("f", c.content);
    auto h = FullFileHash(path);
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->digest, c.digest);
    EXPECT_EQ(h->size, static_cast<int64_t>(c.content.size()));
  }
}

// An error text is "<step> <path>: <system text>". A missing file fails at open. The faulty file
// system delivers the first MiB of a 3 MiB file and then fails, so the error names the read step
// and no partial digest comes back.
TEST(FullFileHash, ErrorsNameStepAndPath) {
  TempDir dir;
  const auto missing = dir.file("gone.mp4");
  EXPECT_EQ(FullFileHash(missing).error(), "open " + missing + ": " + fileNotFoundText());

  FaultyFs fs;
  // 3 << 20 is 3 MiB and 1 << 20 is 1 MiB, so the failure comes after the first full buffer.
  const auto path = dir.write("half.mp4", pattern(3 << 20));
  fs.failReadAfter(path, 1 << 20);
  EXPECT_EQ(FullFileHash(path, fs).error(), "read " + path + ": Input/output error");
}

// Three identical() calls on the same pair read each file once, so reads() stays at 2. A missing
// file's failure is not kept: once late.mp4 exists, the next get() reads it and the count becomes
// 3.
TEST(FullHashCache, ReadsEachCleanedPathOnceAndNeverStoresFailures) {
  TempDir dir;
  const auto a = dir.write("a.mp4", "same");
  const auto b = dir.write("b.mp4", "same");
  FullHashCache cache;
  for (int i = 0; i < 3; ++i) {
    auto same = cache.identical(a, b);
    ASSERT_TRUE(same) << same.error();
    EXPECT_TRUE(*same);
  }
  // The doubled separator and the "." element are cleaned off before the lookup, so this finds a's
  // entry and adds no read.
  EXPECT_TRUE(cache.get(dir.path().string() + "//./a.mp4"));
  EXPECT_EQ(cache.reads(), 2);

  const auto late = dir.file("late.mp4");
  // The file does not exist yet, so this fails, and the failure is not remembered.
  EXPECT_FALSE(cache.get(late));
  dir.write("late.mp4", "now here");
  EXPECT_TRUE(cache.get(late));
  EXPECT_EQ(cache.reads(), 3);
}

TEST(VerifyIdenticalFullHash, RefusesWithExactTexts) {
  TempDir dir;
  const auto cand = dir.write("x/clip.mp4", pattern(5000));
  const auto same = dir.write("y/clip.mp4", pattern(5000));
  std::string lastByte = pattern(5000);
  // Flipping the lowest bit of the last byte keeps the size and changes only the final byte.
  lastByte.back() ^= 1;
  const auto other = dir.write("z/clip.mp4", lastByte);
  const auto shorter = dir.write("w/clip.mp4", pattern(4999));
  const auto gone = dir.file("v/clip.mp4");
  const auto root = dir.path().string();
  // Spellings of cand itself: doubled separator, "." element. Another letter
  // case names another file on Linux (here one that does not exist) and the
  // same file on Windows.
  std::string upper = cand;
  // cand ends in "clip.mp4", which is 8 characters, so this swaps the first 4 of them for "CLIP"
  // and gives ".../x/CLIP.mp4".
  upper.replace(upper.size() - 8, 4, "CLIP");
  // On Linux the upper-case spelling names a file that was never written, so verification fails at
  // open. On Windows it resolves to cand and is refused as the same file.
  const std::string otherCase =
      paths::kNativeStyle == paths::Style::Windows
          ? "candidate and reference are the same file"
          : "full-hash verification failed: open " + upper + ": " + fileNotFoundText();

  // An open failure carries ErrorCode::Other, and the Windows same-file refusal carries LastCopy.
  const ErrorCode otherCaseCode =
      paths::kNativeStyle == paths::Style::Windows ? ErrorCode::LastCopy : ErrorCode::Other;

  // The code is what a delete's problem record carries.
  struct Case {
    // code defaults to Other, so cases that name no code (blank paths, a missing reference) expect
    // Other. An empty error means success.
    std::string candidate, reference, error;
    ErrorCode code = ErrorCode::Other;
  } cases[] = {
      {"  ", same, "empty candidate path"},
      {cand, " \t", "no reference file available for verification"},
      {cand, upper, otherCase, otherCaseCode},
      {cand, root + "//x/clip.mp4", "candidate and reference are the same file",
       ErrorCode::LastCopy},
      {cand, root + "/./x/../x/clip.mp4", "candidate and reference are the same file",
       ErrorCode::LastCopy},
      {cand, other, "full-hash mismatch: files are not identical", ErrorCode::Differs},
      {cand, shorter, "full-hash mismatch: files are not identical", ErrorCode::Differs},
      {cand, gone, "full-hash verification failed: open " + gone + ": " + pathNotFoundText()},
      {cand, same, ""},
  };
  // A fresh cache per case makes reads() count only that case's reads.
  for (const auto& c : cases) {
    FullHashCache cache;
    auto st = verifyIdenticalFullHash(cache, c.candidate, c.reference);
    EXPECT_EQ(st ? "" : st.error(), c.error) << c.reference;
    if (!st) {
      EXPECT_EQ(st.error().code(), c.code) << c.reference;
    }
    // Every same-file refusal, whether by spelling or by identity, must happen before either file
    // is read.
    if (c.error.find("same file") != std::string::npos) {
      EXPECT_EQ(cache.reads(), 0) << "refused before any read";
    }
  }
}

// One file under two names is no remaining copy: deleting either loses both
// (a hard link here; links and a FIFO in verify_linux_test.cpp).
TEST(VerifyIdenticalFullHash, RefusesAHardLinkOfTheFile) {
  TempDir dir;
  const auto file = dir.write("real/clip.mp4", pattern(4096));
  const auto hard = dir.file("hard.mp4");
  // A hard link is a second directory entry for the same file, so the contents match trivially and
  // prove nothing.
  std::filesystem::create_hard_link(file, hard);
  FullHashCache cache;
  auto st = verifyIdenticalFullHash(cache, file, hard);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "candidate and reference are the same file");
}

// Each test writes real files, records them as index rows, and then verifies a path against that
// index.
class VerifyPathTest : public ::testing::Test {
 protected:
  // dir is declared before rows, so it is built first and dir.file() is usable in the initializer.
  // The chunk size is set in the body, before any scanned() call reads it.
  VerifyPathTest() : rows(dir.file("index.db")) { config.HashChunkSize = 16; }

  // Writes a file and indexes it as a scan with chunk 16 would.
  std::string scanned(const std::string& name, const std::string& content, bool hashed = true) {
    const auto path = dir.write(name, content);
    // The row gets the size and, when hashed, a partial hash over the first 16 bytes, as a scan
    // with this chunk would store.
    rows.addScanned(path, static_cast<int64_t>(content.size()), config.HashChunkSize, hashed);
    return path;
  }

  // Opens a new context per call and replaces the cache, so cache->reads() after a call counts
  // that call's reads only.
  Result<PathVerdict> verify(const std::string& path, FileSystem& fs = realFileSystem(),
                             const std::unordered_set<std::string>* selected = nullptr) {
    auto ctx = newDBVerifyContext(rows.path());
    if (!ctx) return Err("context: " + ctx.error());
    cache = std::make_unique<FullHashCache>(fs);
    return verifyPathAgainstDB(config, *ctx, *cache, path, fs, selected);
  }

  TempDir dir;
  IndexRows rows;
  Config config = DefaultConfig();
  std::unique_ptr<FullHashCache> cache;
};

TEST_F(VerifyPathTest, ChangedFilesAreRefusedCheaplyWhereTheIndexAllows) {
  const std::string content = pattern(64);
  const auto grown = scanned("grown.mp4", content);
  dir.write("grown.mp4", content + "!");
  // The size check comes first and reports the current size, then the scanned one: 64 bytes plus
  // "!" is 65.
  EXPECT_EQ(verify(grown).error(), "file size changed since scan (65 != 64)");
  EXPECT_EQ(verify(grown).error().code(), ErrorCode::Changed);

  const auto rewritten = scanned("rewritten.mp4", content);
  dir.write("rewritten.mp4", "X" + content.substr(1));
  EXPECT_EQ(verify(rewritten).error(), "content changed since scan (partial hash mismatch)");
  EXPECT_EQ(verify(rewritten).error().code(), ErrorCode::Changed);
  // The first byte lies inside the 16-byte chunk, so the partial hash already differs and no full
  // read is needed.
  EXPECT_EQ(cache->reads(), 0) << "refused without a full read";

  const auto vanished = scanned("vanished.mp4", content);
  std::filesystem::remove(vanished);
  EXPECT_EQ(verify(vanished).error(), "stat " + vanished + ": " + fileNotFoundText());

  const auto unreadable = scanned("unreadable.mp4", content);
  FaultyFs fs;
  fs.failReadAfter(unreadable, 0);
  // failReadAfter with 0 fails the very first read of the re-hash.
  EXPECT_EQ(verify(unreadable, fs).error(), "could not re-hash file: Input/output error");

  // The index is matched by exact text: another spelling is another file.
  std::string upper = dir.file("REWRITTEN.mp4");
  // The lookup by exact text refuses here before any stat, even where no file of this spelling
  // exists.
  EXPECT_EQ(verify(upper).error(), "file is not present in the database");
}

// Only the last byte changed: the size and the partial hash still match, so
// only the full hash can tell, and it must.
TEST_F(VerifyPathTest, LastByteDifferenceIsCaughtByTheFullHash) {
  std::string content = pattern(64);
  const auto keep = scanned("a/clip.mp4", content);
  const auto copy = scanned("b/clip.mp4", content);
  // b is rewritten after being indexed, so its row still carries a's size and partial hash over
  // the first 16 bytes.
  content.back() ^= 1;
  dir.write("b/clip.mp4", content);
  // The refusal names the copy whose full hash differed.
  EXPECT_EQ(verify(keep).error(), "no duplicate copy matched the full hash: full hash differs from " + copy);
  EXPECT_EQ(verify(keep).error().code(), ErrorCode::Differs);
}

TEST_F(VerifyPathTest, OutcomesWithAStoredHash) {
  const std::string content = pattern(100);
  const auto unique = scanned("unique.mp4", pattern(77));
  // No other row has 77 bytes, so there is no copy to compare and only the file's own integrity is
  // checked.
  EXPECT_EQ(*verify(unique), PathVerdict::IntegrityOnly);

  const auto lonely = scanned("lonely/clip.mp4", content);
  const auto missingCopy = scanned("m/clip.mp4", content);
  // The row stays in the index while the file is gone, so this copy cannot be read.
  std::filesystem::remove(missingCopy);
  EXPECT_EQ(verify(lonely).error(),
            "no readable duplicate copy available for full-hash verification");
  EXPECT_EQ(verify(lonely).error().code(), ErrorCode::LastCopy);

  // The unreadable copy comes first in the index; the second proves it.
  const auto good = scanned("n/clip.mp4", content);
  auto v = verify(lonely);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v, PathVerdict::FullHashVerified);

  // A copy that the same operation deletes proves nothing.
  const std::unordered_set<std::string> selected{selectionKey(lonely), selectionKey(good),
                                                 selectionKey(missingCopy)};
  // The set also holds missingCopy, so every row with this content is marked for deletion, and the
  // readable one cannot count as the remaining copy.
  EXPECT_EQ(verify(lonely, realFileSystem(), &selected).error(),
            "every duplicate copy is also selected for deletion");
}

// All 31 rows are 50 bytes and unhashed, so every row is a same-size candidate. Only the first 25
// are read, so the match at c26 is never reached.
TEST_F(VerifyPathTest, WithoutStoredHashOnlyTwentyFiveSameSizeCandidates) {
  const std::string content = pattern(50);
  const auto target = scanned("target.mp4", content, false);
  for (int i = 1; i <= 30; ++i) {
    // pattern(50, 'A') starts from another letter, so c1 to c30 differ from target except c26.
    scanned("c" + std::to_string(i) + ".mp4", i == 26 ? content : pattern(50, 'A'), false);
  }
  EXPECT_EQ(*verify(target), PathVerdict::IntegrityOnly);
  dir.write("c3.mp4", content);
  EXPECT_EQ(*verify(target), PathVerdict::FullHashVerified);
  // The cache is new for this call. Target is read once, then c1 and c2 do not match, and c3
  // matches and ends the search: 4 reads.
  EXPECT_EQ(cache->reads(), 4) << "target once, then c1..c3";
}

TEST_F(VerifyPathTest, DatabaseFaults) {
  const auto file = scanned("f.mp4", pattern(64));
  // The context is opened while the table exists, so the failure below comes from the lookup, not
  // from opening.
  auto ctx = newDBVerifyContext(rows.path());
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(rows.db().exec("DROP TABLE files"));
  FullHashCache cache;
  auto v = verifyPathAgainstDB(config, *ctx, cache, file);
  ASSERT_FALSE(v);
  // rfind with position 0 tests that the error starts with this prefix.
  EXPECT_EQ(v.error().rfind("database lookup failed: ", 0), 0u) << v.error();

  const auto notDb = dir.write("notes.txt", std::string(4096, 'x'));
  // 4096 'x' bytes lack a SQLite header, so opening the context fails.
  EXPECT_EQ(newDBVerifyContext(notDb).error(), "file is not a database");
}

}  // namespace
}  // namespace dorvane
