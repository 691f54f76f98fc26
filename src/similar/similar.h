// The search for similar pictures over an index: a fingerprint for every
// image row (stored in the index, decoded only when the file changed or is
// new), then the groups of fingerprints within a distance of their best
// image.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "index/fingerprints.h"
#include "platform/fs.h"

namespace dorvane::similar {

// Which of the two hashes compares pictures.
enum class Method { Dct, Diff };

// The named steps of the page, from "nearly identical" to "loosely similar",
// as the largest distance in bits between a member and its group's best image.
struct Step {
  const char* name;
  int distance;
};
inline constexpr Step kSteps[] = {
    {"nearly identical", 2}, {"very similar", 6}, {"similar", 10}, {"loosely similar", 14}};
inline constexpr int kDefaultDistance = 10;

struct SimilarFile {
  int64_t FileIndex = 0;  // unique within one result; the disposal names files by it
  std::string FilePath;
  int64_t FileSize = 0;
  int64_t ModTime = 0;   // seconds since 1970, 0 when not recorded
  int64_t Created = 0;   // likewise
  int64_t Width = 0;
  int64_t Height = 0;
  std::string Taken;     // capture time as the file states it, or empty
  std::string Format;    // "JPEG", "PNG", ... from the name
  int64_t Distance = 0;  // bits from the group's best image (the first file)
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SimilarFile, FileIndex, FilePath, FileSize, ModTime, Created,
                                   Width, Height, Taken, Format, Distance)

struct SimilarGroup {
  std::vector<SimilarFile> Files;  // the best image first, then by distance
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SimilarGroup, Files)

// What the page receives from a search.
struct SimilarResult {
  // outcomeName (base/outcome.h): "done", "refused", "stopped", "busy" or "failed".
  std::string Kind = "done";
  std::string Message;  // the summary, or why there are no groups
  std::vector<SimilarGroup> Groups;
  std::vector<std::string> Problems;  // pictures that could not be read
  int64_t Images = 0;
  int64_t Decoded = 0;
  int64_t Reused = 0;
  int64_t Unreadable = 0;
  double ImagesPerSecond = 0;  // decoded pictures per second of the fingerprint pass
  int64_t Distance = 0;        // the threshold the groups were made with
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SimilarResult, Kind, Message, Groups, Problems, Images, Decoded,
                                   Reused, Unreadable, ImagesPerSecond, Distance)

// Progress of the fingerprint pass: images handled of all, and of them the
// ones that had to be decoded.
using FingerprintProgress =
    std::function<void(int64_t done, int64_t total, int64_t decoded, int64_t toDecode)>;

struct SimilarOutcome {
  Status status;                       // an error of the index; a broken image is no error
  std::vector<SimilarGroup> groups;
  std::vector<std::string> problems;   // "path: reason" of pictures that could not be read
  int64_t images = 0;                  // image rows looked at
  int64_t decoded = 0;                 // of them decoded in this run
  int64_t reused = 0;                  // fingerprints taken from an exact copy
  int64_t unreadable = 0;              // pictures without a fingerprint
  std::chrono::nanoseconds fingerprintTime{0};
  std::chrono::nanoseconds groupTime{0};
};

struct SimilarOptions {
  int distance = kDefaultDistance;
  Method method = Method::Dct;
  int threads = 2;
  // Also match pictures turned by 90, 180 or 270 degrees and mirror images
  // (DCT hash only). Stored fingerprints without the mirror hashes are then
  // decoded again, once.
  bool turns = false;
};

// Fingerprints every image row of the index at dbPath that has none for its
// file's present state, stores them, and groups the pictures. Stopped: the
// fingerprints computed so far are stored, the groups are empty and status
// says ErrorCode::Stopped.
SimilarOutcome findSimilar(std::stop_token stop, const std::string& dbPath,
                           const SimilarOptions& options, const FingerprintProgress& progress,
                           FileSystem& fs);

// The fingerprint of one picture file (decoded now, nothing stored): both
// hashes with the DCT hash's mirror images, the dimensions, or the decoder's
// reason in error.
FingerprintRow fingerprintFile(const std::string& path, std::stop_token stop);

// "JPEG", "PNG", ... for a path's name ending; the ending in capitals otherwise.
std::string formatOf(const std::string& path);

}  // namespace dorvane::similar
