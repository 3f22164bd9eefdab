// The cursor service: remember where the user's cursor stands and put it back.
#pragma once

#include <optional>

#include "desktop.h"
#include "platform_types.h"

namespace ttsremote {

// Where the user's cursor stands, in event coordinates (top-left origin); absent when there is
// no main screen to flip the mouse location against, and then nothing is put back.
using SavedCursor = std::optional<platform::Point>;

SavedCursor saveCursor(Desktop& desktop) noexcept;

// Moves the cursor to the point on display 0; posts no mouse event. The answer is not looked at.
void restoreCursor(Desktop& desktop, platform::Point point) noexcept;
void restoreCursor(Desktop& desktop, const SavedCursor& saved) noexcept;

}  // namespace ttsremote
