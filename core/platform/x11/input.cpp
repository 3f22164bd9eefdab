// Synthetic input through XTest, the pointer, and the screen: event handles live in the call
// until released; posting turns one event into the X events it stands for.

#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "call.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

constexpr std::uint32_t kKeysymShiftL = 0xFFE1;
constexpr std::uint32_t kKeysymControlL = 0xFFE3;
constexpr std::uint32_t kKeysymAltL = 0xFFE9;
constexpr xcb_button_t kLeftButton = 1;
// The core protocol's keycodes, and the buttons its pointer state shows.
constexpr unsigned kFirstKeycode = 8;
constexpr unsigned kLastKeycode = 255;
constexpr xcb_button_t kButtons = 5;
// How often the host's last release looks again: a press still on its way from the interrupted
// call's own connection when the first look ran is released by the second.
constexpr int kReleasePasses = 2;
constexpr std::uint8_t kAbsoluteMotion = 0;
// CGError values for a failed cursor move.
constexpr std::int32_t kErrorFailure = 1000;
constexpr std::int32_t kErrorIllegalArgument = 1001;

// Event flags become modifier keys, pressed in this order before the key and released in the
// reverse order after it. Command and Control both hold Control.
struct Modifier {
  std::uint64_t flags;
  std::uint32_t keysym;
};
constexpr Modifier kModifiers[] = {
    {platform::kEventFlagMaskCommand | platform::kEventFlagMaskControl, kKeysymControlL},
    {platform::kEventFlagMaskShift, kKeysymShiftL},
    {platform::kEventFlagMaskAlternate, kKeysymAltL},
};

// A display-space coordinate as X's 16-bit one: rounded, and held at the ends of the range.
std::optional<std::int16_t> coordinate(double value) noexcept {
  if (std::isnan(value)) return std::nullopt;
  constexpr double kLow = std::numeric_limits<std::int16_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(std::lround(std::fmin(std::fmax(value, kLow), kHigh)));
}

// The first keycode that the server's keyboard map gives the keysym.
std::optional<xcb_keycode_t> keycodeOf(Context& call, std::uint32_t keysym) noexcept {
  if (call.keySymbols == nullptr) {
    call.keySymbols = xcb_key_symbols_alloc(call.xcb);
    // The library waits for the map without end when first asked: have it in before that.
    roundTrip(call);
  }
  if (call.keySymbols == nullptr || call.connection() == nullptr) return std::nullopt;
  const Owned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(call.keySymbols, keysym));
  if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return std::nullopt;
  return codes.get()[0];
}

void sendReleases(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_keycode_t>& keys,
                  const std::vector<xcb_button_t>& buttons) noexcept {
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
  }
  for (const auto button : buttons) {
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
  }
}

// The keys and buttons that the server shows down: every device's, the user's included.
bool serverHeld(Context& call, std::vector<xcb_keycode_t>& keys, std::vector<xcb_button_t>& buttons) {
  auto* c = call.connection();
  if (c == nullptr) return false;
  const auto keymapCookie = xcb_query_keymap(c);
  const auto pointerCookie = xcb_query_pointer(c, call.root);
  const auto keymap = awaitReply<xcb_query_keymap_reply_t>(call, keymapCookie);
  const auto pointer = awaitReply<xcb_query_pointer_reply_t>(call, pointerCookie);
  if (!keymap || !pointer) return false;
  for (unsigned code = kFirstKeycode; code <= kLastKeycode; ++code) {
    if ((keymap->keys[code / 8] >> (code % 8)) & 1) keys.push_back(static_cast<xcb_keycode_t>(code));
  }
  for (xcb_button_t button = 1; button <= kButtons; ++button) {
    if ((pointer->mask & (XCB_BUTTON_MASK_1 << (button - 1))) != 0) buttons.push_back(button);
  }
  return true;
}

void postKey(Context& call, const Event& event) {
  const auto keysym = keysymOfKeyCode(event.key);
  if (!keysym) return;
  const auto keycode = keycodeOf(call, *keysym);
  if (!keycode) return;
  std::vector<xcb_keycode_t> modifiers;
  for (const auto& modifier : kModifiers) {
    if ((event.flags & modifier.flags) == 0) continue;
    if (const auto code = keycodeOf(call, modifier.keysym)) modifiers.push_back(*code);
  }
  if (event.down) {
    for (const auto code : modifiers) fakeInput(call, XCB_KEY_PRESS, code);
    fakeInput(call, XCB_KEY_PRESS, *keycode);
  } else {
    fakeInput(call, XCB_KEY_RELEASE, *keycode);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
      fakeInput(call, XCB_KEY_RELEASE, *it);
    }
  }
}

void postMouse(Context& call, const Event& event) noexcept {
  const auto x = coordinate(event.point.x);
  const auto y = coordinate(event.point.y);
  if (!x || !y) return;
  fakeInput(call, XCB_MOTION_NOTIFY, kAbsoluteMotion, *x, *y);
  if (event.mouseType == platform::kEventLeftMouseDown) fakeInput(call, XCB_BUTTON_PRESS, kLeftButton);
  if (event.mouseType == platform::kEventLeftMouseUp) fakeInput(call, XCB_BUTTON_RELEASE, kLeftButton);
}

}  // namespace

