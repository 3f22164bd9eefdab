// libBrennick, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace Brennick {

inline constexpr ttsremote::Parameter kParameters[] = {
    {"type", ttsremote::ParameterType::integer,
     "1: open the export with Command+Shift+M; else Command+M"},
    {"cNow", ttsremote::ParameterType::text, "the text to speak, pasted into the export window"},
    {"cPath", ttsremote::ParameterType::text, "the file to write, pasted into the file dialog"}};

// The keys it presses; Command and Shift are the keys that hold them.
inline constexpr std::uint16_t kKeysPressed[] = {
    0x2E /* M */, 0x00 /* A */, 0x09 /* V */, 0x05 /* G */, 0x37 /* Command */, 0x38 /* Shift */,
    0x4C /* keypad Enter */};

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Brennick",
    .editor = "Voicepeak",
    .targetName = "Voicepeak",
    .job = "export a text to a file",
    .parameters = kParameters,
    .results = ttsremote::kRunsToItsEndOrGivesUp,
    .demands = {.keys = kKeysPressed, .clicks = true, .cursor = true, .clipboard = true},
    .standIn = ttsremote::StandIn::voicepeakExport,
    .macosMinimum = 13,
};

}  // namespace Brennick
