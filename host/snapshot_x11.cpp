// `ttsremote snapshot` on X11: the window list exactly as the plug-ins' desktop flavour reads it
// (owner = WM_CLASS class, pid = _NET_WM_PID, bounds = the frame in root coordinates), front to
// back, with the screen and the cursor.

#include <cstdio>
#include <string>
#include <variant>

#include "desktop_file.h"
#include "snapshot.h"
#include "x11.h"

namespace ttsremote::host {
namespace {

// What one read of the display gives. The screen and the cursor may each be missing while the
// window list is still there; the table and the desktop file both go on without them.
struct Desktop {
  std::vector<x11::TopLevelWindow> windows;
  std::optional<platform::Rect> screen;
  std::optional<platform::Point> cursor;
};

// Nullopt means that the window list itself could not be had, which runSnapshot reports as no
// display. An empty list is another outcome: it gives a Desktop without windows.
std::optional<Desktop> readDesktop() {
  auto* call = x11::openCall();
  std::optional<Desktop> desktop;
  if (auto windows = x11::topLevelWindows(call)) {
    desktop = Desktop{std::move(*windows), x11::mainScreenFrame(call),
                      x11::pointerPosition(call)};
  }
  // Closed on both paths, and only after the screen and the pointer have been read through the
  // same `call`.
  x11::closeCall(call);
  return desktop;
}

// Always padded to eight hexadecimal digits: 0xa00003 gives 0x00a00003. These ten characters fit
// the 12-wide column, and the table and the desktop file name a window alike.
std::string windowId(std::uint32_t frame) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", frame);
  return id;
}

// A value as the table shows it: "-" when absent, "?" when present but not of its kind.
std::string shown(const platform::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  // std::to_string writes six decimals, so 12.5 shows as 12.500000.
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
  return std::holds_alternative<platform::Absent>(value) ? "-" : "?";
}

sim::DesktopState stateOf(const Desktop& desktop) {
  sim::DesktopState state;
  for (const auto& window : desktop.windows) {
    state.windows.push_back(
        {windowId(window.frame), {window.ownerName, window.ownerPID, window.bounds}});
  }
  // Derived from the windows just copied, so it must follow the loop. The first application counts
  // as the one in front; without applications `front` keeps its default.
  state.applications = sim::applicationsOf(state.windows);
  if (!state.applications.empty()) state.front = state.applications.front().pid;
  state.mainScreen = desktop.screen;
  if (desktop.cursor) state.cursor = *desktop.cursor;
  return state;
}

void printTable(const Desktop& desktop, std::ostream& out) {
  if (desktop.screen) {
    out << "screen " << desktop.screen->width << " x " << desktop.screen->height;
  } else {
    out << "no screen";
  }
  if (desktop.cursor) out << ", cursor at (" << desktop.cursor->x << ", " << desktop.cursor->y << ")";
  out << "\n";
  char line[512];
  std::snprintf(line, sizeof line, "%-4s %-12s %-24s %-8s %7s %7s %7s %7s\n", "#", "window", "owner",
                "pid", "x", "y", "width", "height");
  out << line;
  int index = 1;
  for (const auto& window : desktop.windows) {
    // Bounds that are no dictionary leave these four absent, so the row shows "-" in each column
    // and the window is still listed.
    platform::BoundsDictionary bounds{platform::Absent{}, platform::Absent{}, platform::Absent{},
                                      platform::Absent{}};
    if (const auto* dictionary = std::get_if<platform::BoundsDictionary>(&window.bounds)) {
      bounds = *dictionary;
    }
    std::snprintf(line, sizeof line, "%-4d %-12s %-24s %-8s %7s %7s %7s %7s\n", index++,
                  windowId(window.frame).c_str(), shown(window.ownerName).c_str(),
                  shown(window.ownerPID).c_str(), shown(bounds.x).c_str(), shown(bounds.y).c_str(),
                  shown(bounds.width).c_str(), shown(bounds.height).c_str());
    out << line;
  }
}

}  // namespace

int runSnapshot(bool json, std::ostream& out, std::ostream& err) {
  try {
    // Read in full before anything is printed, so that without a display `out` stays empty.
    const auto desktop = readDesktop();
    if (!desktop) {
      err << "ttsremote: cannot read the window list: no X display could be opened (is DISPLAY "
             "set?)\n";
      return kExitNotLoaded;
    }
    if (json) {
      out << sim::desktopFileText(stateOf(*desktop));
    } else {
      printTable(*desktop, out);
    }
    out.flush();
    return kExitDone;
  } catch (const std::exception& error) {
    err << "ttsremote: snapshot failed: " << error.what() << "\n";
    return kExitBroken;
  }
}

}  // namespace ttsremote::host
