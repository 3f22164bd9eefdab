// The simulated desktop reaching up for the tools built on it: this must not build.
#include "sim.h"
#include "desktop_file.h"

void layerCheck() { ttsremote::sim::reset(); }
