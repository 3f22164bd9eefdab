// A plug-in that reaches past the core's public headers: this must not build.
#include "automation.h"
#include "fake.h"

std::int64_t layerCheck() { return 1; }
