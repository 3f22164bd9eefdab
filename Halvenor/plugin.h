// libHalvenor, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include "descriptor.h"

namespace Halvenor {

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Halvenor",
    .editor = "SHAREVOX",
    .targetName = "SHAREVOX",
    .job = "check: show the two export points",
    .parameters = ttsremote::kTwoPointsAndMode,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.clicks = true, .cursor = true},
    .macosMinimum = 13,
};

}  // namespace Halvenor
