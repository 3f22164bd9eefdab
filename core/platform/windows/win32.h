// Private to the Windows backend: the state of one call, and what its files share.
//
// The backend defines the seam's operations (platform.h) over Win32 alone. Everything lives in the
// call's Context: the event handles the core created, the keys and the button the call holds down
// (released, whatever happens, when the context closes), and the hidden window that owns the
// clipboard while the call runs. Nothing outlives closeContext.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform.h"

namespace ttsremote::windows {

// An event created by createKeyboardEvent or createMouseEvent, until it is released.
struct Event {
  bool keyboard = false;
  std::uint16_t key = 0;
  bool down = false;
  std::uint32_t mouseType = 0;
  platform::Point point;
  std::uint64_t flags = 0;
};

// ----- The window list -----------------------------------------------------------------------------
//
// A copy of the list is taken in two steps: the windows themselves (handle and process, in the
// order EnumWindows gives, front to back), then what each entry shows, read as it is asked for.
// A process's owner name costs opening the process and reading its executable's version resource,
// so it is read once per process per copy.

struct ListedWindow {
  HWND window = nullptr;
  DWORD pid = 0;
};

// Top-level windows that are visible, not minimised and not cloaked, front to back; empty when
// there are none. Never fails: EnumWindows always has a desktop to enumerate.
std::vector<ListedWindow> listWindows();

// The name a person sees for the process in Task Manager: its executable's FileDescription, else
// its ProductName, else the executable's file name without ".exe". Absent when the process cannot
// be opened (gone, or protected).
platform::Value ownerNameOfProcess(DWORD pid);

// Owner names by process, each read once.
class OwnerNames {
 public:
  const platform::Value& of(DWORD pid);

 private:
  std::unordered_map<DWORD, platform::Value> names_;
};

// The window's rectangle in virtual-screen pixels, top-left origin; nullopt once it is gone.
std::optional<platform::BoundsDictionary> boundsOf(HWND window) noexcept;

// ----- Input ---------------------------------------------------------------------------------------

// The Windows virtual key of a macOS key code (key_codes.h), kExtended included; nullopt for a
// code without one.
std::optional<std::uint16_t> virtualKeyOf(std::uint16_t key) noexcept;

// SendInput's absolute coordinate (0 to 65535 across the virtual screen) that lands on the pixel
// `pixel` of a screen `extent` pixels wide starting at `origin`. Rounding up: x * 65535 / w lands
// one pixel short on most columns.
std::int32_t normalisedCoordinate(std::int64_t pixel, std::int64_t origin,
                                  std::int64_t extent) noexcept;

// Releases every key and the button the call still holds, the last pressed first.
void releaseHeld(platform::Context& call) noexcept;

// Where the call's clipboard text lives while it runs: a message-only window of the call's own.
HWND clipboardWindow(platform::Context& call) noexcept;

// Opens the clipboard for the window, trying again for a short while when another process holds
// it open.
bool openClipboard(HWND owner) noexcept;

}  // namespace ttsremote::windows

namespace ttsremote::platform {

struct Context {
  std::uintptr_t nextHandle = 1;
  // The window lists the core holds, by handle, until it releases them.
  std::map<std::uintptr_t, std::vector<WindowEntry>> windowLists;
  std::set<std::uintptr_t> sources;
  std::map<std::uintptr_t, windows::Event> events;
  // Virtual keys (kExtended included) this call pressed and has not released, in press order.
  std::vector<std::uint16_t> heldKeys;
  bool buttonHeld = false;
  DWORD buttonUpFlag = 0;  // MOUSEEVENTF_LEFTUP, or RIGHTUP with the buttons swapped
  HWND clipboard = nullptr;
  ATOM clipboardClass = 0;
};

}  // namespace ttsremote::platform
