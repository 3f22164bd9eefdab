// The simulated desktop's control API, with the include path the simulated desktop is built with:
// this must build.
#include "sim.h"

void layerCheck() { ttsremote::sim::reset(); }
