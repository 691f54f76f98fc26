// The desktop's native folder and file choosers for browser mode, run as a
// separate program (zenity) with an argument vector. Without a display or
// without the program they answer the empty text, as a cancelled picker does.
// Blocks the calling thread until the user answers; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/window_context.h"

namespace dorvane {

std::string nativePickFolder(std::string_view title);
std::string nativePickFile(std::string_view title, const std::vector<FileFilter>& filters);

// zenity's filter argument for one filter: "Config Files | *.yaml *.yml".
std::string zenityFilterArgument(const FileFilter& filter);

}  // namespace dorvane
