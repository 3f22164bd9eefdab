// libDravossi, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include "descriptor.h"

namespace Dravossi {

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Dravossi",
    .editor = "COEIROINK",
    .targetName = "COEIROINK",
    .job = "play: click at an offset from the left and bottom edges",
    .parameters = ttsremote::kOffsetFromBottomLeft,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.clicks = true, .cursor = true},
    .macosMinimum = 13,
};

}  // namespace Dravossi
