// libNettlin: starts playback in VoiSona Talk with Space (`playType` 1) or Shift+Space (any other
// `playType`).

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"

namespace Nettlin {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr KeyCode kKeySpace = 0x31;
constexpr EventFlags kShiftFlags = kShift;
constexpr std::int64_t kPlayTypeSpace = 1;  // every other value: Shift+Space
constexpr Seconds kPauseAfterScan = 0.01;
constexpr Seconds kPauseKeyDownToUp = 0.1;
constexpr std::int64_t kDone = 1;

std::int64_t play(std::int64_t playType) {
  Desktop desktop;
  // The first "VoiSona Talk" window's process comes to the front; without one, nothing does and
  // the key goes to whatever is in front.
  activateFirstMatch(desktop, scanTargetWindows(desktop, kTargetName));
  pause(desktop, kPauseAfterScan);
  if (playType == kPlayTypeSpace) {
    keyPress(desktop, kKeySpace, kPauseKeyDownToUp);  // no flags set on either event
  } else {
    keyPress(desktop, kKeySpace, kShiftFlags, kPauseKeyDownToUp);
  }
  return kDone;
}

std::int64_t execute(std::int64_t playType) { return play(playType); }

}  // namespace Nettlin

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t playType) {
  return ttsremote::guardedCall([&] { return Nettlin::execute(playType); });
}
