// The clipboard service.
#pragma once

#include <string_view>

#include "desktop.h"

namespace ttsremote {

// Replaces the general clipboard with the text as its only item, a plain string.
void putClipboardText(Desktop& desktop, std::string_view text) noexcept;

}  // namespace ttsremote
