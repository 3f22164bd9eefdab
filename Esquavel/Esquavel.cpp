// libEsquavel: starts playback in VOICEVOX by a click at a point measured from the left and bottom
// edges of its first window, then puts the user's cursor back.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/click_at_offset.h"

namespace Esquavel {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr std::int64_t kDone = 1;

// The steps, in order: playAtOffset in sequences/click_at_offset.h.
constexpr PlayAtOffset kSequence{
    .targetName = kTargetName,
    .pauseAfterActivation = 0.05,
    .pauseButtonDownToUp = 0.2,
};

std::int64_t execute(std::int64_t moveX, std::int64_t moveY) {
  Desktop desktop;
  playAtOffset(desktop, kSequence, moveX, moveY);
  return kDone;
}

}  // namespace Esquavel

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t moveX, std::int64_t moveY) {
  return ttsremote::guardedCall([&] { return Esquavel::execute(moveX, moveY); });
}
