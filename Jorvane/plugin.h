// libJorvane, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include "descriptor.h"

namespace Jorvane {

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Jorvane",
    .editor = "COEIROINK",
    .targetName = "COEIROINK",
    .job = "export: two clicks from the top-left corner",
    .parameters = ttsremote::kTwoPointsFromTopLeft,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.clicks = true},
    .macosMinimum = 13,
};

}  // namespace Jorvane
