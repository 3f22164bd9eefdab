// Private to the X11 backend: the state of one call, and what its files share.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "x11.h"

namespace ttsremote::x11 {

using Clock = std::chrono::steady_clock;

// A reply or event from XCB, freed with free().
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Atoms the backend uses, interned in one batch when the connection opens.
struct Atoms {
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t netWmPid = XCB_ATOM_NONE;
  xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
  xcb_atom_t netRestackWindow = XCB_ATOM_NONE;
  xcb_atom_t netSupported = XCB_ATOM_NONE;
  xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
  xcb_atom_t netClientListStacking = XCB_ATOM_NONE;
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  xcb_atom_t targets = XCB_ATOM_NONE;
  xcb_atom_t timestamp = XCB_ATOM_NONE;
  xcb_atom_t multiple = XCB_ATOM_NONE;
  xcb_atom_t atomPair = XCB_ATOM_NONE;
  xcb_atom_t utf8String = XCB_ATOM_NONE;
  xcb_atom_t text = XCB_ATOM_NONE;
  xcb_atom_t textPlainUtf8 = XCB_ATOM_NONE;
  xcb_atom_t clipboardManager = XCB_ATOM_NONE;
  xcb_atom_t saveTargets = XCB_ATOM_NONE;
  xcb_atom_t timeProbe = XCB_ATOM_NONE;  // our own property, changed to learn the server's time
  xcb_atom_t transfer = XCB_ATOM_NONE;   // our own property for the clipboard manager's answer
};

// An event created by createKeyboardEvent or createMouseEvent, until it is released.
struct Event {
  bool keyboard = false;
  std::uint16_t key = 0;
  bool down = false;
  std::uint32_t mouseType = 0;
  platform::Point point;
  std::uint64_t flags = 0;
};

// What a running EWMH window manager announces in _NET_SUPPORTED (all false without one).
struct WindowManagerSupport {
  bool activeWindow = false;
  bool restackWindow = false;
  bool clientListStacking = false;
};

}  // namespace ttsremote::x11

namespace ttsremote::platform {

// One call of a plug-in on the X server.
struct Context {
  ~Context();

  // The connection, opened on first use; null without a display or once it has broken.
  xcb_connection_t* connection() noexcept;

  bool connectAttempted = false;
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  std::uint16_t screenWidth = 0;
  std::uint16_t screenHeight = 0;
  x11::Atoms atoms;
  bool haveXTest = false;
  xcb_key_symbols_t* keySymbols = nullptr;  // the server's keyboard map, read on first key
  // Asked once per call: a window manager does not change what it supports while it runs.
  std::optional<x11::WindowManagerSupport> windowManager;
  // The latest window-list copy, for the application lookup and activation that follow a scan
  // at once. Forgotten whenever the desktop may have moved on since: a wait, posted input, a
  // cursor move, an activation.
  std::optional<std::vector<x11::TopLevelWindow>> latestScan;
  void forgetScan() noexcept { latestScan.reset(); }

  // Event sources carry nothing on X11; they are tracked only so a release of a stale handle is
  // harmless.
  std::uintptr_t nextHandle = 1;
  std::set<std::uintptr_t> sources;
  std::map<std::uintptr_t, x11::Event> events;

  // The clipboard this call serves: the text while it owns CLIPBOARD through its hidden window.
  xcb_window_t clipboardWindow = XCB_WINDOW_NONE;
  std::optional<std::string> clipboardText;
  xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
};

}  // namespace ttsremote::platform

namespace ttsremote::x11 {

// ----- Waiting on the connection -----------------------------------------------------------------

// Handles one event from the server: answers clipboard requests, notes a lost selection. Every
// wait passes its events through here first.
void dispatchEvent(Call& call, const xcb_generic_event_t& event) noexcept;

// Waits until `done` accepts an event or the deadline passes, dispatching every event meanwhile.
// Without a connection it simply sleeps to the deadline. True when `done` accepted one.
using EventTest = std::function<bool(const xcb_generic_event_t&)>;
bool waitForEvent(Call& call, Clock::time_point deadline, const EventTest& done) noexcept;

// A server time for the call's hidden window, taken from a property change on it (ICCCM:
// selection ownership wants a real time, not CurrentTime). Creates the window when needed.
std::optional<xcb_timestamp_t> serverTime(Call& call) noexcept;
bool ensureClipboardWindow(Call& call) noexcept;

// Sends the clipboard to a clipboard manager, if one runs, and waits for it to take the text.
void handOffClipboard(Call& call) noexcept;

// The code point that starts at `at` in well-formed UTF-8, moving `at` past it; nullopt for a
// byte that does not start one (overlong forms, surrogates and truncations included), moving
// `at` past that byte only.
std::optional<std::uint32_t> nextCodePoint(std::string_view bytes, std::size_t& at) noexcept;

// The response type of an event, without the bit that marks a sent event.
inline std::uint8_t eventType(const xcb_generic_event_t& event) noexcept {
  return event.response_type & 0x7f;
}

}  // namespace ttsremote::x11
