// The Help tab's content.
#include "app/app.h"
#include "help/help.h"
#include "platform/platform.h"

namespace dorvane {

std::string App::LoadHelp() {
  // Without a known executable path there is no replacement file to look for.
  const Result<std::string> exe = platform::executablePath();
  return help::loadHelp(exe ? *exe : std::string());
}

}  // namespace dorvane
