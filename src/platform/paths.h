// Path rules in the two styles the program knows. Pure functions that take the
// style, so the Windows rules are tested on Linux too; the program itself uses
// kNativeStyle. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dorvane::paths {

enum class Style { Posix, Windows };

#ifdef _WIN32
inline constexpr Style kNativeStyle = Style::Windows;
#else
inline constexpr Style kNativeStyle = Style::Posix;
#endif

// The separator the program appends to a folder (a scan root, for instance).
constexpr char separator(Style style) { return style == Style::Windows ? '\\' : '/'; }

// True when c separates path elements in the style. On POSIX a backslash is an
// ordinary file-name character.
constexpr bool isSeparator(Style style, char c) {
  return c == '/' || (style == Style::Windows && c == '\\');
}

// A folder spelled with a trailing separator: unchanged when empty or when it
// already ends with "\" or "/" (both are accepted in configuration files written
// on either platform), else the style's separator is appended.
std::string withTrailingSeparator(std::string_view folder, Style style = kNativeStyle);

// A folder as the program keeps it (the scan root): cleaned to the style's
// separators, then with a trailing one (C:/TMP//x -> C:\TMP\x\ on Windows);
// empty stays empty.
std::string folderForm(std::string_view folder, Style style = kNativeStyle);

// dir joined with name by exactly one separator.
std::string join(std::string_view dir, std::string_view name, Style style = kNativeStyle);

// The configuration file that belongs to an executable: its folder, its name
// without the last extension, ".yaml" (/opt/tool.portable.bin -> /opt/tool.portable.yaml).
std::string siblingWithExtension(std::string_view executable, std::string_view newExtension,
                                 Style style = kNativeStyle);

// The lexically cleaned path: separators unified to the style's and collapsed,
// "." elements removed, ".." resolved against the element before it (and
// dropped at a root), no trailing separator except at a root, letter case kept;
// "." for an empty result. A Windows drive ("C:") or network share
// ("\\server\share") stays in front as the volume.
std::string clean(std::string_view path, Style style = kNativeStyle);

// True when a and b name the same file as far as their text tells: neither is
// empty and their cleaned forms are equal, without regard to letter case in the
// Windows style and byte for byte in the POSIX style. On POSIX, Case.mp4 and
// case.mp4 are two files unless their device and inode say otherwise, which
// callers that protect a last copy check as well.
bool sameFilePath(std::string_view a, std::string_view b, Style style = kNativeStyle);

// True when path lies within folder or is the folder itself, as a relative path
// from folder to path would say: both are cleaned, the volume and every element
// of folder must match the start of path (on Windows without regard to letter
// case, on POSIX exactly) and both must be absolute or both relative. A path on
// another volume, or a relative path against an absolute folder, is within none.
bool within(std::string_view path, std::string_view folder, Style style = kNativeStyle);

// The folder that holds path, read from its text: everything before the last
// element, without the separators between them; the root itself ("/", "C:\",
// "\\server\share\") for an element at a root (and for the root); "." for a
// relative path of one element ("C:" for "C:name").
std::string parent(std::string_view path, Style style = kNativeStyle);

// The last element of path (trailing separators ignored), or empty for a root.
std::string_view baseName(std::string_view path, Style style = kNativeStyle);

// The part of the last element from its last "." on, dot included, or empty
// when the last element has no dot. Letter case kept.
std::string_view extension(std::string_view path, Style style = kNativeStyle);

}  // namespace dorvane::paths
