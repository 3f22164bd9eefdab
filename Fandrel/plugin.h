// libFandrel, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include "descriptor.h"

namespace Fandrel {

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Fandrel",
    .editor = "SHAREVOX",
    .targetName = "SHAREVOX",
    .job = "check: put the cursor on the play point",
    .parameters = ttsremote::kOffsetFromBottomLeft,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.cursor = true},
    .macosMinimum = 13,
};

}  // namespace Fandrel
