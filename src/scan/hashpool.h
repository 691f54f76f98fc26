// The partial content hash: xxHash64 (seed 0) over the first chunk bytes of a
// file, written as 16 lower-case hexadecimal digits. Equal size and equal
// partial hash count as equal content. calcHash hashes one file with a read
// buffer borrowed from a program-wide pool of 1 MiB buffers, so no buffer is
// allocated per file; hashPool hashes a list of files on worker threads.
//
// Thread safety: every function may be called from any thread; the buffer pool
// is shared and locked. hashPool calls tick from its worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace dorvane {

inline constexpr size_t kHashBufferSize = 1 << 20;

// How many first bytes the head hash covers: enough to tell apart most files
// that only share their size, little enough to cost about one read of a block
// (measured in bench/README.md, "Reading only what decides").
inline constexpr int64_t kHeadHashBytes = 4 << 10;
// The head's length for a chunk size: never more than the chunk, so that two
// files of one size with different heads always have different chunks.
constexpr int64_t headBytesFor(int64_t chunk) {
  return chunk > 0 && chunk < kHeadHashBytes ? chunk : kHeadHashBytes;
}

using HashMap = std::unordered_map<std::string, std::string>;

// The pool of read buffers. A borrowed buffer goes back to the pool when the
// lease ends.
class BufferLease {
 public:
  BufferLease();
  BufferLease(const BufferLease&) = delete;
  BufferLease& operator=(const BufferLease&) = delete;
  ~BufferLease();
  char* data() const { return buffer_.get(); }
  static constexpr size_t size() { return kHashBufferSize; }
  // Buffers resting in the pool (for tests).
  static size_t idleCount();

 private:
  std::unique_ptr<char[]> buffer_;
};

// The partial hash of the file at path: the first chunk bytes, or the whole
// file when chunk is 0 or negative. An error when the file cannot be opened or
// a read fails part-way (the partial digest is discarded).
Result<std::string> calcHash(const std::string& path, int64_t chunk,
                             FileSystem& fs = realFileSystem());

// Hashes paths on min(paths, workers) threads (workers <= 0: one per logical
// processor). Answers path -> hash for every file hashed successfully; a file
// that fails is left out silently. tick (may be empty) is called once per file
// handled, also after a failure; paths taken after stop was requested are
// dropped without hashing and without a tick.
HashMap hashPool(std::stop_token stop, const std::vector<std::string>& paths, int64_t chunk,
                 int workers, const std::function<void()>& tick,
                 FileSystem& fs = realFileSystem());

// One file hashed by hashEach: its hash, and its size and modification time
// asked after the read (of the open file where the system can, else by name),
// so that a caller can tell a file that changed since it was recorded.
// The running state of a digest after a file's first bytes, when those are a
// multiple of 32 (then the digest holds no buffered bytes): reading on from
// there gives the same hash as reading from the start.
using DigestLanes = std::array<uint64_t, 4>;

struct HashedFile {
  std::string hash;
  uint64_t digest = 0;  // the hash's value
  uint64_t head = 0;    // hashEachWithHead: the hash of the first headBytes alone
  bool headHashed = false;  // head holds that hash (a file read on from its head has none)
  bool lanesKept = false;   // hashHeads: lanes holds the state after the head
  DigestLanes lanes{};
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t changeNs = 0;  // see InputFile::Stamp; 0 where unknown
  bool stamped = false;  // size and time could be asked
};

// Hashes files [0, count) on hashWorkerCount(count, workers) threads, taking
// them in order. pathOf(i) names file i; done(i, file) gets each success, from
// a worker thread, once per i. tick and stop as for hashPool. Holds no path
// or hash after its call, so a caller with a million files keeps them in its
// own compact form.
void hashEach(std::stop_token stop, size_t count, const std::function<std::string(size_t)>& pathOf,
              int64_t chunk, int workers, const std::function<void()>& tick,
              const std::function<void(size_t, HashedFile&&)>& done,
              FileSystem& fs = realFileSystem());

// hashEach that also hashes the first headBytes of each file on their own,
// from the same read (headBytes <= chunk, or chunk <= 0).
void hashEachWithHead(std::stop_token stop, size_t count,
                      const std::function<std::string(size_t)>& pathOf, int64_t chunk,
                      int64_t headBytes, int workers, const std::function<void()>& tick,
                      const std::function<void(size_t, HashedFile&&)>& done,
                      FileSystem& fs = realFileSystem());

// hashEach over the first headBytes of each file that also keeps, for a file
// longer than them, the digest's state after them (HashedFile::lanes), so
// that its chunk can be hashed later without reading them again.
void hashHeads(std::stop_token stop, size_t count, const std::function<std::string(size_t)>& pathOf,
               int64_t headBytes, int workers, const std::function<void()>& tick,
               const std::function<void(size_t, HashedFile&&)>& done,
               FileSystem& fs = realFileSystem());

// hashEachWithHead where resumeOf(i), when not null, is the state hashHeads
// kept for file i: its chunk is then read on from headBytes, and its head is
// not hashed again (headHashed false). A file that cannot be read from there
// is read from the start.
void hashEachResuming(std::stop_token stop, size_t count,
                      const std::function<std::string(size_t)>& pathOf,
                      const std::function<const DigestLanes*(size_t)>& resumeOf, int64_t chunk,
                      int64_t headBytes, int workers, const std::function<void()>& tick,
                      const std::function<void(size_t, HashedFile&&)>& done,
                      FileSystem& fs = realFileSystem());

// A digest as the partial hash's text: 16 lower-case hexadecimal digits.
std::string hashText(uint64_t digest);

// The bytes a hashing run read: for each path with an entry in hashes, its
// current size, or chunk when chunk > 0 and smaller. Files whose size cannot be
// read add nothing.
int64_t hashedBytes(const std::vector<std::string>& paths, const HashMap& hashes, int64_t chunk,
                    FileSystem& fs = realFileSystem());

// The number of threads hashPool starts for count paths and the configured
// workers.
int hashWorkerCount(size_t count, int workers);

}  // namespace dorvane
