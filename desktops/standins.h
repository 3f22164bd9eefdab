// The stand-in editors: reactions on the simulated desktop that answer the export plug-ins' keys
// and clicks as a cooperating editor would, with delays of virtual time. One definition, used by
// `ttsremote simulate`'s built-in desktop, the tests and the benchmarks, each with the geometry
// and timings it needs (the defaults are the built-in desktop's, which the README documents).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor.h"
#include "sim.h"

namespace ttsremote::sim {

inline constexpr Nanoseconds kMillisecond = 1'000'000;

// The editor's process on the built-in desktop.
inline constexpr std::int32_t kStandInPid = 501;

struct Box {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// A well-formed window entry.
Window standInWindow(std::string id, std::string_view owner, std::int32_t pid, Box bounds);

// Voicepeak exporting, as libBrennick drives it. Command+M or Command+Shift+M opens the export
// window in front (before the shortcut's key up: the plug-in lists the windows right after it);
// a click released on its button (five eighths across, fifteen sixteenths down, each term halved
// on its own) opens the file dialog; keypad Enter closes the dialog; the export window closes
// some time after the dialog, when the file is written. nullopt: never.
struct VoicepeakExport {
  std::string owner = "Voicepeak";
  std::int32_t pid = kStandInPid;
  std::string exportId = "export";
  Box exportWindow{300, 250, 640, 420};
  Box fileDialog{370, 160, 700, 480};
  Nanoseconds exportOpensAfter = 50 * kMillisecond;                 // after the key down
  std::optional<Nanoseconds> dialogOpensAfter = 400 * kMillisecond;   // after the release
  std::optional<Nanoseconds> dialogClosesAfter = 50 * kMillisecond;   // after Enter's key down
  std::optional<Nanoseconds> exportClosesAfter = 500 * kMillisecond;  // after the dialog closed
};
std::vector<Reaction> standInReactions(const VoicepeakExport& editor);

// VoiSona Talk exporting, as libCalvaro drives it. A click released on the export button near
// the bottom of the main window (the centre across; the height halved five times over, the
// halves summed) opens the save dialog; keypad Enter closes it. The extra click a little higher
// does nothing. nullopt: never.
struct VoiSonaTalkExport {
  std::string owner = "VoiSona Talk";
  std::int32_t pid = kStandInPid;
  std::string mainId = "main";
  Box mainWindow{100, 50, 801, 600};
  Box saveDialog{250, 150, 600, 400};
  std::optional<Nanoseconds> dialogOpensAfter = 300 * kMillisecond;  // after the release
  std::optional<Nanoseconds> dialogClosesAfter = 50 * kMillisecond;  // after Enter's key down
};
std::vector<Reaction> standInReactions(const VoiSonaTalkExport& editor);

// Which stand-in an editor has (as a plug-in's descriptor names it), and the scenarios of the
// built-in desktop with it.
using StandIn = ttsremote::StandIn;

struct Scenario {
  std::string_view name;
  std::string_view description;
};

// The default first; empty for an editor that does nothing a plug-in waits for.
const std::vector<Scenario>& scenariosOf(StandIn standIn);

// The main window the stand-in's geometry is measured for; nullopt: any.
std::optional<Box> mainWindowOf(StandIn standIn);

// The stand-in's reactions in a scenario of the built-in desktop ("" or "default": the
// editor exports). The scenario must be one of scenariosOf(standIn).
std::vector<Reaction> scenarioReactions(StandIn standIn, std::string_view owner,
                                        std::string_view scenario);

}  // namespace ttsremote::sim
