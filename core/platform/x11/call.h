// Private to the X11 backend: the state of one call, and what its files share.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "handles.h"
#include "platform.h"
#include "utf8.h"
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
  xcb_atom_t incr = XCB_ATOM_NONE;
};

using Event = platform::handles::Event;

// What a running EWMH window manager announces in _NET_SUPPORTED (all false without one).
struct WindowManagerSupport {
  bool activeWindow = false;
  bool restackWindow = false;
  bool clientListStacking = false;
};

// ----- The kept window list ----------------------------------------------------------------------
//
// The first copy of a call selects no events (most calls look once). The second selects, before
// each read, the events that can change what it read. Each fact is then kept until an event says
// it may have changed, and later copies read afresh only what is missing. A fact is never updated from an event's contents: an
// event only drops it, so an event that arrives late (generated before the read it follows) costs
// one read more, never a stale fact.

struct Attributes {
  std::uint8_t mapState = XCB_MAP_STATE_UNMAPPED;
  std::uint16_t windowClass = XCB_WINDOW_CLASS_INPUT_OUTPUT;
};

struct Geometry {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 0, height = 0, border = 0;
};

struct Tree {
  xcb_window_t parent = XCB_WINDOW_NONE;
  std::vector<xcb_window_t> children;  // bottom to top, as the server lists them
};

struct ClassFact {
  bool present = false;    // the window has a WM_CLASS at all
  platform::Value owner;   // its class part, as the entry shows it
};

// What the list knows of one window; each part is empty until read, and again once dropped.
struct KnownWindow {
  std::optional<Attributes> attributes;   // read for the root's children only
  std::optional<Geometry> geometry;       // read for the root's children only
  std::optional<Tree> tree;
  std::optional<ClassFact> wmClass;
  std::optional<platform::Value> netWmPid;
  std::optional<bool> wmState;            // WM_STATE present
};

// A copy of the window list, shared by the call's handles to it and the kept list.
using WindowsRef = std::shared_ptr<const std::vector<TopLevelWindow>>;

struct KeptList {
  bool keeping = false;  // the root's events are selected: what is below is kept current
  std::unordered_map<xcb_window_t, KnownWindow> windows;
  std::optional<std::vector<xcb_window_t>> clientList;  // _NET_CLIENT_LIST_STACKING, bottom first
  // The process id of each client with a known one, by its resource-id base (X-Resource).
  std::optional<std::unordered_map<std::uint32_t, std::int64_t>> pids;
  // The last list built, while no fact behind it was dropped.
  std::optional<std::vector<TopLevelWindow>> result;
  // The last scan's copy and the owner name it was for, while no fact behind it was dropped.
  WindowsRef scanned;
  std::string scannedFor;
};

// A clipboard text going to one requestor in parts (ICCCM's INCR): the next part is written each
// time the requestor deletes the property.
struct Transfer {
  xcb_window_t requestor = XCB_WINDOW_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  std::shared_ptr<const std::string> data;
  std::size_t sent = 0;
  Clock::time_point idleUntil;  // given up when the requestor takes no part before this
};

}  // namespace ttsremote::x11

namespace ttsremote::platform {

// One call of a plug-in on the X server.
struct Context {
  ~Context();

  // The connection, opened on first use; null without a display or once it has broken or been
  // given up (a reply that did not come in time), and then `problem` says why.
  xcb_connection_t* connection() noexcept;
  // Gives the connection up: the rest of the call goes on as without a display.
  void lose(std::string_view why) noexcept;

  bool connectAttempted = false;
  bool lost = false;
  std::string problem;  // one line: why there is no usable display
  // Time spent waiting for replies since the call's last pause, against the budget of one step.
  std::chrono::steady_clock::duration waited{};
  // Bytes sent since the server last confirmed it had read everything (a round trip).
  std::size_t unconfirmed = 0;
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  std::uint16_t screenWidth = 0;
  std::uint16_t screenHeight = 0;
  x11::Atoms atoms;
  bool haveXTest = false;
  // What this call pressed through XTest and has not released, in the order pressed: the server
  // keeps such presses down after the client has gone, so every early end releases them.
  std::vector<xcb_keycode_t> heldKeys;
  bool buttonHeld = false;
  bool haveResource = false;           // X-Resource: every client's process id in one reply
  std::uint8_t resourceOpcode = 0;
  std::uint32_t resourceIdMask = 0;    // the client part of an id is what this mask leaves
  xcb_key_symbols_t* keySymbols = nullptr;  // the server's keyboard map, read on first key
  // Asked once per call: a window manager does not change what it supports while it runs.
  std::optional<x11::WindowManagerSupport> windowManager;
  // Whether the kept list's last result is the latest copy, for the application lookup and
  // activation that follow a scan at once. Forgotten whenever the desktop may have moved on
  // since: a wait, posted input, a cursor move, an activation.
  bool latestScan = false;
  void forgetScan() noexcept { latestScan = false; }
  // The latest copy of this call, whole or for one owner name.
  x11::WindowsRef latest;
  // Whether the call has copied the list before: a second copy starts keeping it.
  bool copied = false;
  // The window list, kept current by the server's events for the rest of the call.
  x11::KeptList kept;
  // The copies the core holds, by handle, until it releases them.
  handles::WindowLists<x11::TopLevelWindow> windowLists;

