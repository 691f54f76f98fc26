// Letter-case folding of byte strings that are normally UTF-8 (file and folder
// names). Bytes that are not part of valid UTF-8 pass through unchanged, so any
// name can be folded without failing. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// The Unicode lower-case mapping of every character (one character to one).
std::string toLowerUtf8(std::string_view text);

// Equal after toLowerUtf8 of both.
bool equalFoldUtf8(std::string_view a, std::string_view b);

}  // namespace dorvane
