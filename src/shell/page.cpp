/*
 * Splices the runtime, its placeholder replaced by the method names as a JSON array, into the HTML
 * as one script tag just after the head tag's '>', or at the start without one.
 */
#include "shell/page.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace dorvane {

std::string pageWithRuntime(std::string_view page, std::string_view runtime,
                            const std::vector<std::string>& methods) {
  std::string script(runtime);
  const std::string placeholder = "__DORVANE_METHODS__";
  if (const size_t at = script.find(placeholder); at != std::string::npos) {
    script.replace(at, placeholder.size(), nlohmann::json(methods).dump());
  }
  const std::string tag = "<script>\n" + script + "</script>\n";

  // Lowering each byte keeps the length, so offsets found here index the original page.
  std::string lower(page);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t insertAt = 0;
  if (const size_t head = lower.find("<head"); head != std::string::npos) {
    const size_t close = lower.find('>', head);
    if (close != std::string::npos) insertAt = close + 1;
  }
  std::string out(page);
  out.insert(insertAt, tag);
  return out;
}

}  // namespace dorvane
