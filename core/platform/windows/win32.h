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

#include "handles.h"
#include "platform.h"

namespace ttsremote::windows {

using Event = platform::handles::Event;

// ----- The window list -----------------------------------------------------------------------------
//
// A copy of the list is taken in two steps: the windows themselves (handle and process, in the
// order EnumWindows gives, front to back), then what each entry shows. A process's owner name
// costs reading its executable's version resource (about a millisecond under Wine, more on a
// real disk), so it is read once per process per call: a copy of the list asks each process only
// when it started, to tell a process from a later one that got the same id.

struct ListedWindow {
  HWND window = nullptr;
  DWORD pid = 0;
};

// Top-level windows that are visible, not minimised and not cloaked, front to back; empty when
// there are none. Never fails: EnumWindows always has a desktop to enumerate.
std::vector<ListedWindow> listWindows();
// The minimised ones (visible and not cloaked), front to back: not on screen, so not listed.
std::vector<ListedWindow> minimisedWindows();

// The file name of the process's executable ("VOICEVOX.exe"); nullopt when the process cannot
// be opened.
std::optional<std::string> executableFileName(DWORD pid);

// A process's owner name, and when the process started (0: it could not be opened, and is asked
// again by the next copy).
struct KnownProcess {
  std::uint64_t started = 0;
  platform::Value name;
};
using KnownProcesses = std::unordered_map<DWORD, KnownProcess>;

// The name a person sees for a process in Task Manager: its executable's FileDescription, else
// its ProductName, else the executable's file name without ".exe". Absent when the process
// cannot be opened (gone, or protected). Read through `known`, the call's, when given: a process
// it knows and that is still the same process is not read again.
class OwnerNames {
 public:
  explicit OwnerNames(KnownProcesses* known = nullptr) noexcept
      : known_(known != nullptr ? *known : own_) {}
  const platform::Value& of(DWORD pid);

 private:
  KnownProcesses own_;
  KnownProcesses& known_;
  std::unordered_map<DWORD, const platform::Value*> checked_;  // in this copy
};

// The window's rectangle in virtual-screen pixels, top-left origin; nullopt once it is gone.
std::optional<platform::BoundsDictionary> boundsOf(HWND window) noexcept;

// ----- The desktop library (probe.cpp, doctor.cpp) ------------------------------------------------

// A window's id as the snapshot and the doctor show it: "0x0004002A".
std::string windowId(HWND window);

// Why this process's input would reach no one's desktop; nullopt when it reaches the one a person
// sees.
std::optional<std::string> whyNoDesktop();

// ----- Input ---------------------------------------------------------------------------------------

// The Windows virtual key of a macOS key code (key_codes.h), kExtended included; nullopt for a
// code without one.
std::optional<std::uint16_t> virtualKeyOf(std::uint16_t key) noexcept;

// SendInput's absolute coordinate (0 to 65535 across the virtual screen) that lands on the pixel
// `pixel` of a screen `extent` pixels wide starting at `origin`. Rounding up: x * 65535 / w lands
// one pixel short on most columns.
std::int32_t normalisedCoordinate(std::int64_t pixel, std::int64_t origin,
                                  std::int64_t extent) noexcept;

// SendInput's press or release of a virtual key (kExtended included), with its scan code.
INPUT keyInput(std::uint16_t virtualKey, bool down) noexcept;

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
  // The window lists the core holds, by handle, until it releases them.
  handles::WindowLists<WindowEntry> windowLists;
  windows::KnownProcesses processes;  // owner names, kept for the call's later copies
  handles::Sources sources;
  handles::Events events;
  // Virtual keys (kExtended included) this call pressed and has not released, in press order.
  std::vector<std::uint16_t> heldKeys;
  bool buttonHeld = false;
  DWORD buttonUpFlag = 0;  // MOUSEEVENTF_LEFTUP, or RIGHTUP with the buttons swapped
  HWND clipboard = nullptr;
  ATOM clipboardClass = 0;
};

}  // namespace ttsremote::platform
