// A plug-in that reaches past the core's public headers: this must not build.
#include "automation.h"
#include "platform.h"

std::int64_t layerCheck() {
  ttsremote::platform::sleepForTimeInterval(nullptr, 0.0);
  return 1;
}