void fakeInput(Context& call, std::uint8_t type, std::uint8_t detail, std::int16_t x,
               std::int16_t y) noexcept {
  try {
    // Noted before it is sent: a press that may have gone out is released at an early end.
    auto& keys = call.heldKeys;
    if (type == XCB_KEY_PRESS && std::find(keys.begin(), keys.end(), detail) == keys.end()) {
      keys.push_back(detail);
    }
  } catch (...) {
    return;  // out of memory: a press that could not be noted is not sent
  }
  if (type == XCB_KEY_RELEASE) {
    std::erase(call.heldKeys, detail);
  } else if (type == XCB_BUTTON_PRESS) {
    call.buttonHeld = true;
  } else if (type == XCB_BUTTON_RELEASE) {
    call.buttonHeld = false;
  }
  xcb_test_fake_input(call.xcb, type, detail, XCB_CURRENT_TIME, call.root, x, y, 0);
}

void releaseHeld(Context& call) noexcept {
  if (call.heldKeys.empty() && !call.buttonHeld) return;
  const auto keys = std::move(call.heldKeys);
  call.heldKeys.clear();
  std::vector<xcb_button_t> buttons;
  try {
    if (std::exchange(call.buttonHeld, false)) buttons.push_back(kLeftButton);
  } catch (...) {
  }
  // The call's own connection while it still takes requests, even when its answers come too
  // late: the server reads the releases in order after everything else the call sent.
  if (call.xcb != nullptr && call.haveXTest && !xcb_connection_has_error(call.xcb)) {
    sendReleases(call.xcb, call.root, keys, buttons);
    waitForAnswer(call.xcb, xcb_get_input_focus(call.xcb).sequence, replyDeadline());
    if (!xcb_connection_has_error(call.xcb)) return;
  }
  // Broken: the server may still be there, holding what the call pressed.
  Context fresh;
  if (fresh.connection() == nullptr || !fresh.haveXTest) return;
  sendReleases(fresh.xcb, fresh.root, keys, buttons);
  roundTrip(fresh);
}

bool releaseAllHeld(std::string& problem) noexcept {
  try {
    Context call;
    if (call.connection() == nullptr) {
      problem = whyNoDesktop(&call);
      return false;
    }
    if (!call.haveXTest) {
      problem = "the X server has no XTest extension";
      return false;
    }
    for (int pass = 0; pass < kReleasePasses; ++pass) {
      std::vector<xcb_keycode_t> keys;
      std::vector<xcb_button_t> buttons;
      if (!serverHeld(call, keys, buttons)) break;
      sendReleases(call.xcb, call.root, keys, buttons);
      roundTrip(call);
    }
    if (call.connection() == nullptr) {
      problem = whyNoDesktop(&call);
      return false;
    }
    return true;
  } catch (...) {
    problem = "out of memory";
    return false;
  }
}

std::optional<platform::Point> pointerPosition(Context* call) noexcept {
  if (call == nullptr) return std::nullopt;
  auto* c = call->connection();
  if (c == nullptr) return std::nullopt;
  const auto pointer = awaitReply<xcb_query_pointer_reply_t>(*call, xcb_query_pointer(c, call->root));
  if (!pointer || !pointer->same_screen) return std::nullopt;  // on another screen of the display
  return platform::Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

}  // namespace ttsremote::x11

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

using namespace x11;

SourceRef createEventSource(Context* call, std::int32_t) noexcept {
  return call == nullptr ? SourceRef::none : call->sources.create();
}

// X has no equivalent of event suppression: the user's own input is never held back.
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
  auto* c = call->connection();
  if (c == nullptr || !call->haveXTest) return;
  call->forgetScan();
  try {
    if (found->keyboard) {
      postKey(*call, *found);
    } else {
      postMouse(*call, *found);
    }
  } catch (...) {
    // Out of memory between the modifiers and the key: what was sent stays sent.
  }
  roundTrip(*call);  // the events have reached the server before the call goes on
}

void releaseEvent(Context* call, EventRef event) noexcept {
  if (call != nullptr) call->events.release(event);
}

// Bottom-left origin, y up, against the root's height: the core's flip by the main screen's
// height gives the root position back.
std::optional<Point> mouseLocation(Context* call) noexcept {
  const auto position = pointerPosition(call);
  if (!position) return std::nullopt;
  return Point{position->x, static_cast<double>(call->screenHeight) - position->y};
}

std::optional<Rect> mainScreenFrame(Context* call) noexcept {
  if (call == nullptr || call->connection() == nullptr) return std::nullopt;
  return Rect{0, 0, static_cast<double>(call->screenWidth),
                        static_cast<double>(call->screenHeight)};
}

std::int32_t moveCursorToPoint(Context* call, std::uint32_t display,
                               Point point) noexcept {
  if (display != platform::kMainDisplayID) return kErrorIllegalArgument;
  const auto x = coordinate(point.x);
  const auto y = coordinate(point.y);
  if (!x || !y) return kErrorIllegalArgument;
  if (call == nullptr) return kErrorFailure;
  auto* c = call->connection();
  if (c == nullptr) return kErrorFailure;
  call->forgetScan();
  const auto cookie =
      xcb_warp_pointer_checked(c, XCB_WINDOW_NONE, call->root, 0, 0, 0, 0, *x, *y);
  return requestSucceeded(*call, cookie) ? 0 : kErrorFailure;
}

}  // namespace ttsremote::platform
