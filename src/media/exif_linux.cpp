#include "media/exif.h"

// exiv2 0.27's headers still name std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cctype>
#include <mutex>

#include "media/media.h"

namespace dorvane::media {
namespace {

void startExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The XMP parser must be set up once before threads use it.
    Exiv2::XmpParser::initialize();
    // Warnings about odd files go to stderr otherwise; the page shows the facts it found.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\0' || std::isspace(static_cast<unsigned char>(text.back())))) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string cameraName(const std::string& make, const std::string& model) {
  if (make.empty()) return model;
  if (model.empty()) return make;
  // Most models already start with their maker's name.
  return model.rfind(make, 0) == 0 ? model : make + " " + model;
}

void fillFromMetadata(const std::string& path, Facts& facts) {
  if (!facts.Taken.empty() && !facts.Camera.empty()) return;
  startExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (image.get() == nullptr) return;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto text = [&](const char* key) -> std::string {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      return it == exif.end() ? std::string() : trimmed(it->toString());
    };
    if (facts.Taken.empty()) {
      facts.Taken = text("Exif.Photo.DateTimeOriginal");
      if (facts.Taken.empty()) facts.Taken = text("Exif.Image.DateTime");
    }
    if (facts.Camera.empty()) facts.Camera = cameraName(text("Exif.Image.Make"), text("Exif.Image.Model"));
  } catch (...) {
    // A file exiv2 cannot parse keeps what the decoder found.
  }
}

}  // namespace dorvane::media
