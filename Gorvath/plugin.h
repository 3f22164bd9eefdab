// libGorvath, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include "descriptor.h"

namespace Gorvath {

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Gorvath",
    .editor = "COEIROINK",
    .targetName = "COEIROINK",
    .job = "check: put the cursor on the play point",
    .parameters = ttsremote::kOffsetFromBottomLeft,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.cursor = true},
    .macosMinimum = 13,
};

}  // namespace Gorvath
