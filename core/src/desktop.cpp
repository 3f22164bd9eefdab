#include "desktop.h"

#include "platform.h"

namespace ttsremote {

Desktop::Desktop() noexcept : context_(platform::openContext()) {}

Desktop::~Desktop() { platform::closeContext(context_); }

void pause(Desktop& desktop, Seconds seconds) noexcept {
  platform::sleepForTimeInterval(desktop.context(), seconds);
}

}  // namespace ttsremote
