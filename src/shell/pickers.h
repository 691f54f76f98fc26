// The desktop's own folder and file choosers: GTK's native chooser, which
// shows the desktop portal's chooser where the session offers one (GNOME, KDE)
// and GTK's dialog otherwise. The window shell shows them on its own main
// loop; browser mode runs one GTK thread of its own for them (gtkThreadPickers).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/window_context.h"

typedef struct _GtkWindow GtkWindow;

namespace dorvane {

// What a shell needs to show choosers. Every function may be called from any
// thread; pickFolder and pickFile block the caller until the user answers and
// answer the empty text when cancelled or when no chooser can be shown.
class DesktopPickers {
 public:
  virtual ~DesktopPickers() = default;
  virtual bool available() = 0;
  std::string pickFolder(std::string_view title) { return pick(title, true, {}, {}); }
  std::string pickFile(std::string_view title, const std::vector<FileFilter>& filters) {
    return pick(title, false, filters, {});
  }
  // A save chooser offering name (see WindowContext::pickSaveFile).
  std::string pickSaveFile(std::string_view title, std::string_view name,
                           const std::vector<FileFilter>& filters) {
    return name.empty() ? std::string() : pick(title, false, filters, name);
  }
  // The program ends: open choosers answer the empty text at once, later
  // calls too, so no call waits for a user who is gone.
  virtual void close() = 0;

 protected:
  // folder: a folder chooser; a saveName: a save chooser offering that name.
  virtual std::string pick(std::string_view title, bool folder,
                           const std::vector<FileFilter>& filters, std::string_view saveName) = 0;
};

// The folder a chooser opens in (the scan root); empty leaves it to GTK.
using StartFolder = std::function<std::string()>;

// Pickers on a GTK thread started here, for browser mode on a desktop session.
// Null when there is no display or GTK cannot open it. The thread ends with the
// object; a chooser still open then answers the empty text.
std::unique_ptr<DesktopPickers> gtkThreadPickers(StartFolder startFolder);

// The desktop's choosers for browser mode: GTK's on a GTK thread on Linux,
// the system's file dialog on Windows. Null where none can be shown.
std::unique_ptr<DesktopPickers> desktopPickers(StartFolder startFolder);

// True when the environment names an X11 or Wayland display.
bool displayNamed();

// Asks GTK to use the desktop portal's chooser when the session bus offers
// one. Call before GTK is initialised; an explicit GTK_USE_PORTAL is kept.
void preferPortalChooser();

// Shows a chooser; call on the GTK thread. done receives the chosen path or
// the empty text, later, on the same thread. folder: a folder chooser; a
// saveName: a save chooser offering that name, which asks before replacing.
void showNativeChooser(GtkWindow* parent, const std::string& title, bool folder,
                       const std::vector<FileFilter>& filters, const std::string& startFolder,
                       std::function<void(std::string)> done, const std::string& saveName = {});

// "*.db" becomes "*.[dD][bB]": GTK 3 matches patterns with letter case, the
// desktop's users expect "CONFIG.YAML" to be offered too.
std::string caseInsensitivePattern(std::string_view pattern);

}  // namespace dorvane
