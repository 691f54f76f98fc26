// The page's small reaches into the desktop: open a file, show it in the file
// manager, test a path, the version and the About icon.
#include <fmt/printf.h>

#include "app/app.h"
#include "base/version.h"
#include "base/log.h"
#include "base/base64.h"
#include "base/unicode.h"
#include "platform/desktop.h"
#include "base/embedded.h"

namespace dorvane {
namespace {

// Empty or only white space: such a path is never handed to the desktop.
bool isBlank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!unicode::isWhiteSpace(unicode::decodeNext(text, i))) return false;
  }
  return true;
}

}  // namespace

std::string App::OpenFile(const std::string& path) {
  if (isBlank(path)) return "";
  if (const Status opened = platform::openPath(path, launcher); !opened) {
    if (WindowContext* c = context()) {
      c->logError(fmt::sprintf("OpenFile failed for %s: %s", path, opened.error()));
    }
    return "";
  }
  return path;
}

std::string App::ShowInFolder(const std::string& path) {
  if (isBlank(path)) return "";
  if (const Status shown = platform::revealPath(path, launcher); !shown) {
    // The helper programs' own words (gdbus, xdg-open) go to the log; the
    // person at the page gets what happened and where the file is.
    logErrorf("ShowInFolder failed for %s: %s", path, shown.error());
    if (!platform::pathExists(path)) return "The file is no longer there: " + path;
    return "No file manager could show the file, and no program opened its folder. The file is "
           "at " + path;
  }
  return "";
}

bool App::FileExists(const std::string& path) { return platform::pathExists(path); }

std::string App::GetVersion() { return version(); }

std::string App::GetAboutIcon() {
  return "data:image/png;base64," + base64Encode(embedded::icon_png());
}

void App::setLauncher(platform::Launcher l) { launcher = std::move(l); }

}  // namespace dorvane
