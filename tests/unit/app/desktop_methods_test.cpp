/*
 * Tests the App desktop methods that need no helper run. Blank paths start no launcher run and log
 * nothing, FileExists accepts both folders and files, and GetVersion equals version() in a
 * three-number dotted form. GetAboutIcon must be a PNG data URL. The test decodes it with a local
 * Base64 decoder, compares the result with the embedded icon, and reads the image header's size
 * and format fields with a big-endian reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "base/embedded.h"
#include "base/version.h"
#include "app/desktop_methods_fixture.h"
#include "support/fake_launcher.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::DesktopMethods;
using testing::FakeLauncher;
using testing::TempDir;

// Covers the empty string, ASCII whitespace and escaped multi-byte sequences. The test expects
// every entry to count as blank for both methods.
const char* const kBlanks[] = {"", "   ", "\t\r\n", "\xc2\xa0", "\xe3\x80\x80 \xe2\x80\x83"};

TEST_F(DesktopMethods, BlankPathsStartNothing) {
  for (const char* blank : kBlanks) {
    EXPECT_EQ(app.OpenFile(blank), "") << blank;
    EXPECT_EQ(app.ShowInFolder(blank), "") << blank;
  }
  EXPECT_TRUE(fake.runs.empty());
  EXPECT_TRUE(context.logged.empty());
  EXPECT_TRUE(hookLogged.empty());
}

TEST_F(DesktopMethods, FileExists) {
  const std::string file = dir.write("clip.mp4", "x");
  EXPECT_TRUE(app.FileExists(dir.path().string()));
  EXPECT_TRUE(app.FileExists(file));
  EXPECT_FALSE(app.FileExists(dir.file("missing.mp4")));
  EXPECT_FALSE(app.FileExists(""));
}

// The text comes from the CMake project version; the package test compares
// --version with the package's own.
TEST_F(DesktopMethods, Version) {
  EXPECT_EQ(app.GetVersion(), std::string(version()));
  EXPECT_TRUE(std::regex_match(app.GetVersion(), std::regex(R"(\d+\.\d+\.\d+)")));
}

// Each character adds 6 bits to `bits`. Once 8 or more are pending, the top 8 of them are emitted.
// Example "TW": 'T' is 19, so count is 6. Then 'W' is 22, giving bits 19<<6|22 = 1238 and count
// 12. That emits (1238>>4)&0xFF = 77 and leaves count 4. Decoding stops at the first '='.
std::string base64Decode(std::string_view text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const size_t v = alphabet.find(c);
    // A character outside the alphabet records a test failure without stopping the loop.
    if (v == std::string::npos) ADD_FAILURE() << "not Base64: " << c;
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Reads four bytes starting at `at`, most significant first. The caller must have at least at+4
// bytes, which the size assertion in the icon test provides.
uint32_t bigEndian(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST_F(DesktopMethods, AboutIconIsADataUrlOfA1024PixelRgbaPng) {
  const std::string url = app.GetAboutIcon();
  const std::string prefix = "data:image/png;base64,";
  // rfind with position 0 can only match at the start, so this is a starts-with test.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url.substr(0, 40);
  const std::string encoded = url.substr(prefix.size());
  // Padded Base64 always comes in groups of four characters.
  EXPECT_EQ(encoded.size() % 4, 0u);
  const std::string png = base64Decode(encoded);
  EXPECT_EQ(png, embedded::icon_png());
  // 33 bytes is the PNG signature (8), the first chunk's length and type (8), the header data (13)
  // and its CRC (4). So offsets 16 to 25 read below exist.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian(png, 16), 1024u);  // width
  EXPECT_EQ(bigEndian(png, 20), 1024u);  // height
  EXPECT_EQ(png[24], 8);                 // bits per channel
  EXPECT_EQ(png[25], 6);                 // colour type: RGBA
}

}  // namespace
}  // namespace dorvane
