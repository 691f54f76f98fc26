// The libvips side of the picture seam on files made here.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "media/media.h"

namespace dorvane::media {
namespace {
namespace fs = std::filesystem;

class MediaLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // render() starts libvips; making the fixtures needs it first.
    (void)render("/nonexistent.jpg", 160, {});
    // The process id in the name keeps test processes that run at once out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("dorvane-media-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A width x height JPEG with the given EXIF orientation and camera.
  std::string jpeg(int width, int height, int orientation) {
    VipsImage* black = nullptr;
    EXPECT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
    // The orientation, camera and date are set on a copy, not on the black image itself.
    VipsImage* image = nullptr;
    EXPECT_EQ(vips_copy(black, &image, nullptr), 0);
    g_object_unref(black);
    vips_image_set_int(image, "orientation", orientation);
    vips_image_set_string(image, "exif-ifd0-Model", "Camera X");
    vips_image_set_string(image, "exif-ifd2-DateTimeOriginal", "2024:05:01 10:00:00");
    // The file name depends only on the orientation, so a second call with the same orientation
    // overwrites the first file.
    const std::string path = (dir / ("o" + std::to_string(orientation) + ".jpg")).string();
    EXPECT_EQ(vips_jpegsave(image, path.c_str(), nullptr), 0);
    g_object_unref(image);
    return path;
  }
  fs::path dir;
};

// The source is 400 x 200. Orientations 6 and 8 turn it a quarter turn, so its thumbnail stands 80
// x 160, while 1 and 3 keep it lying at 160 x 80.
TEST_F(MediaLinuxTest, ThePictureStandsAsItsOrientationSays) {
  struct Case {
    int orientation;
    int width, height;  // of the thumbnail
  } cases[] = {{1, 160, 80}, {6, 80, 160}, {8, 80, 160}, {3, 160, 80}};
  for (const auto& c : cases) {
    auto r = render(jpeg(400, 200, c.orientation), kThumbSide, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->width, c.width) << c.orientation;
    EXPECT_EQ(r->height, c.height) << c.orientation;
    // The facts report the upright width: 400 when the picture is not turned and 200 when it is
    // turned.
    EXPECT_EQ(r->facts.Width, c.width == 160 ? 400 : 200) << c.orientation;
    EXPECT_EQ(r->facts.Camera, "Camera X");
    EXPECT_EQ(r->facts.Taken, "2024:05:01 10:00:00");
    // Every JPEG begins with the bytes FF D8.
    EXPECT_EQ(r->jpeg.substr(0, 2), "\xFF\xD8");
  }
}

// An 8 x 6 RGB TIFF whose camera and date are tags of the file (as in a
// TIFF-based camera raw file): libvips shows none of them.
std::string taggedTiff(const std::string& make, const std::string& model, const std::string& date) {
  std::string out;
  // The lowest byte is written first, as the "II" byte order of the header requires.
  const auto u16 = [&](uint16_t v) { out.push_back(char(v & 0xff)), out.push_back(char(v >> 8)); };
  const auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xffff)), u16(uint16_t(v >> 16)); };
  struct Tag {
    uint16_t tag, type;
    uint32_t count, value;  // an offset into extra for texts and the bits per sample
  };
  std::string extra;
  const auto add = [&](std::string bytes) {
    const auto at = uint32_t(extra.size());
    extra += bytes;
    // Padding keeps each following value at an even offset.
    if (extra.size() % 2) extra.push_back('\0');
    return at;
  };
  // Three SHORTs of 8, the bits of the red, green and blue samples.
  const uint32_t bps = add(std::string("\x08\x00\x08\x00\x08\x00", 6));
  // Every text is longer than the 4 bytes a tag holds in place.
  const uint32_t makeAt = add(make + '\0'), modelAt = add(model + '\0'), dateAt = add(date + '\0');
  // Tags in ascending order; an empty model is no Model tag at all.
  std::vector<Tag> tags = {{256, 3, 1, 8}, {257, 3, 1, 6}, {258, 3, 3, bps}, {259, 3, 1, 1},
                           {262, 3, 1, 2}, {271, 2, uint32_t(make.size() + 1), makeAt}};
  if (!model.empty()) tags.push_back({272, 2, uint32_t(model.size() + 1), modelAt});
  for (const Tag& t : std::initializer_list<Tag>{{273, 4, 1, 0}, {277, 3, 1, 3}, {278, 3, 1, 6},
                                                 {279, 4, 1, 144}, {306, 2, uint32_t(date.size() + 1), dateAt}}) {
    tags.push_back(t);
  }
  // The 8-byte header, the 2-byte count, 12 bytes for each tag and the 4-byte link to the next
  // directory come first. With 12 tags that is 8 + 2 + 144 + 4 = 158.
  const uint32_t dataAt = 8 + 2 + uint32_t(tags.size()) * 12 + 4;
  const uint32_t pixelsAt = dataAt + uint32_t(extra.size());
  out = "II*";
  out.push_back('\0');
  u32(8);
  u16(uint16_t(tags.size()));
  for (const Tag& t : tags) {
    u16(t.tag), u16(t.type), u32(t.count);
    // The strip offset is known only now, because it depends on the number of tags and the size of
    // the extra data.
    if (t.tag == 273) u32(pixelsAt);
    else if (t.type == 3 && t.count == 1) u16(uint16_t(t.value)), u16(0);
    else if (t.type == 4 && t.count == 1) u32(t.value);
    else u32(dataAt + t.value);  // texts of more than 4 bytes and the three bits per sample
  }
  // A next-directory offset of 0 ends the chain after this one directory.
  u32(0);
  // The pixel data is 8 x 6 pixels x 3 samples = 144 bytes, all set to 0x80.
  return out + extra + std::string(144, '\x80');
}

