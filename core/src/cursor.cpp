#include "cursor.h"

#include "platform.h"

namespace ttsremote {

SavedCursor saveCursor(Desktop& desktop) noexcept {
  const auto location = platform::mouseLocation(desktop.context());
  const auto frame = platform::mainScreenFrame(desktop.context());
  if (!location || !frame) return std::nullopt;
  // Only the frame's height flips y; its origin is not used.
  return platform::Point{location->x, frame->height - location->y};
}

void restoreCursor(Desktop& desktop, platform::Point point) noexcept {
  platform::moveCursorToPoint(desktop.context(), platform::kMainDisplayID, point);
}

void restoreCursor(Desktop& desktop, const SavedCursor& saved) noexcept {
  if (saved) restoreCursor(desktop, *saved);
}

}  // namespace ttsremote
