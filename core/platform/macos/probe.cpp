// The desktop probe on macOS: the window list as the plug-ins read it, with the main screen and
// the cursor in the list's own coordinates (top-left origin). Entries carry no window number
// through the seam, so a window's id is its place in the list ("#1" in front), as the doctor's.

#include <string>

#include "platform.h"
#include "probe.h"
#include "whole_list.h"

extern "C" __attribute__((visibility("default"))) bool ttsremoteProbeSnapshot(
    ttsremote::probe::Snapshot* snapshot, std::string* problem) noexcept {
  using namespace ttsremote;
  auto* context = platform::openContext();
  if (context == nullptr) {
    *problem = "out of memory";
    return false;
  }
  bool done = false;
  try {
    if (auto list = platform::wholeWindowList(context, platform::kWindowListOptionOnScreenOnly)) {
      snapshot->windows.clear();
      std::size_t index = 0;
      for (auto& entry : *list) {
        snapshot->windows.push_back({"#" + std::to_string(++index), std::move(entry)});
      }
      snapshot->screen = platform::mainScreenFrame(context);
      // The mouse location has its origin at the bottom left; the list's bounds at the top left.
      const auto location = platform::mouseLocation(context);
      if (location && snapshot->screen) {
        snapshot->cursor = platform::Point{location->x, snapshot->screen->height - location->y};
      }
      done = true;
    } else {
      *problem = "the window list cannot be had (is this process running in a logged-in desktop?)";
    }
  } catch (...) {
    *problem = "out of memory";
    done = false;
  }
  platform::closeContext(context);
  return done;
}
