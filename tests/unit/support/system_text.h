// The system's own words for the errors the tests provoke on real files. The
// program passes them on as the system gives them (strerror on Linux, the
// system's message table on Windows), so an expectation names them through
// these rather than in the Linux wording.
#pragma once

#include <string>

namespace dorvane::testing {

// A file that is not there, in a folder that is.
std::string fileNotFoundText();
// A file under a folder that is not there either.
std::string pathNotFoundText();
// A folder met where a file is removed or replaced (Windows refuses access).
std::string isAFolderText();

}  // namespace dorvane::testing
