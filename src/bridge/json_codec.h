// JSON text of the bridge. File names are bytes and need not be valid UTF-8;
// such a name must reach the page readable and come back unchanged so that it
// can still be opened, copied or deleted. The codec maps every byte that is not
// part of valid UTF-8 to a lone low surrogate U+DC80..U+DCFF on the way out
// (the page shows it as a replacement character and keeps it in its strings)
// and maps those surrogates back to the raw bytes on the way in. Valid UTF-8
// never contains surrogates, so the mapping is unambiguous. Pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dorvane {

// Compact JSON text; never throws for any byte content of strings.
std::string encodeJson(const nlohmann::json& value);

// The text of the object {key: value}, without copying value into a new tree.
std::string encodeMember(std::string_view key, const nlohmann::json& value);

// Arrays and objects nested deeper than this are refused by decodeJson.
inline constexpr size_t kMaxJsonDepth = 100;

// Parses JSON text, accepting lone surrogate escapes \uDC80..\uDCFF as raw bytes.
// Never throws; numbers beyond double's range are an error.
Result<nlohmann::json> decodeJson(std::string_view text);

}  // namespace dorvane
