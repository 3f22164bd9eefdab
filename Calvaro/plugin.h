// libCalvaro, described once: its own source, the build, the host's catalogue and the doctor
// read this.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace Calvaro {

inline constexpr ttsremote::Parameter kParameters[] = {
    {"saveText", ttsremote::ParameterType::integer,
     "1: click at 15/16 of the window's height, then at 31/32; else only at 31/32"},
    {"cPath", ttsremote::ParameterType::text, "the file to write, pasted into the save dialog"}};

// The keys it presses; Command and Shift are the keys that hold them.
inline constexpr std::uint16_t kKeysPressed[] = {
    0x76 /* F4 */, 0x05 /* G */, 0x09 /* V */, 0x37 /* Command */, 0x38 /* Shift */,
    0x4C /* keypad Enter */};

inline constexpr ttsremote::PluginDescriptor kDescriptor{
    .module = "Calvaro",
    .editor = "VoiSona Talk",
    .targetName = "VoiSona Talk",
    .job = "export to a file",
    .parameters = kParameters,
    .results = ttsremote::kRunsToItsEndOrGivesUp,
    .demands = {.keys = kKeysPressed, .clicks = true, .cursor = true, .clipboard = true},
    .standIn = ttsremote::StandIn::voiSonaTalkExport,
    .macosMinimum = 13,
};

}  // namespace Calvaro