// The camera name joins the maker and the model, does not repeat the maker when the model already
// begins with it, and is the maker alone when there is no Model tag.
TEST_F(MediaLinuxTest, CameraAndDateComeFromTheFileWhereTheDecoderShowsNone) {
  struct Case {
    const char* name;
    std::string make, model, camera;
  } cases[] = {
      {"model without the maker", "Acme", "Shooter 9", "Acme Shooter 9"},
      {"model named with its maker", "Acme", "Acme Shooter 9", "Acme Shooter 9"},
      {"maker only", "Acme", "", "Acme"},
  };
  for (const auto& c : cases) {
    // Every case writes the same path, and the "wb" mode replaces the file of the case before.
    const std::string path = (dir / "tagged.tif").string();
    const std::string bytes = taggedTiff(c.make, c.model, "2021:07:04 12:34:56");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    auto r = render(path, kThumbSide, {});
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    // A width of 8 shows that the hand-made file itself was decoded.
    EXPECT_EQ(r->facts.Width, 8) << c.name;
    EXPECT_EQ(r->facts.Camera, c.camera) << c.name;
    EXPECT_EQ(r->facts.Taken, "2021:07:04 12:34:56") << c.name;
  }
}

// A limit of 800 above the picture's sides leaves 100 x 50 as it is.
TEST_F(MediaLinuxTest, APictureIsNeverEnlarged) {
  auto r = render(jpeg(100, 50, 1), 800, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->width, 100);
  EXPECT_EQ(r->height, 50);
}

TEST_F(MediaLinuxTest, WhatCannotBeShownSaysWhy) {
  const std::string text = (dir / "fake.jpg").string();
  FILE* f = std::fopen(text.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  auto r = render(text, kThumbSide, {});
  ASSERT_FALSE(r);
  // rfind with start 0 matches only at the beginning, so this checks that the error begins with
  // the text.
  EXPECT_EQ(r.error().rfind("cannot read the picture: ", 0), 0u) << r.error();

  // The stop is requested before render is called, so the answer is Stopped and not a picture.
  std::stop_source stop;
  stop.request_stop();
  auto stopped = render(jpeg(400, 200, 1), kThumbSide, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code(), ErrorCode::Stopped);
}

// The kind follows the last name's ending regardless of case, and Windows backslashes also
// separate names.
TEST(MediaKind, ByTheNamesEnding) {
  EXPECT_EQ(kindOf("/a/B.JPG"), Kind::Image);
  EXPECT_EQ(kindOf("/a/b.heic"), Kind::Image);
  EXPECT_EQ(kindOf("/a/b.CR2"), Kind::Image);
  EXPECT_EQ(kindOf("/a/b.mp4"), Kind::Video);
  // A dot in a folder's name does not count, and a name ending in a bare dot has no kind.
  EXPECT_EQ(kindOf("/a.jpg/b"), Kind::Other);
  EXPECT_EQ(kindOf("/a/b."), Kind::Other);
  EXPECT_EQ(kindOf("C:\\x\\y.Mov"), Kind::Video);
}

}  // namespace
}  // namespace dorvane::media
