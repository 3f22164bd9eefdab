// libNettlin, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace Nettlin {

inline constexpr ttsremote::Parameter kParameters[] = {
    {"playType", ttsremote::ParameterType::integer, "1: Space; else Shift+Space"}};

// The keys it presses; Command and Shift are the keys that hold them.
inline constexpr std::uint16_t kKeysPressed[] = {0x31 /* Space */, 0x38 /* Shift */};

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Nettlin",
    .editor = "VoiSona Talk",
    .targetName = "VoiSona Talk",
    .job = "play: Space or Shift+Space",
    .parameters = kParameters,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.keys = kKeysPressed},
    .macosMinimum = 13,
};

}  // namespace Nettlin
