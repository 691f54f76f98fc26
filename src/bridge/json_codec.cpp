#include "bridge/json_codec.h"

#include <cmath>
#include <cstdint>

namespace dorvane {
namespace {

using json = nlohmann::json;

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte starts none
// (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

void appendEscapedString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = utf8SequenceLength(s, i);
    if (len == 0) {
      out += "\\udc";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(s.substr(i, len));
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += len;
  }
  out.push_back('"');
}

void appendJson(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        appendEscapedString(out, key);
        out.push_back(':');
        appendJson(out, item);
      }
      out.push_back('}');
      break;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        appendJson(out, item);
      }
      out.push_back(']');
      break;
    }
    case json::value_t::string:
      appendEscapedString(out, v.get_ref<const std::string&>());
      break;
    case json::value_t::number_float:
      // JSON has no NaN or infinity; a figure that is not finite travels as 0.
      if (!std::isfinite(v.get<double>())) {
        out.push_back('0');
        break;
      }
      out += v.dump();
      break;
    default:
      out += v.dump();  // numbers, booleans, null
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the 4 hex digits after "\u" at text[i] (i points at the backslash).
int escapeCodeAt(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int code = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int h = hexValue(text[k]);
    if (h < 0) return -1;
    code = code * 16 + h;
  }
  return code;
}

// Sentinel code points (Supplementary Private Use Area-B, U+10FF80..U+10FFFF)
// that stand in for raw bytes while nlohmann parses, which rejects lone surrogates.
constexpr int kSentinelBase = 0x10FF00;

void appendUtf8(std::string& out, int cp) {
  out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

bool hasSentinel(std::string_view s) {
  // UTF-8 of U+10FF80..U+10FFFF: F4 8F BE/BF xx.
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xF4 && static_cast<unsigned char>(s[i + 1]) == 0x8F &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
      return true;
    }
  }
  return false;
}

std::string restoreBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (i + 3 < s.size() && static_cast<unsigned char>(s[i]) == 0xF4 &&
        static_cast<unsigned char>(s[i + 1]) == 0x8F &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
      const int cp = ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                     (static_cast<unsigned char>(s[i + 3]) & 0x3F);
      out.push_back(static_cast<char>(0x80 | (cp & 0x7F)));
      i += 4;
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

void restoreTree(json& v) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    if (hasSentinel(s)) s = restoreBytes(s);
  } else if (v.is_array()) {
    for (auto& item : v) restoreTree(item);
  } else if (v.is_object()) {
    for (auto& [key, item] : v.items()) restoreTree(item);
  }
}

}  // namespace

std::string encodeJson(const json& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

Result<json> decodeJson(std::string_view text) {
  // A literal sentinel in the input would be ambiguous; refuse it rather than
  // turn a real character into a different byte.
  if (hasSentinel(text)) return Err("text contains reserved characters U+10FF80..U+10FFFF");
  std::string rewritten;
  bool changed = false;
  bool afterHighSurrogate = false;  // a \uD800..\uDBFF escape came just before
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      afterHighSurrogate = false;
      if (changed) rewritten.push_back(text[i]);
      continue;
    }
    const int code = escapeCodeAt(text, i);
    if (code >= 0xDC80 && code <= 0xDCFF && !afterHighSurrogate) {
      if (!changed) rewritten.assign(text.substr(0, i));
      changed = true;
      appendUtf8(rewritten, kSentinelBase + (code - 0xDC00));
      i += 5;
      continue;
    }
    afterHighSurrogate = code >= 0xD800 && code <= 0xDBFF;
    // Copy the whole escape, so the character after "\\" is never read as one.
    const size_t len = code >= 0 ? 6 : 2;
    if (changed) rewritten.append(text.substr(i, len));
    i += len - 1;
  }
  try {
    json value = json::parse(changed ? std::string_view(rewritten) : text);
    if (changed) restoreTree(value);
    return value;
  } catch (const json::parse_error& e) {
    return Err(std::string("invalid JSON: ") + e.what());
  }
}

}  // namespace dorvane
