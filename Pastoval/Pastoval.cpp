// libPastoval: starts playback in MYukkuriVoice with Command+P.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"

namespace Pastoval {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr KeyCode kKeyP = 0x23;
constexpr EventFlags kFlags = kCommand;
constexpr Seconds kPauseAfterScan = 0.2;
constexpr Seconds kPauseKeyDownToUp = 0.2;
constexpr std::int64_t kDone = 1;

// A playback shortcut, though the worker bears the name "save".
std::int64_t save() {
  Desktop desktop;
  // The first "MYukkuriVoice" window's process comes to the front; without one, nothing does and
  // the shortcut goes to whatever is in front.
  activateFirstMatch(desktop, scanTargetWindows(desktop, kTargetName));
  pause(desktop, kPauseAfterScan);
  keyPress(desktop, kKeyP, kFlags, kPauseKeyDownToUp);
  return kDone;
}

std::int64_t execute() { return save(); }

}  // namespace Pastoval

extern "C" TTSREMOTE_EXPORT std::int64_t execute() {
  return ttsremote::guardedCall([] { return Pastoval::execute(); });
}
