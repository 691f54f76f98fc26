// Pictures of files for the page: a small thumbnail or a preview fitted to a
// box, and the facts a person compares copies by. The decoder is the system's
// (libvips and ffmpegthumbnailer on Linux, WIC on Windows); this header is the
// seam, media_linux.cpp and media_win.cpp its two sides.
//
// A file is hostile until decoded: its header dimensions are checked against
// kMaxPixels before any pixel is decoded, a decoder error ends the attempt, and
// the stop token ends a running decode between tiles. render() is called only
// from the decode pool (pool.h), never on a bridge thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvane::media {

// Larger images are not decoded: 200 megapixels covers every camera and most
// panoramas, and refuses a header that claims 100,000 x 100,000.
inline constexpr int64_t kMaxPixels = 200'000'000;
// A thumbnail's longer side, and the largest preview.
inline constexpr int kThumbSide = 160;
inline constexpr int kMaxPreviewSide = 1600;

enum class Kind { Image, Video, Other };

// What the name says the file is; the decoder decides in the end.
Kind kindOf(std::string_view path);
// The name endings kindOf takes for images, lower case, without the dot.
std::span<const std::string_view> imageExtensions();

struct Facts {
  std::string Kind;    // "image", "video" or "other"
  int64_t Width = 0;   // pixels, as shown (after the EXIF orientation); 0 unknown
  int64_t Height = 0;
  std::string Taken;   // capture time as the file states it ("2024:05:01 10:00:00"), or empty
  std::string Camera;  // maker and model, or empty
  double Duration = 0;  // seconds, videos only
  int64_t Size = 0;
  int64_t ModTime = 0;  // seconds since 1970
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Facts, Kind, Width, Height, Taken, Camera, Duration, Size, ModTime)

struct Rendering {
  std::string jpeg;  // the picture, JPEG bytes; empty for a file without one
  int width = 0;
  int height = 0;
  Facts facts;  // Size and ModTime are the caller's
};

// What the page receives for one file.
struct MediaAnswer {
  std::string Path;
  std::string Data;    // "data:image/jpeg;base64,..." or empty
  int64_t Width = 0;   // of the picture in Data
  int64_t Height = 0;
  dorvane::media::Facts Facts;
  std::string Error;   // why there is no picture ("cannot preview: ..."), else empty
  // "done" (a picture or a type's facts), "failed" (Error says why) or
  // "stopped" (the page cancelled the request; asked again when wanted).
  std::string Kind = "done";
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MediaAnswer, Path, Data, Width, Height, Facts, Error, Kind)

// True when this build can decode pictures at all.
bool available();

// Decodes path into a JPEG whose longer side is at most maxSide, in the
// orientation the file's metadata states; videos give a frame from about 10 %
// in. An error text for a file that cannot be shown ("too large", "not a
// picture", the decoder's reason); ErrorCode::Stopped when stop was requested.
Result<Rendering> render(const std::string& path, int maxSide, std::stop_token stop);

// A small grayscale version of an image, for telling pictures apart by their
// look: side x side luminance pixels (0..255, rows from the top), the whole
// picture squeezed to a square after the EXIF orientation is applied.
struct GrayPicture {
  int side = 0;
  std::vector<uint8_t> pixels;  // side * side
  Facts facts;                  // Kind, Width, Height, Taken, Camera; Size and ModTime are the caller's
};

// Decodes the image at path into a GrayPicture of the given side (8..256),
// shrinking while loading where the format allows it. The same refusals as
// render(): too large, not a picture, the decoder's reason; ErrorCode::Stopped
// when stop was requested.
Result<GrayPicture> grayscale(const std::string& path, int side, std::stop_token stop);

}  // namespace dorvane::media
