// The desktop probe on Windows: the window list as the desktop flavour reads it (owner name from
// the executable's version resource, pid, the window rectangle), with each window's handle, the
// primary monitor, the cursor and the foreground window; and whether this process can reach the
// desktop a person sees at all, and why not.

#include <cstdio>
#include <new>

#include "platform.h"
#include "probe.h"
#include "win32.h"

namespace ttsremote::windows {

// A window's id as the snapshot shows it: its handle, whose low 32 bits are all Windows uses.
std::string windowId(HWND window) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08lX",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window) & 0xFFFFFFFFu));
  return id;
}

// Input goes only to the interactive window station's input desktop: not from a service's
// session, and not while the workstation is locked or a secure desktop (a UAC prompt) is shown.
std::optional<std::string> whyNoDesktop() {
  USEROBJECTFLAGS flags{};
  const HWINSTA station = GetProcessWindowStation();
  if (station == nullptr ||
      !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) ||
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    return "this process's window station has no display (a service, or another session): run "
           "the host in the desktop session of the person at the screen";
  }
  const HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (input == nullptr) {
    return "the desktop that takes input cannot be opened: the workstation is locked, or a secure "
           "desktop (a UAC prompt) is in front";
  }
  CloseDesktop(input);
  return std::nullopt;
}

}  // namespace ttsremote::windows

extern "C" __declspec(dllexport) bool ttsremoteProbeSnapshot(ttsremote::probe::Snapshot* snapshot,
                                                             std::string* problem) noexcept {
  using namespace ttsremote;
  auto* call = platform::openContext();
  bool done = false;
  try {
    if (call == nullptr) throw std::bad_alloc();
    const auto listed = windows::listWindows();
    const HWND foreground = GetForegroundWindow();
    windows::OwnerNames names;
    snapshot->windows.clear();
    snapshot->active.reset();
    for (const auto& window : listed) {
      const auto bounds = windows::boundsOf(window.window);
      if (!bounds) continue;  // closed since it was listed
      if (window.window == foreground) snapshot->active = snapshot->windows.size();
      snapshot->windows.push_back({windows::windowId(window.window),
                                   {names.of(window.pid), std::int64_t{window.pid}, *bounds}});
    }
    snapshot->screen = platform::mainScreenFrame(call);
    POINT cursor;
    if (GetCursorPos(&cursor)) {
      snapshot->cursor = platform::Point{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
    } else {
      snapshot->cursor.reset();
    }
    done = true;
  } catch (...) {
    *problem = "out of memory";
    done = false;
  }
  platform::closeContext(call);
  return done;
}

extern "C" __declspec(dllexport) bool ttsremoteProbeDisplay(std::string* problem) noexcept {
  try {
    const auto why = ttsremote::windows::whyNoDesktop();
    if (why) *problem = *why;
    return !why;
  } catch (...) {
    return false;
  }
}
