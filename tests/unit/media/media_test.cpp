// The picture seam on the committed pictures, on both systems: libvips on
// Linux, WIC on Windows (run under Wine, whose WIC decodes JPEG and PNG).
// Thumbnails and what a broken picture answers (fingerprints:
// similar/fingerprint_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "media/media.h"
#include "support/temp_dir.h"

namespace dorvane::media {
namespace {
namespace fs = std::filesystem;

std::string fixture(const char* name) { return std::string(DORVANE_SIMILAR_FIXTURES) + "/" + name; }

TEST(MediaSeam, ThumbnailsOfAJpegAndAPngKeepTheirShapeAndAreNeverEnlarged) {
  struct Case {
    const char* name;
    int maxSide;
    int width, height;  // of the rendering
  } cases[] = {
      {"base.jpg", 96, 96, 64},   // 192 x 128 shrunk
      {"base.jpg", 800, 192, 128},
      {"half.png", 48, 48, 32},   // 96 x 64
      {"half.png", 800, 96, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " at " << c.maxSide);
    auto r = render(fixture(c.name), c.maxSide, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
    EXPECT_EQ(r->facts.Kind, "image");
    EXPECT_EQ(r->facts.Width * 2, r->facts.Height * 3);
  }
}

TEST(MediaSeam, ABrokenPictureSaysWhyAndTheNextOneIsShown) {
  testing::TempDir dir;
  std::ifstream in(fixture("base.jpg"), std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string cut = dir.write("cut.jpg", whole.substr(0, whole.size() / 3));
  const std::string text = dir.write("text.jpg", "not a picture");
  for (const std::string& path : {cut, text, dir.path().string() + "/missing.jpg"}) {
    auto r = render(path, kThumbSide, {});
    ASSERT_FALSE(r) << path;
    EXPECT_FALSE(r.error().empty()) << path;
  }
  EXPECT_TRUE(render(fixture("base.jpg"), kThumbSide, {}));
}

}  // namespace
}  // namespace dorvane::media
