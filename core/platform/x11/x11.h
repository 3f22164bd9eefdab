// The real desktop on Linux: the X11 backend's own functions beyond the seam, for the desktop
// probe (what `ttsremote snapshot` reads) and the backend's tests.
//
// The backend defines the seam's operations (platform.h) on an X server, through XCB and XTest.
// Everything lives in the call's Context: its connection (opened when the call first needs the
// desktop), its atoms, its event handles and the clipboard it serves. Nothing outlives
// closeContext. Every operation is noexcept and fails softly: without a display, or once the
// connection has broken, the window list cannot be had, events go nowhere and pauses still pause.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace ttsremote::x11 {

// One call's state: the seam's Context (call.h).
using platform::Context;

// ----- The window list, in more detail than the seam gives ---------------------------------------

// One viewable child of the root, front to back. `frame` is the root's child (the window
// manager's frame, or the client itself without one); `client` the window inside it that carries
// WM_STATE (the frame itself when none does).
struct TopLevelWindow {
  std::uint32_t frame = 0;
  std::uint32_t client = 0;
  platform::Value ownerName;    // the class part of the client's WM_CLASS
  platform::Value ownerPID;     // the client's _NET_WM_PID
  platform::BoundsValue bounds; // the frame, border included, in root coordinates
  friend bool operator==(const TopLevelWindow&, const TopLevelWindow&) = default;
};

// The stages of one copy of the window list; each costs one round trip, whatever the number of
// windows, and is left out when the call's kept list already knows all it would read (a later copy
// in the same call starts with one round trip of its own, then reads only what events changed). Under a window manager that lists its clients (_NET_CLIENT_LIST_STACKING), the clients
// are taken from that list; without one, a root child with its own WM_CLASS is the client, and
// below any other the client is the window with WM_STATE. A scan observer runs after the replies
// of each stage the copy takes were read and before the next stage's requests go out: tests use
// it to make windows vanish in between.
enum class ScanStage {
  kRootChildren,   // the root's children, bottom to top (and the window manager's client list)
  kTopLevels,      // each child's attributes and geometry (and the listed clients' parents)
  kClientSearch,   // one level between a frame and its client, where more are needed
  kClients,        // the clients' WM_CLASS (and _NET_WM_PID where X-Resource has no pid)
};
using ScanObserver = std::function<void(ScanStage)>;

std::optional<std::vector<TopLevelWindow>> topLevelWindows(
    Context* call, const ScanObserver& observer = {}) noexcept;

// The copy a plug-in's scan takes for one owner name: of that name exactly topLevelWindows's
// entries, in its order, read with their pid and bounds; the other windows with their owner name
// as far as it was read, no pid or bounds, and not checked to be viewable.
std::optional<std::vector<TopLevelWindow>> topLevelWindowsFor(Context* call,
                                                              std::string_view ownerName) noexcept;

// The window that the window manager names active (_NET_ACTIVE_WINDOW, a client window);
// nullopt without a window manager that says, or without a display.
std::optional<std::uint32_t> activeWindowOf(Context* call) noexcept;

// Whether the call has a usable display (opening it on first use), and, when it has none or it
// was given up, why, in one line.
bool hasDesktop(Context* call) noexcept;
std::string whyNoDesktop(const Context* call);

// The cursor in root coordinates (top-left origin), as the snapshot prints it.
std::optional<platform::Point> pointerPosition(Context* call) noexcept;

// The macOS virtual key code's keysym on the US ANSI layout; nullopt for codes without one.
std::optional<std::uint32_t> keysymOfKeyCode(std::uint16_t key) noexcept;

// A window's id as the snapshot and the doctor show it, and as xwininfo takes it: "0x00400007".
inline std::string windowId(std::uint32_t window) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", window);
  return id;
}

}  // namespace ttsremote::x11
