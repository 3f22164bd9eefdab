// libIstrel, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include "descriptor.h"

namespace Istrel {

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Istrel",
    .editor = "COEIROINK",
    .targetName = "COEIROINK",
    .job = "check: show the two export points",
    .parameters = ttsremote::kTwoPointsAndMode,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.clicks = true, .cursor = true},
    .macosMinimum = 13,
};

}  // namespace Istrel
