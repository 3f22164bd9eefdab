// The real desktop on Linux: the seam's operations on an X server, through XCB and XTest.
//
// Everything lives in a Call: one call's connection (opened when the call first needs the
// desktop), its atoms, its event handles and the clipboard it serves. Nothing outlives
// closeCall. Every operation is noexcept and fails softly: without a display, or once the
// connection has broken, the window list cannot be had, events go nowhere and pauses still pause.
//
// The seam functions of ttsremote::platform forward here (seam.cpp); the host's `snapshot`
// command calls these names directly, since the host itself links the simulated desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform.h"

namespace ttsremote::x11 {

struct Call;

// Never fails for want of a display; null only when memory ran out, and every operation takes
// null as a call without a desktop.
Call* openCall() noexcept;
// Hands the clipboard to a clipboard manager where one runs (bounded wait), then disconnects.
void closeCall(Call* call) noexcept;

// ----- The seam's operations ---------------------------------------------------------------------

std::optional<platform::WindowList> copyWindowInfo(Call* call, std::uint32_t option,
                                                   std::uint32_t relativeToWindow) noexcept;
std::optional<platform::Application> runningApplication(Call* call, std::int32_t pid) noexcept;
bool activateApplication(Call* call, const platform::Application& application,
                         std::uint64_t options) noexcept;
void sleepForTimeInterval(Call* call, double seconds) noexcept;
platform::SourceRef createEventSource(Call* call, std::int32_t state) noexcept;
void setLocalEventsFilterDuringSuppressionState(Call* call, platform::SourceRef source,
                                                std::uint32_t filter, std::uint32_t state) noexcept;
void setLocalEventsSuppressionInterval(Call* call, platform::SourceRef source,
                                       double seconds) noexcept;
void releaseSource(Call* call, platform::SourceRef source) noexcept;
platform::EventRef createKeyboardEvent(Call* call, platform::SourceRef source,
                                       std::uint16_t key, bool keyDown) noexcept;
platform::EventRef createMouseEvent(Call* call, platform::SourceRef source,
                                    std::uint32_t type, platform::Point point,
                                    std::uint32_t button) noexcept;
void setEventFlags(Call* call, platform::EventRef event, std::uint64_t flags) noexcept;
void postEvent(Call* call, std::uint32_t tap, platform::EventRef event) noexcept;
void releaseEvent(Call* call, platform::EventRef event) noexcept;
std::optional<platform::Point> mouseLocation(Call* call) noexcept;
std::optional<platform::Rect> mainScreenFrame(Call* call) noexcept;
std::int32_t moveCursorToPoint(Call* call, std::uint32_t display,
                               platform::Point point) noexcept;
bool clearClipboard(Call* call) noexcept;
bool setClipboardString(Call* call, std::string_view text, std::string_view type) noexcept;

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
};

// The stages of one copy of the window list; each costs one round trip, whatever the number of
// windows. Under a window manager that lists its clients (_NET_CLIENT_LIST_STACKING), the clients
// are taken from that list; without one, a root child with its own WM_CLASS is the client, and
// below any other the client is the window with WM_STATE. A scan observer runs after the replies
// of each stage the copy takes were read and before the next stage's requests go out: tests use
// it to make windows vanish in between.
enum class ScanStage {
  kRootChildren,   // the root's children, bottom to top (and the window manager's client list)
  kTopLevels,      // each child's attributes and geometry (and the listed clients' parents)
  kClientSearch,   // one level between a frame and its client, where more are needed
  kClients,        // the clients' WM_CLASS and _NET_WM_PID, where not read already
};
using ScanObserver = std::function<void(ScanStage)>;

std::optional<std::vector<TopLevelWindow>> topLevelWindows(
    Call* call, const ScanObserver& observer = {}) noexcept;

// The cursor in root coordinates (top-left origin), as the snapshot prints it.
std::optional<platform::Point> pointerPosition(Call* call) noexcept;

// The macOS virtual key code's keysym on the US ANSI layout; nullopt for codes without one.
std::optional<std::uint32_t> keysymOfKeyCode(std::uint16_t key) noexcept;

}  // namespace ttsremote::x11
