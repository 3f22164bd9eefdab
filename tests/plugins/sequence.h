// What the plug-in suites share: calling a plug-in by its own signature, the desktops they run
// on, and the sequence a call left in the record, one readable line a step.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sim.h"
#include "support/plugin.h"

namespace ttsremote::test {

inline constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// A call of `execute` with the plug-in's own argument types.
using Call = std::function<std::int64_t(const Plugin&)>;
Call noArguments();
Call playType(std::int64_t playType);
Call moveXY(std::int64_t moveX, std::int64_t moveY);
Call saveXY(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2);
Call saveXYMode(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2, std::int64_t mode);
Call modCharr(std::int64_t mod, std::uint16_t charr);

// The host window "ttsremote" (pid 100) in front of the editor's window (pid 501), as
// setUpEditorDesktop lays them out; the cursor at (720, 450) on a 1440 x 900 main screen.
std::vector<sim::Window> editorAt(const std::string& owner, std::int64_t x, std::int64_t y,
                                  std::int64_t width, std::int64_t height);
std::vector<sim::Window> hostOnly();
inline constexpr platform::Point kCursorAtStart{720, 450};

// The seam calls that make a sequence, in order, each with its virtual time in nanoseconds:
//   "0 window-list"  "0 mouse-location"  "0 main-screen-frame"  "0 activate 501"
//   "0 pause 50000000"  "50000000 mouse-down (140,620) to=COEIROINK"
//   "100000000 key-down 0x35 suppressed to=COEIROINK"  "0 key-up 0x01 flags=0x100000 to=ttsremote"
//   "250000000 cursor-move (720,450)"
// Contexts, sources, event creation and releases are left out; the leak check after each test
// sees to them.
std::vector<std::string> steps();

// The steps, and then more.
std::vector<std::string> then(std::vector<std::string> steps, const std::vector<std::string>& more);

// A point as steps() prints it, from the integer coordinates the plug-in computes.
std::string point(std::int64_t x, std::int64_t y);

// What one call did.
struct Outcome {
  std::int64_t result = 0;
  std::vector<std::string> steps;
  std::string output;  // what reached standard output by the time the call returned
};

// Loads the plug-in from the sim flavour, sets up the desktop (and faults), calls it with
// standard output on a file of its own, and reads back the record.
Outcome run(const std::string& plugin, const std::vector<sim::Window>& windows, const Call& call,
            sim::Faults faults = {});

// The call returned 1 after exactly these steps, left the cursor there and wrote that output.
void expectCompleted(const Outcome& outcome, const std::vector<std::string>& steps,
                     platform::Point cursorAfter, const std::string& output = "");

}  // namespace ttsremote::test
