// A plug-in that reaches past the core's public headers: this must not build.
#include "automation.h"
#include "sim.h"

std::int64_t layerCheck() {
  ttsremote::sim::reset();
  return 1;
}
