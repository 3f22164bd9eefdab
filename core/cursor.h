// Cursor and clipboard services.
#pragma once

#include <optional>
#include <string_view>

#include "desktop.h"
#include "platform.h"

namespace ttsremote {

// Where the user's cursor stands, in event coordinates (top-left origin); absent when there is
// no main screen to flip the mouse location against, and then nothing is put back.
using SavedCursor = std::optional<platform::Point>;

SavedCursor saveCursor(Desktop& desktop) noexcept;

// Moves the cursor to the point on display 0; posts no mouse event. The answer is not looked at.
void restoreCursor(Desktop& desktop, platform::Point point) noexcept;
void restoreCursor(Desktop& desktop, const SavedCursor& saved) noexcept;

// Replaces the general clipboard with the text as its only item, a plain string.
void putClipboardText(Desktop& desktop, std::string_view text) noexcept;

}  // namespace ttsremote