  handles::Sources sources;
  handles::Events events;

  // The events this call selected on each window.
  std::unordered_map<xcb_window_t, std::uint32_t> selected;

  // The clipboard this call serves: the text while it owns CLIPBOARD through its hidden window.
  xcb_window_t clipboardWindow = XCB_WINDOW_NONE;
  std::shared_ptr<const std::string> clipboardText;
  std::shared_ptr<const std::string> clipboardLatin1;  // its STRING form, once asked for
  xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
  std::vector<x11::Transfer> transfers;
};

}  // namespace ttsremote::platform

namespace ttsremote::x11 {

// ----- Waiting on the connection -----------------------------------------------------------------

// Handles one event from the server: answers clipboard requests, notes a lost selection, drops
// what the kept window list knows that the event may have changed. Every wait passes its events
// through here first.
void dispatchEvent(Context& call, const xcb_generic_event_t& event) noexcept;

// The kept window list's part of dispatchEvent (windows.cpp).
void noteWindowEvent(Context& call, const xcb_generic_event_t& event) noexcept;

// Adds events to what this call selects on a window (never removes any: the kept list and the
// transfers need them until they end, and the server drops them all with the connection). One
// place for all, since a selection replaces the call's mask on that window.
void selectEvents(Context& call, xcb_window_t window, std::uint32_t mask) noexcept;

// Opens the display that DISPLAY names, within deadlines and without XCB ever writing to a
// stream (connect.cpp); null, with the problem in one line, when there is no usable display.
xcb_connection_t* openDisplay(int& screen, std::string& problem) noexcept;

// Sends an XTest key or button event and notes what it leaves held (input.cpp).
void fakeInput(Context& call, std::uint8_t type, std::uint8_t detail, std::int16_t x = 0,
               std::int16_t y = 0) noexcept;

// Releases what the call holds: on its own connection while that still takes requests, else on
// a fresh one (input.cpp). Called when the connection is given up and when the call ends.
void releaseHeld(Context& call) noexcept;

// Releases every key and button the server shows down, on a connection of its own: the host's
// last word after an interrupted call, whose own state it cannot reach (input.cpp). XTest's
// releases reach only XTest's own device, so keys the user holds stay held.
bool releaseAllHeld(std::string& problem) noexcept;

// A reply read on a connection without a call's bookkeeping: `in` once the server answered (the
// reply null for an error), false at the deadline or on a broken connection.
struct Answer {
  Owned<void> reply;
  bool in = false;
};
Answer waitForAnswer(xcb_connection_t* c, unsigned int sequence,
                     Clock::time_point deadline) noexcept;
// The deadline of one reply, from now.
Clock::time_point replyDeadline() noexcept;

// The reply to a request, or null: an error, a broken connection, or no answer in time (the
// connection is then given up). Every reply is read through here; the error, if any, is freed.
void* awaitReply(Context& call, unsigned int sequence) noexcept;
template <typename Reply, typename Cookie>
Owned<Reply> awaitReply(Context& call, Cookie cookie) noexcept {
  return Owned<Reply>(static_cast<Reply*>(awaitReply(call, cookie.sequence)));
}

// The X-Resource extension, as XCB wants an extension named: one descriptor for the process,
// whose id XCB assigns once under its own lock.
xcb_extension_t& resourceExtension() noexcept;

// Whether a checked request without a reply succeeded: false for an error or a broken connection.
bool requestSucceeded(Context& call, xcb_void_cookie_t cookie) noexcept;

// Before sending `bytes` more: a round trip first when the server may not yet have read what was
// sent, so that a server that stops reading can never leave a write waiting without end.
void paceOutput(Context& call, std::size_t bytes) noexcept;

// One round trip: when it returns, every event the server sent before its answer is queued.
void roundTrip(Context& call) noexcept;

// Waits until `done` accepts an event or the deadline passes, dispatching every event meanwhile.
// Without a connection it simply sleeps to the deadline. True when `done` accepted one.
using EventTest = std::function<bool(const xcb_generic_event_t&)>;
bool waitForEvent(Context& call, Clock::time_point deadline, const EventTest& done) noexcept;

// A server time for the call's hidden window, taken from a property change on it (ICCCM:
// selection ownership wants a real time, not CurrentTime). Creates the window when needed.
std::optional<xcb_timestamp_t> serverTime(Context& call) noexcept;
bool ensureClipboardWindow(Context& call) noexcept;

// Sends the clipboard to a clipboard manager, if one runs, and waits for it to take the text.
void handOffClipboard(Context& call) noexcept;

// The response type of an event, without the bit that marks a sent event.
inline std::uint8_t eventType(const xcb_generic_event_t& event) noexcept {
  return event.response_type & 0x7f;
}

}  // namespace ttsremote::x11
