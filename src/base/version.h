// The program's version. Its definition is generated from the CMake project
// version (cmake/version.cpp.in), which the package and the metainfo take too.
#pragma once

namespace dorvane {
const char* version();
}  // namespace dorvane
