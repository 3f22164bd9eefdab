// libOrrimel, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace Orrimel {

// The keys it presses; Command and Shift are the keys that hold them.
inline constexpr std::uint16_t kKeysPressed[] = {0x0B /* B */, 0x37 /* Command */};

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Orrimel",
    .editor = "Voicepeak",
    .targetName = "Voicepeak",
    .job = "play: Command+B",
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.keys = kKeysPressed},
    .macosMinimum = 13,
};

}  // namespace Orrimel
