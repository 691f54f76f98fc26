// How an operation ended, and what went wrong on the way, as records the page
// decides by: an outcome kind and problems that each name a file, a code and
// the reason. The texts a person reads are worded here from the same records,
// so the page never has to take a text apart to learn what happened.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace dorvane {

// The outcome kind of an operation, as the page reads it (field Kind).
enum class Outcome {
  Done,      // carried out, nothing to report
  Problems,  // carried out, with problems (some items kept, a row not updated)
  Refused,   // the request as a whole was refused (nothing chosen, mismatched lists)
  Stopped,   // the user stopped it; what was done stays done
  Busy,      // another operation or program holds what it needs; nothing was done
  Failed,    // it could not be carried out (the index cannot be read)
};

constexpr std::string_view outcomeName(Outcome kind) {
  switch (kind) {
    case Outcome::Done:
      return "done";
    case Outcome::Problems:
      return "problems";
    case Outcome::Refused:
      return "refused";
    case Outcome::Stopped:
      return "stopped";
    case Outcome::Busy:
      return "busy";
    case Outcome::Failed:
      return "failed";
  }
  return "failed";
}

// The name of a code as the page reads it: "NotFound", "LastCopy".
constexpr std::string_view problemCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotFound:
      return "NotFound";
    case ErrorCode::Refused:
      return "Refused";
    case ErrorCode::Stopped:
      return "Stopped";
    case ErrorCode::Locked:
      return "Locked";
    case ErrorCode::Exists:
      return "Exists";
    case ErrorCode::CrossDevice:
      return "CrossDevice";
    case ErrorCode::Unsupported:
      return "Unsupported";
    case ErrorCode::Changed:
      return "Changed";
    case ErrorCode::LastCopy:
      return "LastCopy";
    case ErrorCode::Differs:
      return "Differs";
    case ErrorCode::Other:
      break;
  }
  return "Other";
}

// One problem of an operation. A problem about one file words itself as
// "<path>: <detail>" (of) or as its own sentence (said); one about no file
// in particular is its text alone.
class Problem {
 public:
  Problem() = default;
  // A problem about no file in particular.
  Problem(std::string text, ErrorCode code = ErrorCode::Other)  // NOLINT: a text is a problem
      : code_(code), detail_(text), text_(std::move(text)) {}
  Problem(const char* text) : Problem(std::string(text)) {}  // NOLINT

  // "<path>: <detail>".
  static Problem of(std::string path, ErrorCode code, std::string detail) {
    Problem p;
    p.text_ = path + ": " + detail;
    p.path_ = std::move(path);
    p.code_ = code;
    p.detail_ = std::move(detail);
    return p;
  }
  // A sentence that names path in its own way ("<path> is outside the scan root ...").
  static Problem said(std::string path, ErrorCode code, std::string text) {
    Problem p;
    p.path_ = std::move(path);
    p.code_ = code;
    p.detail_ = text;
    p.text_ = std::move(text);
    return p;
  }

  const std::string& path() const { return path_; }
  ErrorCode code() const { return code_; }
  const std::string& detail() const { return detail_; }
  // The text a person reads.
  const std::string& text() const { return text_; }

 private:
  std::string path_;
  ErrorCode code_ = ErrorCode::Other;
  std::string detail_;
  std::string text_;
};

using Problems = std::vector<Problem>;

// A problem on the wire. Code is a problemCodeName; Detail is the reason
// without the path when the text reads "<path>: <reason>", else the whole
// text; Path is empty for a problem about no file in particular.
struct ProblemRecord {
  std::string Path;
  std::string Code;
  std::string Detail;
};
DORVANE_JSON_TYPE(ProblemRecord, Path, Code, Detail)

inline std::vector<std::string> problemTexts(const Problems& problems) {
  std::vector<std::string> out;
  out.reserve(problems.size());
  for (const Problem& p : problems) out.push_back(p.text());
  return out;
}

inline std::vector<ProblemRecord> problemRecords(const Problems& problems) {
  std::vector<ProblemRecord> out;
  out.reserve(problems.size());
  for (const Problem& p : problems) {
    out.push_back({p.path(), std::string(problemCodeName(p.code())), p.detail()});
  }
  return out;
}

// The answer of an action that reports one sentence.
struct ActionResult {
  std::string Kind = "done";  // outcomeName
  std::string Message;
};
DORVANE_JSON_TYPE(ActionResult, Kind, Message)

inline ActionResult actionResult(Outcome kind, std::string message) {
  return {std::string(outcomeName(kind)), std::move(message)};
}

// Whether the user stopped the operation these problems come from.
inline bool anyStopped(const Problems& problems) {
  for (const Problem& p : problems) {
    if (p.code() == ErrorCode::Stopped) return true;
  }
  return false;
}

// The kind of an operation that was carried out: stopped, with problems, or done.
inline Outcome outcomeOf(const Problems& problems) {
  if (anyStopped(problems)) return Outcome::Stopped;
  return problems.empty() ? Outcome::Done : Outcome::Problems;
}

// Appends the problems of a part of the work.
inline void addProblems(Problems& to, Problems from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace dorvane
