// libOrrimel: starts playback in Voicepeak with Command+B.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"

namespace Orrimel {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr KeyCode kKeyB = 0x0B;
constexpr EventFlags kFlags = kCommand;
constexpr Seconds kPauseAfterScan = 0.01;
constexpr Seconds kPauseKeyDownToUp = 0.1;
constexpr std::int64_t kDone = 1;

std::int64_t play() {
  Desktop desktop;
  // The first "Voicepeak" window's process comes to the front; without one, nothing does and the
  // shortcut goes to whatever is in front.
  activateFirstMatch(desktop, scanTargetWindows(desktop, kTargetName));
  pause(desktop, kPauseAfterScan);
  keyPress(desktop, kKeyB, kFlags, kPauseKeyDownToUp);
  return kDone;
}

std::int64_t execute() { return play(); }

}  // namespace Orrimel

extern "C" TTSREMOTE_EXPORT std::int64_t execute() {
  return ttsremote::guardedCall([] { return Orrimel::execute(); });
}
