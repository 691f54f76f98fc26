// Verification where only POSIX makes the fixture: symbolic links (Windows
// needs a privilege for them) and a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "safedelete/verify.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

std::string pattern(size_t size, char seed = 'a') {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// One file under two names is no remaining copy: deleting either loses both
// (a link to the file, or the file's folder reached through a link).
TEST(VerifyIdenticalFullHash, RefusesTwoNamesOfOneFile) {
  TempDir dir;
  const auto file = dir.write("real/clip.mp4", pattern(4096));
  const auto link = dir.file("link.mp4");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
  const auto viaFolder = dir.file("alias/clip.mp4");
  const auto hard = dir.file("hard.mp4");
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  for (const auto& other : {viaFolder, hard}) {
    FullHashCache cache;
    auto st = verifyIdenticalFullHash(cache, file, other);
    ASSERT_FALSE(st) << other;
    EXPECT_EQ(st.error(), "candidate and reference are the same file");
  }
  // A link is not even read: no proof goes through one.
  FullHashCache cache;
  auto st = verifyIdenticalFullHash(cache, file, link);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "full-hash verification failed: open " + link + ": is a symbolic link");
}

// A FIFO where a copy was would block a reader forever; it is no file to
// prove anything with.
TEST(VerifyIdenticalFullHash, ReferenceThatIsNoRegularFileFailsAtOnce) {
  TempDir dir;
  const auto cand = dir.write("clip.mp4", "content");
  const auto fifo = dir.file("fifo.mp4");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  FullHashCache cache;
  EXPECT_EQ(verifyIdenticalFullHash(cache, cand, fifo).error(),
            "full-hash verification failed: open " + fifo + ": not a regular file");
}

}  // namespace
}  // namespace dorvane
