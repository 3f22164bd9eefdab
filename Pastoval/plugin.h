// libPastoval, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace Pastoval {

// The keys it presses; Command and Shift are the keys that hold them.
inline constexpr std::uint16_t kKeysPressed[] = {0x23 /* P */, 0x37 /* Command */};

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Pastoval",
    .editor = "MYukkuriVoice",
    .targetName = "MYukkuriVoice",
    .job = "play: Command+P",
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.keys = kKeysPressed},
    .macosMinimum = 13,
};

}  // namespace Pastoval
