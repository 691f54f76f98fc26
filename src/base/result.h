// Errors as values, the one error policy of the code base: a function that can
// fail returns Result<T> (or Status when there is nothing to return) whose error
// is a text that names the step and then the cause ("inserting files: disk I/O
// error"). Exceptions never cross a module boundary.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace dorvane {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> Err(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// Prefixes an error with the step that failed: Context("reading config", r).
template <class T>
Result<T> withContext(std::string_view step, Result<T> r) {
  if (!r) return Err(std::string(step) + ": " + r.error());
  return r;
}

}  // namespace dorvane
