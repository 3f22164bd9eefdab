// libJorvane: makes COEIROINK export its speech by two clicks at points measured from the
// top-left corner of its first window. The cursor is left where the second click put it.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/two_points.h"

namespace Jorvane {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr std::int64_t kDone = 1;

// The steps, in order: clickTwoPoints in sequences/two_points.h.
constexpr ClickTwoPoints kSequence{
    .targetName = kTargetName,
    .pauseAfterActivation = 0.2,
    .pauseButtonDownToUp = 0.1,
    .pauseBetweenClicks = 0.1,
};

std::int64_t save(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2) {
  Desktop desktop;
  clickTwoPoints(desktop, kSequence, saveX, saveY1, saveY2);
  return kDone;
}

std::int64_t execute(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2) {
  return save(saveX, saveY1, saveY2);
}

}  // namespace Jorvane

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t saveX, std::int64_t saveY1,
                                                 std::int64_t saveY2) {
  return ttsremote::guardedCall([&] { return Jorvane::execute(saveX, saveY1, saveY2); });
}
