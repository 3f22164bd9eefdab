// libHalvenor: shows where the two export points of SHAREVOX lie: with `mode` 1 the cursor goes
// onto the first point; with any other mode the first point is clicked and the cursor goes onto
// the second, so that it is shown in the state the first click leaves the editor in.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/two_points.h"

namespace Halvenor {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr std::int64_t kModeFirstPoint = 1;  // every other value: click it, show the second
constexpr std::int64_t kDone = 1;

// The steps, in order: showTwoPoints in sequences/two_points.h.
constexpr ShowTwoPoints kSequence{
    .targetName = kTargetName,
    .pauseAfterActivation = 0.2,
    .pauseButtonDownToUp = 0.1,
    .pauseAfterFirstClick = 0.2,
};

std::int64_t save(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2,
                  std::int64_t mode) {
  Desktop desktop;
  const auto shown =
      mode == kModeFirstPoint ? PointShown::kFirst : PointShown::kSecondAfterClickingFirst;
  showTwoPoints(desktop, kSequence, shown, saveX, saveY1, saveY2);
  return kDone;
}

std::int64_t execute(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2,
                     std::int64_t mode) {
  return save(saveX, saveY1, saveY2, mode);
}

}  // namespace Halvenor

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t saveX, std::int64_t saveY1,
                                                 std::int64_t saveY2, std::int64_t mode) {
  return ttsremote::guardedCall([&] { return Halvenor::execute(saveX, saveY1, saveY2, mode); });
}
