// JSON text written straight from C++ values. A duplicate search or a search
// returns tens of thousands of rows; building an nlohmann tree for them first
// (a std::map and a string per field) took longer than finding them. Types
// declared with DORVANE_JSON_TYPE get both: the tree conversion, for small
// uses and tests, and writeJson, which the bridge prefers for results.
// Strings are escaped exactly as encodeJson escapes them (bytes that are not
// UTF-8 as lone surrogates); non-finite numbers become 0.
// Used by the bridge; lives in base/ so that feature types can declare it.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>


namespace dorvane {

// Appends s as a JSON string literal. Bytes that are not part of valid UTF-8
// become lone surrogates \udc80..\udcff, which the bridge maps back to the
// same bytes on the way in, so any file name survives the round trip.
void appendJsonString(std::string& out, std::string_view s);

namespace json_writer {

inline void write(std::string& out, std::string_view s) { appendJsonString(out, s); }
inline void write(std::string& out, const std::string& s) { appendJsonString(out, s); }
inline void write(std::string& out, bool b) { out += b ? "true" : "false"; }

template <class Int>
  requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
void write(std::string& out, Int value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

inline void write(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  char buffer[32];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

template <class T>
void write(std::string& out, const std::vector<T>& items);

// Types with a writeJson of their own (found by argument-dependent lookup).
template <class T>
  requires requires(std::string& o, const T& t) { writeJson(o, t); }
void write(std::string& out, const T& value) {
  writeJson(out, value);
}

template <class T>
void write(std::string& out, const std::vector<T>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    const size_t before = out.size();
    write(out, items[i]);
    // Room for the rest, judged by the first item: a megabyte-long text then
    // grows once instead of being copied at every doubling.
    if (i == 0 && items.size() > 16) {
      const size_t wanted = out.size() + (out.size() - before + 1) * (items.size() - 1) * 5 / 4;
      // Never an exact small step: growth must stay geometric across many vectors.
      if (wanted > out.capacity()) out.reserve(std::max(wanted, 2 * out.capacity()));
    }
  }
  out.push_back(']');
}

// One member of an object; the key is a plain identifier, so it needs no escaping.
template <class T>
void member(std::string& out, bool& first, std::string_view key, const T& value) {
  out.push_back(first ? '{' : ',');
  first = false;
  out.push_back('"');
  out.append(key);
  out += "\":";
  write(out, value);
}

inline void endObject(std::string& out, bool first) {
  if (first) out.push_back('{');
  out.push_back('}');
}

}  // namespace json_writer
}  // namespace dorvane

#define DORVANE_JSON_MEMBER(field) ::dorvane::json_writer::member(out, first, #field, value.field);

// For a type in namespace dorvane: the nlohmann conversions and writeJson,
// from one list of fields (written in this order).
#define DORVANE_JSON_TYPE(Type, ...)                                                   \
  NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Type, __VA_ARGS__)                                \
  inline void writeJson(std::string& out, const Type& value) {                         \
    bool first = true;                                                                 \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(DORVANE_JSON_MEMBER, __VA_ARGS__))        \
    ::dorvane::json_writer::endObject(out, first);                                     \
  }
