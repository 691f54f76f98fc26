// Apart from the header so that <windows.h> and its macros stay out of the tests.
#include "support/system_text.h"

#ifdef _WIN32
#include "platform/wide_win.h"
#else
#include <cerrno>

#include "platform/platform.h"
#endif

namespace dorvane::testing {

std::string fileNotFoundText() {
#ifdef _WIN32
  return platform::win::errorText(ERROR_FILE_NOT_FOUND);
#else
  return platform::errnoText(ENOENT);
#endif
}

std::string pathNotFoundText() {
#ifdef _WIN32
  return platform::win::errorText(ERROR_PATH_NOT_FOUND);
#else
  return platform::errnoText(ENOENT);
#endif
}

std::string isAFolderText() {
#ifdef _WIN32
  return platform::win::errorText(ERROR_ACCESS_DENIED);
#else
  return platform::errnoText(EISDIR);
#endif
}

}  // namespace dorvane::testing
