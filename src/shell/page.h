// The page as a shell serves it: the embedded HTML with the bridge runtime
// placed as the first script of <head>, so window.go and window.runtime exist
// before any script of the page runs. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

std::string pageWithRuntime(std::string_view page, std::string_view runtime,
                            const std::vector<std::string>& methods);

}  // namespace dorvane
