// The desktop probe on Windows: the window list as the desktop flavour reads it (owner name from
// the executable's version resource, pid, the window rectangle), with each window's handle, the
// primary monitor, the cursor and the foreground window; and whether this process can reach the
// desktop a person sees at all, and why not.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <vector>

#include "key_codes.h"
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

namespace ttsremote::windows {
namespace {

// The mouse buttons as GetAsyncKeyState names them (physical buttons, as SendInput's flags are),
// with the flag that releases each.
struct Button {
  int virtualKey;
  DWORD up;
  DWORD data;
};
constexpr Button kButtons[] = {
    {VK_LBUTTON, MOUSEEVENTF_LEFTUP, 0},
    {VK_RBUTTON, MOUSEEVENTF_RIGHTUP, 0},
    {VK_MBUTTON, MOUSEEVENTF_MIDDLEUP, 0},
    {VK_XBUTTON1, MOUSEEVENTF_XUP, XBUTTON1},
    {VK_XBUTTON2, MOUSEEVENTF_XUP, XBUTTON2},
};
constexpr int kFirstKey = VK_BACK;
constexpr int kLastKey = VK_OEM_CLEAR;
constexpr SHORT kDown = static_cast<SHORT>(0x8000);
// Keys whose virtual key alone does not say they are extended; the generic Shift, Ctrl and Alt are
// left to their left and right keys.
constexpr int kExtendedKeys[] = {VK_RCONTROL, VK_RMENU,  VK_LWIN,  VK_RWIN,   VK_APPS,
                                 VK_INSERT,   VK_DELETE, VK_HOME,  VK_END,    VK_PRIOR,
                                 VK_NEXT,     VK_LEFT,   VK_RIGHT, VK_UP,     VK_DOWN,
                                 VK_DIVIDE,   VK_NUMLOCK, VK_SNAPSHOT};
constexpr int kGenericModifiers[] = {VK_SHIFT, VK_CONTROL, VK_MENU};

bool down(int virtualKey) noexcept { return (GetAsyncKeyState(virtualKey) & kDown) != 0; }

bool listed(const int* begin, const int* end, int virtualKey) noexcept {
  return std::find(begin, end, virtualKey) != end;
}

}  // namespace
}  // namespace ttsremote::windows

// Windows keeps one key state for all input: what synthetic input holds cannot be told from what
// a person holds, so every key and button down is released (a key the person still holds goes
// down again with its next repeat).
extern "C" __declspec(dllexport) bool ttsremoteProbeReleaseHeld(std::string* problem) noexcept {
  using namespace ttsremote::windows;
  try {
    std::vector<INPUT> inputs;
    for (const auto& button : kButtons) {
      if (!down(button.virtualKey)) continue;
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = button.up;
      input.mi.mouseData = button.data;
      inputs.push_back(input);
    }
    for (int key = kFirstKey; key <= kLastKey; ++key) {
      if (listed(std::begin(kGenericModifiers), std::end(kGenericModifiers), key) || !down(key)) {
        continue;
      }
      const bool extended = listed(std::begin(kExtendedKeys), std::end(kExtendedKeys), key);
      inputs.push_back(keyInput(static_cast<std::uint16_t>(
                                    key | (extended ? ttsremote::platform::kExtended : 0)),
                                false));
    }
    if (inputs.empty()) return true;
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent == inputs.size()) return true;
    const auto why = whyNoDesktop();
    *problem = "Windows took " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
               " releases" + (why ? ": " + *why : std::string());
    return false;
  } catch (...) {
    *problem = "out of memory";
    return false;
  }
}
