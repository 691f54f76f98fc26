// Errors as values, the one error policy of the code base: a function that can
// fail returns Result<T> (or Status when there is nothing to return) whose error
// is a text that names the step and then the cause ("inserting files: disk I/O
// error"). Exceptions never cross a module boundary.
//
// Code that decides by the kind of a failure asks its code, never its text:
// the text is for the page and the log, and may carry context.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace dorvane {

enum class ErrorCode {
  Other,
  NotFound,     // the file, folder or row is not there
  Refused,      // a check refused the step (a deletion, a setting)
  Stopped,      // the operation was asked to stop
  Locked,       // another operation or connection holds what the step needs
  Exists,       // the target of a move that must not replace anything is there
  CrossDevice,  // a rename between two volumes, which the system cannot do
  Unsupported,  // the file system cannot do this at all (hard links, shared extents)
  Changed,      // the file is no longer the one the decision was taken on
  LastCopy,     // the copy it relies on changed, vanished or is the same file
  Differs,      // its content is known to differ from the copy it relies on
};

// The error text, as the page and the log see it, and its kind. It is a
// string so that texts are composed and compared as before.
class Error : public std::string {
 public:
  Error() = default;
  Error(std::string text, ErrorCode code = ErrorCode::Other)  // NOLINT: a text is an error
      : std::string(std::move(text)), code_(code) {}
  Error(const char* text) : std::string(text) {}  // NOLINT
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_ = ErrorCode::Other;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Err(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> Err(const char* text) {
  return std::unexpected<Error>(Error(text));
}
// Passes an error on with its kind.
inline std::unexpected<Error> Err(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> Err(ErrorCode code, std::string text) {
  return std::unexpected<Error>(Error(std::move(text), code));
}

// Prefixes an error with the step that failed: Context("reading config", r).
template <class T>
Result<T> withContext(std::string_view step, Result<T> r) {
  if (!r) return Err(r.error().code(), std::string(step) + ": " + r.error());
  return r;
}

}  // namespace dorvane
