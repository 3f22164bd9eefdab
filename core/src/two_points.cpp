#include "sequences/two_points.h"

#include <optional>

#include "arithmetic.h"
#include "cursor.h"
#include "input.h"

namespace ttsremote {
namespace {

// The steps both variants share: the first match activated, the pause, and its points read from
// the bounds of this snapshot (the window is not looked up again after the activation).
std::optional<TwoPoints> activateAndMeasure(Desktop& desktop, std::string_view targetName,
                                            Seconds pauseAfterActivation, std::int64_t saveX,
                                            std::int64_t saveY1, std::int64_t saveY2) {
  const auto windows = scanTargetWindows(desktop, targetName);
  const auto match = activateFirstMatch(desktop, windows);
  if (!match) return std::nullopt;
  pause(desktop, pauseAfterActivation);
  const auto window = readTargetWindow(*match, kTopLeftBounds);
  if (!window) return std::nullopt;
  return pointsFromTopLeft(*window, saveX, saveY1, saveY2);
}

}  // namespace

TwoPoints pointsFromTopLeft(const TargetWindow& window, std::int64_t saveX, std::int64_t saveY1,
                            std::int64_t saveY2) noexcept {
  const auto px = saturatingAdd(window.x, saveX);
  return {pointAt(px, saturatingAdd(window.y, saveY1)),
          pointAt(px, saturatingAdd(window.y, saveY2))};
}

void clickTwoPoints(Desktop& desktop, const ClickTwoPoints& sequence, std::int64_t saveX,
                    std::int64_t saveY1, std::int64_t saveY2) {
  const auto points = activateAndMeasure(desktop, sequence.targetName,
                                         sequence.pauseAfterActivation, saveX, saveY1, saveY2);
  if (!points) return;
  click(desktop, points->first, sequence.pauseButtonDownToUp);
  pause(desktop, sequence.pauseBetweenClicks);
  click(desktop, points->second, sequence.pauseButtonDownToUp);
}

void showTwoPoints(Desktop& desktop, const ShowTwoPoints& sequence, PointShown shown,
                   std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2) {
  const auto points = activateAndMeasure(desktop, sequence.targetName,
                                         sequence.pauseAfterActivation, saveX, saveY1, saveY2);
  if (!points) return;
  // The cursor moves by the same display call that puts a saved cursor back.
  if (shown == PointShown::kFirst) {
    restoreCursor(desktop, points->first);
    return;
  }
  click(desktop, points->first, sequence.pauseButtonDownToUp);
  pause(desktop, sequence.pauseAfterFirstClick);
  restoreCursor(desktop, points->second);
}

}  // namespace ttsremote
