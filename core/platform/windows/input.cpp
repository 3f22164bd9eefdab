// Synthetic input through SendInput, the cursor and the screen. Event handles live in the call
// until released; posting turns one event into the inputs it stands for. Every key and button
// the call presses is remembered until released, and the context releases what is left.

#include <algorithm>
#include <cmath>
#include <limits>

#include "key_codes.h"
#include "win32.h"

namespace ttsremote::windows {
namespace {

constexpr std::uint16_t kVirtualKeyMask = 0xFF;

}  // namespace

INPUT keyInput(std::uint16_t virtualKey, bool down) noexcept {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(virtualKey & kVirtualKeyMask);
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(input.ki.wVk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) |
                     ((virtualKey & platform::kExtended) != 0 ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

namespace {

// CGError values for a failed cursor move.
constexpr std::int32_t kErrorFailure = 1000;
constexpr std::int32_t kErrorIllegalArgument = 1001;
// SendInput's absolute coordinates run from 0 to this across the (virtual) screen.
constexpr std::int64_t kAbsoluteSpan = 65536;

// Event flags become modifier keys, pressed in this order before the key and released in the
// reverse order after it. Command and Control both hold Ctrl.
struct Modifier {
  std::uint64_t flags;
  std::uint16_t virtualKey;
};
constexpr Modifier kModifiers[] = {
    {platform::kEventFlagMaskCommand | platform::kEventFlagMaskControl, VK_LCONTROL},
    {platform::kEventFlagMaskShift, VK_LSHIFT},
    {platform::kEventFlagMaskAlternate, VK_LMENU},
};

bool held(const platform::Context& call, std::uint16_t virtualKey) {
  return std::find(call.heldKeys.begin(), call.heldKeys.end(), virtualKey) != call.heldKeys.end();
}

void forget(platform::Context& call, std::uint16_t virtualKey) {
  const auto found = std::find(call.heldKeys.begin(), call.heldKeys.end(), virtualKey);
  if (found != call.heldKeys.end()) call.heldKeys.erase(found);
}

// Down: the modifiers the call does not hold yet, then the key. Up: the key, then the modifiers
// the flags name, so that the key's release too arrives with them held.
void postKey(platform::Context& call, const Event& event) {
  const auto virtualKey = virtualKeyOf(event.key);
  if (!virtualKey) return;
  std::vector<std::uint16_t> modifiers;
  for (const auto& modifier : kModifiers) {
    if ((event.flags & modifier.flags) != 0) modifiers.push_back(modifier.virtualKey);
  }
  std::vector<INPUT> inputs;
  call.heldKeys.reserve(call.heldKeys.size() + modifiers.size() + 1);
  if (event.down) {
    for (const auto modifier : modifiers) {
      if (held(call, modifier)) continue;
      inputs.push_back(keyInput(modifier, true));
      call.heldKeys.push_back(modifier);
    }
    inputs.push_back(keyInput(*virtualKey, true));
    if (!held(call, *virtualKey)) call.heldKeys.push_back(*virtualKey);
  } else {
    inputs.push_back(keyInput(*virtualKey, false));
    forget(call, *virtualKey);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
      if (!held(call, *it)) continue;
      inputs.push_back(keyInput(*it, false));
      forget(call, *it);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::optional<LONG> pixelOf(double value) noexcept {
  if (std::isnan(value)) return std::nullopt;
  constexpr double kLow = std::numeric_limits<LONG>::min();
  constexpr double kHigh = std::numeric_limits<LONG>::max();
  return static_cast<LONG>(std::lround(std::fmin(std::fmax(value, kLow), kHigh)));
}

// A move to the point over the whole virtual screen, then the button. With the buttons swapped,
// the primary button is the physical right one, and SendInput speaks of physical buttons.
void postMouse(platform::Context& call, const Event& event) noexcept {
  const auto x = pixelOf(event.point.x);
  const auto y = pixelOf(event.point.y);
  if (!x || !y) return;
  const bool down = event.mouseType == platform::kEventLeftMouseDown;
  const bool up = event.mouseType == platform::kEventLeftMouseUp;
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = normalisedCoordinate(*x, GetSystemMetrics(SM_XVIRTUALSCREEN),
                                     GetSystemMetrics(SM_CXVIRTUALSCREEN));
  input.mi.dy = normalisedCoordinate(*y, GetSystemMetrics(SM_YVIRTUALSCREEN),
                                     GetSystemMetrics(SM_CYVIRTUALSCREEN));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  if (down) input.mi.dwFlags |= swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  if (up && call.buttonHeld) input.mi.dwFlags |= call.buttonUpFlag;
  if (up && !call.buttonHeld) input.mi.dwFlags |= swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  if (SendInput(1, &input, sizeof input) != 1) return;
  if (down) {
    call.buttonHeld = true;
    call.buttonUpFlag = swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  }
  if (up) call.buttonHeld = false;
}

}  // namespace

std::optional<std::uint16_t> virtualKeyOf(std::uint16_t key) noexcept {
  const auto* entry = platform::keyCodeEntry(key);
  if (entry == nullptr || entry->virtualKey == 0) return std::nullopt;
  return entry->virtualKey;
}

std::int32_t normalisedCoordinate(std::int64_t pixel, std::int64_t origin,
                                  std::int64_t extent) noexcept {
  if (extent <= 0) return 0;
  const auto offset = std::clamp<std::int64_t>(pixel - origin, 0, extent - 1);
  return static_cast<std::int32_t>((offset * kAbsoluteSpan + extent - 1) / extent);
}

// Whatever the call still holds goes up, the last pressed first.
void releaseHeld(platform::Context& call) noexcept {
  std::vector<INPUT> inputs;
  try {
    for (auto it = call.heldKeys.rbegin(); it != call.heldKeys.rend(); ++it) {
      inputs.push_back(keyInput(*it, false));
    }
    if (call.buttonHeld) {
      INPUT button{};
      button.type = INPUT_MOUSE;
      button.mi.dwFlags = call.buttonUpFlag;
      inputs.push_back(button);
    }
  } catch (...) {
    // Out of memory: release one at a time.
    for (auto it = call.heldKeys.rbegin(); it != call.heldKeys.rend(); ++it) {
      INPUT input = keyInput(*it, false);
      SendInput(1, &input, sizeof input);
    }
  }
  if (!inputs.empty()) SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  call.heldKeys.clear();
  call.buttonHeld = false;
}

}  // namespace ttsremote::windows

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

using windows::Event;

SourceRef createEventSource(Context* call, std::int32_t) noexcept {
  return call == nullptr ? SourceRef::none : call->sources.create();
}

// Windows has no equivalent of event suppression: the user's own input is never held back.
void setLocalEventsFilterDuringSuppressionState(Context*, SourceRef, std::uint32_t,
                                                std::uint32_t) noexcept {}
void setLocalEventsSuppressionInterval(Context*, SourceRef, double) noexcept {}

void releaseSource(Context* call, SourceRef source) noexcept {
  if (call != nullptr) call->sources.release(source);
}

EventRef createKeyboardEvent(Context* call, SourceRef, std::uint16_t key, bool keyDown) noexcept {
  if (call == nullptr) return EventRef::none;
  return call->events.add(handles::keyboardEvent(key, keyDown));
}

EventRef createMouseEvent(Context* call, SourceRef, std::uint32_t type, Point point,
                          std::uint32_t) noexcept {
  if (call == nullptr) return EventRef::none;
  return call->events.add(handles::mouseEvent(type, point));
}

void setEventFlags(Context* call, EventRef event, std::uint64_t flags) noexcept {
  if (call == nullptr) return;
  if (auto* found = call->events.find(event)) found->flags = flags;
}

void postEvent(Context* call, std::uint32_t, EventRef event) noexcept {
  if (call == nullptr) return;
  const auto* found = call->events.find(event);
  if (found == nullptr) return;
  try {
    if (found->keyboard) {
      windows::postKey(*call, *found);
    } else {
      windows::postMouse(*call, *found);
    }
  } catch (...) {
    // Out of memory before anything was sent: nothing is held that was not before.
  }
}

void releaseEvent(Context* call, EventRef event) noexcept {
  if (call != nullptr) call->events.release(event);
}

// The main screen is the primary monitor, whose top-left corner is the virtual screen's origin.
std::optional<Rect> mainScreenFrame(Context*) noexcept {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return std::nullopt;
  return Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
}

// Bottom-left origin, y up, against the primary monitor's height: the core's flip by the main
// screen's height gives the cursor's pixel back.
std::optional<Point> mouseLocation(Context* call) noexcept {
  POINT cursor;
  const auto screen = mainScreenFrame(call);
  if (!screen || !GetCursorPos(&cursor)) return std::nullopt;
  return Point{static_cast<double>(cursor.x), screen->height - static_cast<double>(cursor.y)};
}

std::int32_t moveCursorToPoint(Context*, std::uint32_t display, Point point) noexcept {
  if (display != kMainDisplayID) return windows::kErrorIllegalArgument;
  const auto x = windows::pixelOf(point.x);
  const auto y = windows::pixelOf(point.y);
  if (!x || !y) return windows::kErrorIllegalArgument;
  return SetCursorPos(*x, *y) ? 0 : windows::kErrorFailure;
}

}  // namespace ttsremote::platform
