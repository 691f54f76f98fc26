// The Linux side of the picture seam: libvips for images (shrink-on-load,
// EXIF orientation, the metadata facts; libexiv2 for the facts libvips does
// not show, media/exif), ffmpegthumbnailer for a video frame
// and libavformat for a video's duration and size.
#include <vips/vips.h>
extern "C" {
#include <libavformat/avformat.h>
#include <libffmpegthumbnailer/videothumbnailerc.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "media/exif.h"
#include "media/media.h"

namespace dorvane::media {
namespace {

void startVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("dorvane")) return;
    // Each picture is decoded once and then cached on disk: vips' own cache of
    // operations would only hold decoded pixels of hostile files in memory.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_concurrency_set(2);
    // libvips reports decoder warnings on stderr; the page shows our own text.
    g_setenv("VIPS_WARNING", "0", TRUE);
    av_log_set_level(AV_LOG_QUIET);
  });
}

template <class T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
using Image = std::unique_ptr<VipsImage, GUnref<VipsImage>>;

std::string vipsError() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // The first line says it; later ones repeat it from the callers' side.
  if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text.empty() ? "the decoder gave no reason" : text;
}

// An EXIF string as libvips shows it, "value (value, ASCII, 20 components,
// 20 bytes)", cut to the value.
std::string exifText(VipsImage* image, const char* field) {
  if (vips_image_get_typeof(image, field) == 0) return {};
  const char* raw = nullptr;
  if (vips_image_get_string(image, field, &raw) != 0 || raw == nullptr) {
    vips_error_clear();
    return {};
  }
  std::string text = raw;
  if (const size_t open = text.find(" ("); open != std::string::npos) text.resize(open);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Kills the pipeline when the caller no longer wants the picture; libvips
// calls this between tiles of the evaluation.
struct Watch {
  std::stop_token stop;
};
void onEval(VipsImage* image, VipsProgress*, void* data) {
  if (static_cast<Watch*>(data)->stop.stop_requested()) vips_image_set_kill(image, TRUE);
}

// The facts of an image from its header alone: the dimensions are known
// before any pixel is decoded, and a picture too large is refused there.
Status readHeader(const std::string& path, Facts& facts) {
  Image header(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) return Err("cannot read the picture: " + vipsError());
  const int64_t w = vips_image_get_width(header.get());
  const int64_t h = vips_image_get_page_height(header.get());
  if (w <= 0 || h <= 0 || w * h > kMaxPixels) {
    return Err("the picture is too large to show (" + std::to_string(w) + " x " +
               std::to_string(h) + " pixels)");
  }
  const int orientation = vips_image_get_orientation(header.get());
  const bool swapped = orientation >= 5 && orientation <= 8;
  facts.Kind = "image";
  facts.Width = swapped ? h : w;
  facts.Height = swapped ? w : h;
  facts.Taken = exifText(header.get(), "exif-ifd2-DateTimeOriginal");
  if (facts.Taken.empty()) facts.Taken = exifText(header.get(), "exif-ifd0-DateTime");
  facts.Camera =
      cameraName(exifText(header.get(), "exif-ifd0-Make"), exifText(header.get(), "exif-ifd0-Model"));
  // What libvips does not show (the tags of a TIFF or a camera raw file),
  // the file's metadata may hold.
  fillFromMetadata(path, facts);
  return {};
}

// A picture with alpha is laid on white: neither a JPEG nor a fingerprint has
// transparency.
Status flattenOnWhite(Image& picture) {
  if (!vips_image_hasalpha(picture.get())) return {};
  std::array<double, 1> white{255};
  VipsArrayDouble* bg = vips_array_double_new(white.data(), 1);
  VipsImage* flat = nullptr;
  const int failed = vips_flatten(picture.get(), &flat, "background", bg, nullptr);
  vips_area_unref(VIPS_AREA(bg));
  if (failed) return Err("cannot decode the picture: " + vipsError());
  picture.reset(flat);
  return {};
}

Result<Rendering> renderImage(const std::string& path, int maxSide, std::stop_token stop) {
  startVips();
  Rendering r;
  if (auto st = readHeader(path, r.facts); !st) return Err(st.error());
  if (stop.stop_requested()) return Err(ErrorCode::Stopped, "stopped");

  VipsImage* out = nullptr;
  // vips_thumbnail shrinks while loading (JPEG by a power of two, WebP and
  // HEIF at their own sizes) and turns the picture as EXIF says.
  if (vips_thumbnail(path.c_str(), &out, maxSide, "height", maxSide, "size", VIPS_SIZE_DOWN,
                     "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
    return Err("cannot decode the picture: " + vipsError());
  }
  Image thumb(out);
  if (auto st = flattenOnWhite(thumb); !st) return Err(st.error());
  // JPEG has at most three bands: to sRGB.
  if (vips_image_get_interpretation(thumb.get()) != VIPS_INTERPRETATION_sRGB &&
      vips_image_get_interpretation(thumb.get()) != VIPS_INTERPRETATION_B_W) {
    VipsImage* srgb = nullptr;
    if (vips_colourspace(thumb.get(), &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
      return Err("cannot decode the picture: " + vipsError());
    }
    thumb.reset(srgb);
  }
  Watch watch{stop};
  vips_image_set_progress(thumb.get(), TRUE);
  g_signal_connect(thumb.get(), "eval", G_CALLBACK(onEval), &watch);
  void* buffer = nullptr;
  size_t length = 0;
  const int failed = vips_jpegsave_buffer(thumb.get(), &buffer, &length, "Q", 82, "strip", TRUE,
                                          nullptr);
  if (stop.stop_requested()) {
    g_free(buffer);
    vips_error_clear();
    return Err(ErrorCode::Stopped, "stopped");
  }
  if (failed) return Err("cannot decode the picture: " + vipsError());
  r.jpeg.assign(static_cast<const char*>(buffer), length);
  g_free(buffer);
  r.width = vips_image_get_width(thumb.get());
  r.height = vips_image_get_height(thumb.get());
  return r;
}

Result<GrayPicture> grayImage(const std::string& path, int side, std::stop_token stop) {
  startVips();
  GrayPicture g;
  if (auto st = readHeader(path, g.facts); !st) return Err(st.error());
  if (stop.stop_requested()) return Err(ErrorCode::Stopped, "stopped");
  VipsImage* out = nullptr;
  // Squeezed to side x side (the aspect is of no use to a fingerprint); the
  // loader shrinks a JPEG by up to 8 while decoding, which is most of the speed.
  if (vips_thumbnail(path.c_str(), &out, side, "height", side, "size", VIPS_SIZE_FORCE,
                     "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
    return Err("cannot decode the picture: " + vipsError());
  }
  Image thumb(out);
  if (auto st = flattenOnWhite(thumb); !st) return Err(st.error());
  VipsImage* grey = nullptr;
  if (vips_colourspace(thumb.get(), &grey, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
    return Err("cannot decode the picture: " + vipsError());
  }
  thumb.reset(grey);
  VipsImage* bytes = nullptr;
  if (vips_cast_uchar(thumb.get(), &bytes, nullptr) != 0) {
    return Err("cannot decode the picture: " + vipsError());
  }
  thumb.reset(bytes);
  Watch watch{stop};
  vips_image_set_progress(thumb.get(), TRUE);
  g_signal_connect(thumb.get(), "eval", G_CALLBACK(onEval), &watch);
  size_t length = 0;
  void* memory = vips_image_write_to_memory(thumb.get(), &length);
  if (stop.stop_requested()) {
    g_free(memory);
    vips_error_clear();
    return Err(ErrorCode::Stopped, "stopped");
  }
  if (!memory) return Err("cannot decode the picture: " + vipsError());
  const int w = vips_image_get_width(thumb.get());
  const int h = vips_image_get_height(thumb.get());
  const int bands = vips_image_get_bands(thumb.get());
  if (w != side || h != side || bands < 1 || length < static_cast<size_t>(w) * h * bands) {
    g_free(memory);
    return Err("cannot decode the picture: unexpected decoded size");
  }
  g.side = side;
  g.pixels.resize(static_cast<size_t>(side) * side);
  const auto* src = static_cast<const uint8_t*>(memory);
  // The first band is the luminance; a second one would be alpha, flattened above.
  for (size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = src[i * bands];
  g_free(memory);
  return g;
}

// Duration and frame size from the container; zeros when it cannot be read.
void videoFacts(const std::string& path, Facts& facts) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    if (format->duration > 0) facts.Duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
      facts.Width = format->streams[video]->codecpar->width;
      facts.Height = format->streams[video]->codecpar->height;
    }
  }
  avformat_close_input(&format);
}

Result<Rendering> renderVideo(const std::string& path, int maxSide) {
  startVips();
  Rendering r;
  r.facts.Kind = "video";
  videoFacts(path, r.facts);
  if (r.facts.Width * r.facts.Height > kMaxPixels) return Err("the video is too large to show");
  video_thumbnailer* thumbnailer = video_thumbnailer_create();
  if (!thumbnailer) return Err("cannot start the video decoder");
  // The longer side is maxSide (never enlarged); the other follows the frame's aspect.
  const int64_t longer = std::max(r.facts.Width, r.facts.Height);
  const int side = longer > 0 ? static_cast<int>(std::min<int64_t>(maxSide, longer)) : maxSide;
  if (r.facts.Height > r.facts.Width) video_thumbnailer_set_size(thumbnailer, 0, side);
  else video_thumbnailer_set_size(thumbnailer, side, 0);
  thumbnailer->seek_percentage = 10;
  thumbnailer->overlay_film_strip = 0;
  thumbnailer->thumbnail_image_type = Jpeg;
  thumbnailer->thumbnail_image_quality = 8;
  image_data* data = video_thumbnailer_create_image_data();
  const int failed = video_thumbnailer_generate_thumbnail_to_buffer(thumbnailer, path.c_str(), data);
  if (failed == 0 && data->image_data_size > 0) {
    r.jpeg.assign(reinterpret_cast<const char*>(data->image_data_ptr), data->image_data_size);
    r.width = data->image_data_width;
    r.height = data->image_data_height;
  }
  video_thumbnailer_destroy_image_data(data);
  video_thumbnailer_destroy(thumbnailer);
  if (r.jpeg.empty()) return Err("cannot decode a frame of the video");
  return r;
}

}  // namespace

bool available() { return true; }

Result<GrayPicture> grayscale(const std::string& path, int side, std::stop_token stop) {
  side = std::clamp(side, 8, 256);
  if (kindOf(path) != Kind::Image) return Err("not a picture");
  return grayImage(path, side, stop);
}

Result<Rendering> render(const std::string& path, int maxSide, std::stop_token stop) {
  maxSide = std::clamp(maxSide, 16, kMaxPreviewSide);
  switch (kindOf(path)) {
    case Kind::Image: return renderImage(path, maxSide, stop);
    case Kind::Video: return renderVideo(path, maxSide);
    case Kind::Other: break;
  }
  Rendering r;
  r.facts.Kind = "other";
  return r;
}

}  // namespace dorvane::media
