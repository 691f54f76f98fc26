// The capture date and camera from a file's own metadata, read with libexiv2
// (Linux): for the pictures whose metadata libvips does not show, such as
// TIFF-based camera raw files and TIFFs, whose Make, Model and DateTime are
// tags of the file rather than an EXIF block.
#pragma once

#include <string>

namespace dorvane::media {

struct Facts;

// Fills facts.Taken and facts.Camera where they are empty and the file has
// them; a file exiv2 cannot read changes nothing.
void fillFromMetadata(const std::string& path, Facts& facts);

// "Canon" and "Canon EOS R5" read "Canon EOS R5"; "Acme" and "Shooter 9"
// read "Acme Shooter 9".
std::string cameraName(const std::string& make, const std::string& model);

}  // namespace dorvane::media
