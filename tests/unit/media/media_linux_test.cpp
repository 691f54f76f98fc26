// The libvips side of the picture seam on files made here.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>

#include "media/media.h"

namespace dorvane::media {
namespace {
namespace fs = std::filesystem;

class MediaLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // render() starts libvips; making the fixtures needs it first.
    (void)render("/nonexistent.jpg", 160, {});
    dir = fs::temp_directory_path() / ("dorvane-media-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A width x height JPEG with the given EXIF orientation and camera.
  std::string jpeg(int width, int height, int orientation) {
    VipsImage* black = nullptr;
    EXPECT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
    VipsImage* image = nullptr;
    EXPECT_EQ(vips_copy(black, &image, nullptr), 0);
    g_object_unref(black);
    vips_image_set_int(image, "orientation", orientation);
    vips_image_set_string(image, "exif-ifd0-Model", "Camera X");
    vips_image_set_string(image, "exif-ifd2-DateTimeOriginal", "2024:05:01 10:00:00");
    const std::string path = (dir / ("o" + std::to_string(orientation) + ".jpg")).string();
    EXPECT_EQ(vips_jpegsave(image, path.c_str(), nullptr), 0);
    g_object_unref(image);
    return path;
  }
  fs::path dir;
};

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
    EXPECT_EQ(r->facts.Width, c.width == 160 ? 400 : 200) << c.orientation;
    EXPECT_EQ(r->facts.Camera, "Camera X");
    EXPECT_EQ(r->facts.Taken, "2024:05:01 10:00:00");
    EXPECT_EQ(r->jpeg.substr(0, 2), "\xFF\xD8");
  }
}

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
  EXPECT_EQ(r.error().rfind("cannot read the picture: ", 0), 0u) << r.error();

  std::stop_source stop;
  stop.request_stop();
  auto stopped = render(jpeg(400, 200, 1), kThumbSide, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code(), ErrorCode::Stopped);
}

TEST(MediaKind, ByTheNamesEnding) {
  EXPECT_EQ(kindOf("/a/B.JPG"), Kind::Image);
  EXPECT_EQ(kindOf("/a/b.heic"), Kind::Image);
  EXPECT_EQ(kindOf("/a/b.CR2"), Kind::Image);
  EXPECT_EQ(kindOf("/a/b.mp4"), Kind::Video);
  EXPECT_EQ(kindOf("/a.jpg/b"), Kind::Other);
  EXPECT_EQ(kindOf("/a/b."), Kind::Other);
  EXPECT_EQ(kindOf("C:\\x\\y.Mov"), Kind::Video);
}

}  // namespace
}  // namespace dorvane::media
