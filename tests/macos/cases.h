// What the macOS flavour tests share: the calls each plug-in is given, the desktops it is run on,
// and what one call leaves on the simulated desktop. The macos-fake flavour (flavour_test.cpp) and
// the shipped dylibs under the emulator (emulated_test.cpp) are both held to the sim flavour with
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "sim.h"
#include "support/loader.h"

namespace ttsremote::macostest {

// An argument of `execute` as the emulator passes it: an integer, a text, or a `charr`.
using Argument = std::variant<std::int64_t, std::string, std::uint16_t>;
using Execute = std::function<std::int64_t(const test::Plugin&)>;

struct PluginCall {
  std::string plugin;
  std::string arguments;  // as failures name the call
  Execute execute;        // through a loaded library
  std::vector<Argument> values;
};

// A few argument sets for each plug-in of the host's table: the usual, the other mode, and
// extremes the core's arithmetic must take.
std::vector<PluginCall> pluginCalls();

// What one call left: its result, what it printed, the record, what it read of the window lists
// (sim::entryReads, one line each), and the desktop after it.
struct Outcome {
  std::int64_t result = 0;
  std::string output;
  std::vector<std::string> record;
  std::vector<std::string> reads;
  std::string desktopAfter;
};

// Resets the simulated desktop and the fake, puts `desktop` in place, makes the call with
// standard output captured, and says what it left.
Outcome observe(const sim::DesktopState& desktop, const std::function<std::int64_t()>& call);

// A desktop to run on: a desktop file, none (no editor), a stand-in editor that exports, and
// faults on top. Built in the test, so that a file the loader refuses fails its own test.
struct DesktopCase {
  std::string name;
  std::function<sim::DesktopState()> state;
};

inline void PrintTo(const DesktopCase& desktop, std::ostream* out) { *out << desktop.name; }

std::vector<DesktopCase> desktops();

// The case's name as a test name: letters and digits, the rest as '_'.
std::string testName(const DesktopCase& desktop);

}  // namespace ttsremote::macostest
