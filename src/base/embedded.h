// Files embedded into the executable at build time (generated sources).
#pragma once

#include <string_view>

namespace dorvane::embedded {

std::string_view page_html();   // frontend/dist/index.html
std::string_view runtime_js();  // src/shell/runtime.js
std::string_view icon_png();    // assets/icon.png
std::string_view guide_md();    // help/guide.md

}  // namespace dorvane::embedded
