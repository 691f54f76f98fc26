// The parts of the picture seam that are the same on every system.
#include <algorithm>
#include <array>
#include <string_view>

#include "media/media.h"

namespace dorvane::media {
namespace {

constexpr std::array<std::string_view, 23> kImages{
    "jpg", "jpeg", "jpe", "png", "webp", "tif", "tiff", "gif", "heic", "heif", "avif", "bmp",
    // camera raw formats, read where the decoder has a raw loader
    "dng", "cr2", "cr3", "nef", "arw", "orf", "rw2", "raf", "pef", "srw", "jxl"};

}  // namespace

std::span<const std::string_view> imageExtensions() { return kImages; }

Kind kindOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return Kind::Other;
  std::string ext(name.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 14> videos{
      "mp4", "m4v", "mov", "mkv", "avi", "wmv", "webm", "mpg", "mpeg", "mts", "m2ts", "3gp", "flv", "ts"};
  if (std::ranges::find(kImages, ext) != kImages.end()) return Kind::Image;
  if (std::ranges::find(videos, ext) != videos.end()) return Kind::Video;
  return Kind::Other;
}

}  // namespace dorvane::media
