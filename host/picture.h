// `--picture FILE.svg`: the desktop drawn to scale, in the window list's own coordinates (top-left
// origin, one SVG unit per point), so that a point in the picture is the point a plug-in uses.
//
// Drawn: the main screen's frame; the windows from back to front, the target editor's marked, and
// over them all each window's tag (its place in the stacking, owner name, pid, id), placed clear
// of the marks and of the other tags; for a simulated call, every mouse-down numbered at
// its point, every cursor move as an arrow from where the cursor was, the cursor where the call
// left it, and the windows that opened or closed during the call. A legend below says what ran
// and lists what could not be drawn: entries without an owner name or with bounds that are not
// whole numbers, and points far off every screen. Every text from a desktop is escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "plugins.h"
#include "probe.h"
#include "sim.h"

namespace ttsremote::host {

// One simulated call, as the picture needs it.
struct SimulatedCall {
  const PluginInfo* plugin = nullptr;
  std::vector<std::string> arguments;   // "moveX 40", as the legend shows them
  std::string where;                    // "the built-in desktop with \"COEIROINK\""
  std::optional<std::int64_t> result;   // nullopt: nothing ran (--print-desktop)
  sim::DesktopState before;             // the desktop the call started on, reactions and all
  std::vector<sim::Record> record;
  std::vector<sim::Window> after;       // the window list when the call returned, front to back
  platform::Point cursorAfter;
};

std::string simulationPicture(const SimulatedCall& call);

// The real desktop as the probe read it; every plug-in's editor is marked.
std::string snapshotPicture(const probe::Snapshot& snapshot);

// "moveX 40", "charr 0x0B (B)", "cPath \"out.wav\"": an argument as the legend shows it.
std::string argumentText(const Parameter& parameter, const Argument& argument);

// Writes the picture; throws std::runtime_error naming the file and the system's reason when it
// cannot be written (output_file.h; checkOutputFile tells before anything runs).
void writePicture(const std::string& path, const std::string& svg);

// Text as SVG may hold it: well-formed UTF-8 (ill-formed bytes and characters XML forbids become
// U+FFFD) with &, <, >, ", ', tab, line feed and carriage return as references.
std::string xmlEscaped(std::string_view bytes);

}  // namespace ttsremote::host
