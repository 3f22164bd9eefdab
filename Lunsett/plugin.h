// libLunsett, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace Lunsett {

// The keys it presses besides the one its caller names; Command is the key that holds it.
inline constexpr std::uint16_t kKeysPressed[] = {0x35 /* Escape */, 0x37 /* Command */};

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Lunsett",
    .editor = "COEIROINK",
    .targetName = "COEIROINK",
    .job = "export: Escape, then a shortcut",
    .parameters = ttsremote::kShortcutChoice,
    .results = ttsremote::kAlwaysRunsToItsEnd,
    .demands = {.keys = kKeysPressed, .namedKey = true},
    .macosMinimum = 14,
};

}  // namespace Lunsett
