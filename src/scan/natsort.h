// The order of names in the folder list: letter case does not matter and runs
// of digits compare by their numeric value, so "Disc 9" comes before "Disc 10".
// Texts are UTF-8 that may be invalid (names are bytes); see unicode::decodeNext
// for how invalid bytes take part. Pure functions, safe from any thread.
//
// All three answer -1, 0 or 1 like a three-way comparison: negative when a
// sorts first. Equal answers (0) happen for distinct texts ("x07" and "x7",
// "a" and "A"); callers that need a strict order break the tie themselves.
#pragma once

#include <string_view>

namespace dorvane {

// 2 for a letter (category L), 1 for a decimal digit (category Nd), else 0.
int charClass(char32_t ch);

// Character by character: digit runs by value (leading zeros ignored, then
// the longer number last), otherwise other characters before digits before
// letters, then by the lower-case code point; a text that is a prefix of the
// other comes first.
int naturalCompare(std::string_view a, std::string_view b);

// The file manager's order. Linux has no system comparison to ask, so this is
// naturalCompare.
int explorerCompare(std::string_view a, std::string_view b);

}  // namespace dorvane
