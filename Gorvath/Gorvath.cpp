// libGorvath: shows where the playback point of COEIROINK lies, by putting the cursor on the point
// measured from the left and bottom edges of its first window. Nothing is clicked.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/click_at_offset.h"

namespace Gorvath {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr std::int64_t kDone = 1;

// The steps, in order: showAtOffset in sequences/click_at_offset.h.
constexpr ShowAtOffset kSequence{
    .targetName = kTargetName,
    .pauseAfterActivation = 0.05,
};

std::int64_t execute(std::int64_t moveX, std::int64_t moveY) {
  Desktop desktop;
  showAtOffset(desktop, kSequence, moveX, moveY);
  return kDone;
}

}  // namespace Gorvath

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t moveX, std::int64_t moveY) {
  return ttsremote::guardedCall([&] { return Gorvath::execute(moveX, moveY); });
}
