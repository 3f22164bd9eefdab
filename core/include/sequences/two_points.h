// The two-point sequences: two points of the editor's first window that share one offset from its
// left edge and have their own offsets down from its top edge. The export members click the first
// point, then the second; the check members show the first point, or click it and show the second.
// Neither puts the user's cursor back. Each member passes its own constants.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop.h"
#include "platform_types.h"
#include "windows.h"

namespace ttsremote {

// Of the bounds only these are read; "Width" and "Height" may be absent or malformed.
inline constexpr BoundsKeys kTopLeftBounds = kBoundsX | kBoundsY;

struct TwoPoints {
  platform::Point first;   // (x + saveX, y + saveY1)
  platform::Point second;  // (x + saveX, y + saveY2)
};

// Each sum saturates at the ends of the 64-bit range rather than overflowing. Nothing is
// reordered: the second point may lie above the first, or on it.
TwoPoints pointsFromTopLeft(const TargetWindow& window, std::int64_t saveX, std::int64_t saveY1,
                            std::int64_t saveY2) noexcept;

struct ClickTwoPoints {
  std::string_view targetName;
  Seconds pauseAfterActivation;
  Seconds pauseButtonDownToUp;
  Seconds pauseBetweenClicks;  // from the first release to the second press
};

// Window list; at the first match: activate, pause, read X and Y, click the first point, pause,
// click the second. Without a (readable) match nothing is sent.
void clickTwoPoints(Desktop& desktop, const ClickTwoPoints& sequence, std::int64_t saveX,
                    std::int64_t saveY1, std::int64_t saveY2);

struct ShowTwoPoints {
  std::string_view targetName;
  Seconds pauseAfterActivation;
  Seconds pauseButtonDownToUp;
  Seconds pauseAfterFirstClick;  // from the first release to showing the second point
};

enum class PointShown {
  kFirst,                    // the cursor onto the first point, no click
  kSecondAfterClickingFirst  // click the first point, then the cursor onto the second
};

// Window list; at the first match: activate, pause, read X and Y, then show as asked. Without a
// (readable) match nothing is sent and the cursor is not touched.
void showTwoPoints(Desktop& desktop, const ShowTwoPoints& sequence, PointShown shown,
                   std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2);

}  // namespace ttsremote
