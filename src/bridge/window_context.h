// What the program needs from the window shell once it runs: events to the
// page, an error log and the native pickers. A shell implements it and hands it
// to App::startup. Every function may be called from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

struct FileFilter {
  std::string displayName;  // "Config Files"
  std::string pattern;      // "*.yaml;*.yml"
};

class WindowContext {
 public:
  virtual ~WindowContext() = default;
  // Delivers the event to every listening page; args is a JSON array.
  virtual void emit(std::string_view name, nlohmann::json args) = 0;
  // Writes one error entry.
  virtual void logError(std::string_view text) = 0;
  // The chosen path, or the empty text when cancelled or impossible.
  virtual std::string pickFolder(std::string_view title) = 0;
  virtual std::string pickFile(std::string_view title, const std::vector<FileFilter>& filters) = 0;
  // A save chooser offering name; the chosen path (the system's chooser has
  // asked about replacing a file there), or the empty text.
  virtual std::string pickSaveFile(std::string_view title, std::string_view name,
                                   const std::vector<FileFilter>& filters) {
    (void)title;
    (void)name;
    (void)filters;
    return "";
  }
  // False when no chooser can be shown (browser mode without a desktop); the
  // page then draws its own chooser from listings of the folders.
  virtual bool hasDesktopPickers() { return true; }
};

}  // namespace dorvane
