/*
 * Shows folder and file choosers by running zenity and capturing its output; every failure yields
 * the empty text: no X11 or Wayland display named, zenity not on the PATH, a failed run or a
 * nonzero exit.
 */
#include "shell/pickers.h"

#include <cstdlib>

#include "platform/platform.h"

namespace dorvane {
namespace {

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

std::string runPicker(std::vector<std::string> argv) {
  if (!haveDisplay() || !platform::inPath("zenity")) return "";
  auto out = platform::runCapture(argv);
  if (!out || out->exitCode != 0) return "";
  std::string path = std::move(out->out);
  // Drops one trailing newline from the captured output, so the path itself is returned.
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

}  // namespace

// For example, "Images" with "*.png;*.jpg" gives "Images | *.png *.jpg".
std::string zenityFilterArgument(const FileFilter& filter) {
  std::string patterns = filter.pattern;
  for (char& c : patterns) {
    if (c == ';') c = ' ';
  }
  return filter.displayName + " | " + patterns;
}

std::string nativePickFolder(std::string_view title) {
  return runPicker({"zenity", "--file-selection", "--directory", "--title=" + std::string(title)});
}

std::string nativePickFile(std::string_view title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + std::string(title)};
  for (const auto& f : filters) argv.push_back("--file-filter=" + zenityFilterArgument(f));
  return runPicker(std::move(argv));
}

}  // namespace dorvane
