// The desktop probe on X11: the window list as the desktop flavour reads it (owner = WM_CLASS
// class, pid = the client's process as the server knows it, else _NET_WM_PID, bounds = the frame
// in root coordinates), with each frame's id, the screen, the pointer and the active window; and
// whether there is a usable display at all, and why not.

#include <cstdio>
#include <new>

#include "call.h"
#include "platform.h"
#include "probe.h"
#include "x11.h"

extern "C" __attribute__((visibility("default"))) bool ttsremoteProbeSnapshot(
    ttsremote::probe::Snapshot* snapshot, std::string* problem) noexcept {
  using namespace ttsremote;
  auto* call = platform::openContext();
  bool done = false;
  try {
    if (auto windows = x11::topLevelWindows(call)) {
      snapshot->windows.clear();
      snapshot->windows.reserve(windows->size());
      for (const auto& window : *windows) {
        snapshot->windows.push_back(
            {x11::windowId(window.frame), {window.ownerName, window.ownerPID, window.bounds}});
      }
      snapshot->screen = platform::mainScreenFrame(call);
      snapshot->cursor = x11::pointerPosition(call);
      snapshot->active.reset();
      if (const auto active = x11::activeWindowOf(call); active && *active != 0) {
        for (std::size_t i = 0; i < windows->size(); ++i) {
          if ((*windows)[i].client == *active || (*windows)[i].frame == *active) {
            snapshot->active = i;
            break;
          }
        }
      }
      done = true;
    } else {
      *problem = call == nullptr ? "out of memory" : x11::whyNoDesktop(call);
    }
  } catch (...) {
    *problem = "out of memory";
    done = false;
  }
  platform::closeContext(call);
  return done;
}

extern "C" __attribute__((visibility("default"))) bool ttsremoteProbeDisplay(
    std::string* problem) noexcept {
  using namespace ttsremote;
  auto* call = platform::openContext();
  if (call == nullptr) {
    try {
      *problem = "out of memory";
    } catch (...) {
    }
    return false;
  }
  const bool usable = x11::hasDesktop(call);
  if (!usable) {
    try {
      *problem = x11::whyNoDesktop(call);
    } catch (...) {
    }
  }
  platform::closeContext(call);
  return usable;
}

extern "C" __attribute__((visibility("default"))) bool ttsremoteProbeReleaseHeld(
    std::string* problem) noexcept {
  std::string why;
  if (ttsremote::x11::releaseAllHeld(why)) return true;
  try {
    *problem = why;
  } catch (...) {
  }
  return false;
}
