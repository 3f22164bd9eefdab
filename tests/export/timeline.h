// What an export plug-in did, as a timeline of the steps that matter to the editor: window-list
// copies, activations, posted events, clipboard writes, cursor moves, and the stand-in's windows
// opening and closing. Times are integer nanoseconds of the virtual clock.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim.h"

namespace ttsremote::test {

struct Step {
  sim::Nanoseconds t = 0;
  // The record as test::recordText reads it, with the window count and the bare flags:
  // "window-list 3", "activate 501", "key-down 0x2E 0x100000", "key-up 0x37 -",
  // "mouse-up (620,390)", "clipboard text", "cursor-move (720,450)", "window-open export",
  // "window-close dialog".
  std::string what;
  friend bool operator==(const Step&, const Step&) = default;
};
void PrintTo(const Step& step, std::ostream* os);

std::vector<Step> timeline();

// The steps of the timeline whose text starts with `prefix`.
std::vector<Step> stepsOf(const std::string& prefix);

// The times of those steps.
std::vector<sim::Nanoseconds> timesOf(const std::string& prefix);

// Times from `first` on, `count` of them, `step` apart.
std::vector<sim::Nanoseconds> every(sim::Nanoseconds first, sim::Nanoseconds step, int count);

}  // namespace ttsremote::test
