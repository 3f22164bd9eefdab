// The click-at-offset sequences: one point of the editor's first window, measured from its left
// edge and upwards from its bottom edge, so that the same offsets hold wherever the window stands.
// The play members click the point and put the user's cursor back; the check members leave the
// cursor on it. Each member passes its own constants.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop.h"
#include "platform_types.h"
#include "windows.h"

namespace ttsremote {

// Of the bounds only these are read; "Width" may be absent or malformed.
inline constexpr BoundsKeys kBottomLeftBounds = kBoundsX | kBoundsY | kBoundsHeight;

// (x + moveX, (y + height) - moveY): the sum first, then the difference, each saturating at the
// ends of the 64-bit range rather than overflowing.
platform::Point pointFromBottomLeft(const TargetWindow& window, std::int64_t moveX,
                                    std::int64_t moveY) noexcept;

struct PlayAtOffset {
  std::string_view targetName;
  Seconds pauseAfterActivation;
  Seconds pauseButtonDownToUp;
};

// Window list; save the cursor; at the first match: activate, pause, read X, Y and Height, click
// the point; then put the cursor back, with or without a match. A match whose process id or
// bounds cannot be read is clicked as no match is: not at all.
void playAtOffset(Desktop& desktop, const PlayAtOffset& sequence, std::int64_t moveX,
                  std::int64_t moveY);

struct ShowAtOffset {
  std::string_view targetName;
  Seconds pauseAfterActivation;
};

// Window list; at the first match: activate, pause, read X, Y and Height, move the cursor onto the
// point and leave it there. Without a (readable) match the cursor is not touched.
void showAtOffset(Desktop& desktop, const ShowAtOffset& sequence, std::int64_t moveX,
                  std::int64_t moveY);

}  // namespace ttsremote
