#include "desktop.h"

namespace ttsremote {

void pause(Desktop& desktop, Seconds seconds) noexcept {
  platform::sleepForTimeInterval(desktop.context(), seconds);
}

}  // namespace ttsremote
