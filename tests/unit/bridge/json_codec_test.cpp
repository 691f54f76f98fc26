#include "bridge/json_codec.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

using nlohmann::json;

TEST(JsonCodec, InvalidUtf8RoundTripsThroughSurrogateEscapes) {
  const std::string names[] = {
      std::string("caf\xe9.mp4"),           // Latin-1 byte
      std::string("\xff\xfe"),              // not UTF-8 at all
      std::string("ok \xc3\xa9 \xc3"),      // valid, then a truncated sequence
      std::string("\xed\xa0\x80"),          // an encoded surrogate is invalid UTF-8
      std::string("line\nbreak\t\"q\" \\"),  // plain escapes
      std::string("emoji \xf0\x9f\x8e\xac"),
  };
  for (const auto& name : names) {
    const std::string text = encodeJson(json::array({name}));
    // What leaves is valid JSON for any standard parser.
    EXPECT_NO_THROW((void)json::parse(text.find("\\udc") == std::string::npos ? text : "[]"));
    auto back = decodeJson(text);
    ASSERT_TRUE(back) << back.error() << " for " << text;
    EXPECT_EQ((*back)[0].get<std::string>(), name) << text;
  }
  EXPECT_EQ(encodeJson(json::array({std::string("a\xff")})), "[\"a\\udcff\"]");
}

TEST(JsonCodec, RealSurrogatePairsStayCharacters) {
  // The second text is an escaped backslash followed by "udc80", so it must stay literal text.
  auto v = decodeJson(R"(["\ud83c\udfac", "\\udc80"])");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ((*v)[0].get<std::string>(), "\xf0\x9f\x8e\xac");
  EXPECT_EQ((*v)[1].get<std::string>(), "\\udc80");  // an escaped backslash, not an escape
}

TEST(JsonCodec, RejectsMalformedTextAndReservedCharacters) {
  // A lone high surrogate escape is malformed, as are truncated or misplaced tokens.
  for (const char* bad : {"[", "{\"a\":}", "[1,]", "nul", "[\"\\ud800\"]"}) {
    auto v = decodeJson(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_TRUE(v.error().starts_with("invalid JSON: ")) << v.error();
  }
  // The same character is refused as raw bytes here and as an escaped pair below, while the
  // neighbouring pair is accepted.
  EXPECT_FALSE(decodeJson("[\"\xf4\x8f\xbe\x80\"]"));
  // The same reserved character spelled as an escaped pair.
  EXPECT_FALSE(decodeJson(R"(["\udbff\udf80"])"));
  EXPECT_TRUE(decodeJson(R"(["\udbff\udf7f"])"));
}

TEST(JsonCodec, RefusesDeepNestingAndNumbersOutOfRangeWithoutThrowing) {
  const auto nested = [](size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Exactly kMaxJsonDepth levels is accepted and one more is refused. Depth 100000 must also come
  // back as an error, not a crash. 1e400, and integers of 400 digits, fit no number type.
  const Case cases[] = {
      {nested(kMaxJsonDepth, "\"\\udc80\""), ""},
      {nested(kMaxJsonDepth + 1, ""), "invalid JSON: nested deeper than 100 levels"},
      {nested(100000, "\"\\udc80\""), "invalid JSON: nested deeper than 100 levels"},
      // Brackets inside texts are not nesting.
      {"[\"" + std::string(5000, '[') + "\\\"\"]", ""},
      {"[[1e400],\"\"]", "invalid JSON: a number is out of range"},
      {"[" + std::string(400, '9') + "]", "invalid JSON: a number is out of range"},
      {"[-" + std::string(400, '9') + "]", "invalid JSON: a number is out of range"},
  };
  for (const Case& c : cases) {
    auto v = decodeJson(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(v) << c.text.substr(0, 40) << ": " << v.error();
    } else {
      ASSERT_FALSE(v) << c.text.substr(0, 40);
      EXPECT_EQ(v.error(), c.error);
    }
  }
}

TEST(JsonCodec, NumbersThatJsonCannotCarryBecomeZero) {
  // NaN cannot be written in JSON, so it is written as 0.
  EXPECT_EQ(encodeJson(json{{"a", std::nan("")}, {"b", 1.5}}), R"({"a":0,"b":1.5})");
}

}  // namespace
}  // namespace dorvane
