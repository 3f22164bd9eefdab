// The stand-in editors of the simulated desktop (standins.h) on the export tests' usual editor
// desktop, with the delays each test needs.
#pragma once

#include <cstdint>
#include <optional>

#include "sim.h"

namespace ttsremote::test {

constexpr sim::Nanoseconds ms(std::int64_t milliseconds) { return milliseconds * 1'000'000; }

// Voicepeak, on the usual editor desktop (its main window "main", pid 501). The shortcut opens the
// export window "export" at (300, 250, 640, 420), listed first; a click released on its export
// button (around (700, 643)) opens the file dialog "dialog"; keypad Enter closes the dialog; the
// export window closes some time after the dialog. nullopt: never.
struct VoicepeakStandIn {
  sim::Nanoseconds exportWindowOpensAfter = ms(50);           // after the shortcut's key down
  std::optional<sim::Nanoseconds> dialogOpensAfter = ms(400);  // after the button's release
  std::optional<sim::Nanoseconds> dialogClosesAfter = 0;       // after keypad Enter's key down
  std::optional<sim::Nanoseconds> exportWindowClosesAfter = ms(500);  // after the dialog closed
};
void installVoicepeak(const VoicepeakStandIn& standIn = {});

// VoiSona Talk, on the usual editor desktop (main window "main" at (100, 200, 800, 600), pid 501).
// A click released on the save button of the main window (around (500, 780)) opens the save
// dialog "dialog"; keypad Enter closes it. nullopt: never.
struct VoiSonaTalkStandIn {
  std::optional<sim::Nanoseconds> dialogOpensAfter = ms(300);  // after the button's release
  std::optional<sim::Nanoseconds> dialogClosesAfter = 0;       // after keypad Enter's key down
};
void installVoiSonaTalk(const VoiSonaTalkStandIn& standIn = {});

}  // namespace ttsremote::test
