#include "bridge/json_codec.h"

#include "base/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dorvane {
namespace {

using json = nlohmann::json;

template <class Int>
void appendInteger(std::string& out, Int value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void appendJson(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.get_ref<const json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, key);
        out.push_back(':');
        appendJson(out, item);
      }
      out.push_back('}');
      break;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_ref<const json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        appendJson(out, item);
      }
      out.push_back(']');
      break;
    }
    case json::value_t::string:
      appendJsonString(out, v.get_ref<const std::string&>());
      break;
    case json::value_t::number_integer:
      appendInteger(out, v.get<int64_t>());
      break;
    case json::value_t::number_unsigned:
      appendInteger(out, v.get<uint64_t>());
      break;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case json::value_t::null:
      out += "null";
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
      out += v.dump();  // binary and discarded values do not occur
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

// With an explicit stack, so no input can exhaust the thread's stack.
void restoreTree(json& root) {
  std::vector<json*> pending{&root};
  while (!pending.empty()) {
    json& v = *pending.back();
    pending.pop_back();
    if (v.is_string()) {
      auto& s = v.get_ref<std::string&>();
      if (hasSentinel(s)) s = restoreBytes(s);
    } else if (v.is_array()) {
      for (auto& item : v) pending.push_back(&item);
    } else if (v.is_object()) {
      // Keys carry file names too (a map by path); keys cannot change in
      // place, so an object with such a key is built again.
      auto& object = v.get_ref<json::object_t&>();
      if (std::any_of(object.begin(), object.end(), [](const auto& kv) { return hasSentinel(kv.first); })) {
        json::object_t restored;
        for (auto& [key, item] : object) {
          restored.emplace(hasSentinel(key) ? restoreBytes(key) : key, std::move(item));
        }
        object = std::move(restored);
      }
      for (auto& [key, item] : object) pending.push_back(&item);
    }
  }
}

// The deepest nesting of arrays and objects in the text, counted outside
// strings; stops counting once past limit.
size_t nestingDepth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string encodeJson(const json& value) {
  std::string out;
  appendJson(out, value);
  return out;
}


std::string encodeMember(std::string_view key, const json& value) {
  std::string out = "{";
  appendJsonString(out, key);
  out.push_back(':');
  appendJson(out, value);
  out.push_back('}');
  return out;
}

Result<json> decodeJson(std::string_view text) {
  // Trees are walked recursively elsewhere (copies, encoding); no argument of
  // any method comes near this depth.
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    return Err("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // A literal sentinel in the input would be ambiguous; refuse it rather than
  // turn a real character into a different byte.
  if (hasSentinel(text)) return Err("text contains reserved characters U+10FF80..U+10FFFF");
  std::string rewritten;
  bool changed = false;
  bool afterHighSurrogate = false;  // a \uD800..\uDBFF escape came just before
  int lastCode = -1;                // that escape's code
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
    // The escaped pair \uDBFF\uDF80..\uDFFF spells a sentinel too.
    if (afterHighSurrogate && lastCode == 0xDBFF && code >= 0xDF80 && code <= 0xDFFF) {
      return Err("text contains reserved characters U+10FF80..U+10FFFF");
    }
    afterHighSurrogate = code >= 0xD800 && code <= 0xDBFF;
    lastCode = code;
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
  } catch (const json::out_of_range&) {
    // 1e400, or an integer of hundreds of digits.
    return Err("invalid JSON: a number is out of range");
  } catch (const json::exception& e) {
    return Err(std::string("invalid JSON: ") + e.what());
  }
}

}  // namespace dorvane
