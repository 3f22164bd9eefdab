#include "desktop_file.h"
#include "printable.h"

namespace ttsremote::sim {

// Only `simulate` reads desktop files, and it is not in the Windows build.
DesktopState loadDesktopFile(const std::string& path) {
  throw DesktopFileError(printable(path, kPathLimit) +
                         ": desktop files are for simulate, which is not in this build");
}

}  // namespace ttsremote::sim
