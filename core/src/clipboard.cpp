#include "clipboard.h"

#include "platform.h"

namespace ttsremote {

void putClipboardText(Desktop& desktop, std::string_view text) noexcept {
  platform::clearClipboard(desktop.context());
  platform::setClipboardString(desktop.context(), text, platform::kPasteboardTypeString);
}

}  // namespace ttsremote
