// The perceptual fingerprints of pictures, in the table `image_fingerprints`:
// two 64-bit hashes (and the DCT hash's mirror images) of a small grayscale version of each image
// with the size, modification time and identity they were computed for, the picture's dimensions
// and capture time, or the decoder's reason when it could not be read. A row counts only while its
// file still has all three, so an unchanged picture is decoded once; the partial hash of the files
// row lets an exact copy take the fingerprint of its twin.
//
// Thread safety: like every index object, one connection per thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

struct FingerprintRow {
  std::string path;
  int64_t size = 0;
  int64_t mtime = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string partialHash;  // of the files row when it was computed, or empty
  uint64_t dctHash = 0;
  uint64_t diffHash = 0;
  // The DCT hashes of the picture mirrored left to right, upside down, and
  // both, for matching turned and mirrored copies; rows stored before they
  // were kept have none (hasFlips false) and are decoded again when needed.
  bool hasFlips = false;
  std::array<uint64_t, 3> dctFlips{};
  int64_t width = 0;   // as shown, after the EXIF orientation
  int64_t height = 0;
  std::string taken;  // capture time as the file states it, or empty
  std::string error;  // why the picture could not be read; the hashes are then 0
};

// The files rows a fingerprint pass looks at.
struct ImageFileView {
  std::string_view path;
  int64_t size = 0;
  int64_t mtime = 0;    // 0 when not recorded
  int64_t created = 0;  // 0 when not recorded
  std::string_view partialHash;  // empty when none is stored
};
// Every files row whose name ends in one of extensions (lower case, without
// the dot; the comparison ignores ASCII letter case).
Status forEachFileWithExtension(Db& db, const std::vector<std::string>& extensions,
                                const std::function<void(const ImageFileView&)>& visit);

// Every stored fingerprint row.
Status forEachFingerprint(Db& db, const std::function<void(FingerprintRow&&)>& visit);

// Stores (or replaces) the rows in one transaction.
Status storeFingerprints(Db& db, const std::vector<FingerprintRow>& rows);

// Forgets the fingerprints of paths that have no files row any more.
Status pruneFingerprints(Db& db);

}  // namespace dorvane
