#include "sequences/click_at_offset.h"

#include "arithmetic.h"
#include "cursor.h"
#include "input.h"

namespace ttsremote {

platform::Point pointFromBottomLeft(const TargetWindow& window, std::int64_t moveX,
                                    std::int64_t moveY) noexcept {
  const auto bottom = saturatingAdd(window.y, window.height);
  return pointAt(saturatingAdd(window.x, moveX), saturatingSubtract(bottom, moveY));
}

void playAtOffset(Desktop& desktop, const PlayAtOffset& sequence, std::int64_t moveX,
                  std::int64_t moveY) {
  // The window list is taken before the cursor is read; the walk comes after both.
  const auto windows = scanTargetWindows(desktop, sequence.targetName);
  const auto saved = saveCursor(desktop);
  if (const auto match = activateFirstMatch(desktop, windows)) {
    pause(desktop, sequence.pauseAfterActivation);
    // The bounds of this snapshot: the window is not looked up again after the activation.
    if (const auto window = readTargetWindow(*match, kBottomLeftBounds)) {
      click(desktop, pointFromBottomLeft(*window, moveX, moveY), sequence.pauseButtonDownToUp);
    }
  }
  restoreCursor(desktop, saved);
}

void showAtOffset(Desktop& desktop, const ShowAtOffset& sequence, std::int64_t moveX,
                  std::int64_t moveY) {
  const auto windows = scanTargetWindows(desktop, sequence.targetName);
  if (const auto match = activateFirstMatch(desktop, windows)) {
    pause(desktop, sequence.pauseAfterActivation);
    if (const auto window = readTargetWindow(*match, kBottomLeftBounds)) {
      // The same display call that puts a saved cursor back, here aimed at the point.
      restoreCursor(desktop, pointFromBottomLeft(*window, moveX, moveY));
    }
  }
}

}  // namespace ttsremote
