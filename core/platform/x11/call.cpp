// One call's connection: opened on first use, with its atoms in one batch; the waits on it.

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <array>
#include <cmath>
#include <cerrno>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "call.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

// The longest pause taken as asked; longer ones are cut here so that the deadline stays
// representable (about 31 years).
constexpr double kLongestPauseSeconds = 1e9;
// How long one reply may take before the server counts as gone, and how long the requests of one
// step (from one of the call's pauses to the next) may wait for replies in all: a link that hands
// replies on late still gives every step its answers, while a server that answers at a trickle
// cannot hold a step back more than this.
constexpr auto kReplyDeadline = std::chrono::seconds(1);
constexpr auto kStepBudget = std::chrono::seconds(3);
// What may be sent before the server confirms it has read it: well within a socket's buffer.
constexpr std::size_t kUnconfirmedLimit = 64 * 1024;
// A ChangeWindowAttributes request with one value, for pacing.
constexpr std::size_t kSelectSize = 16;

struct AtomName {
  xcb_atom_t Atoms::*field;
  std::string_view name;
};

constexpr std::array kAtomNames{
    AtomName{&Atoms::wmState, "WM_STATE"},
    AtomName{&Atoms::netWmPid, "_NET_WM_PID"},
    AtomName{&Atoms::netActiveWindow, "_NET_ACTIVE_WINDOW"},
    AtomName{&Atoms::netRestackWindow, "_NET_RESTACK_WINDOW"},
    AtomName{&Atoms::netSupported, "_NET_SUPPORTED"},
    AtomName{&Atoms::netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
    AtomName{&Atoms::netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
    AtomName{&Atoms::clipboard, "CLIPBOARD"},
    AtomName{&Atoms::targets, "TARGETS"},
    AtomName{&Atoms::timestamp, "TIMESTAMP"},
    AtomName{&Atoms::multiple, "MULTIPLE"},
    AtomName{&Atoms::atomPair, "ATOM_PAIR"},
    AtomName{&Atoms::utf8String, "UTF8_STRING"},
    AtomName{&Atoms::text, "TEXT"},
    AtomName{&Atoms::textPlainUtf8, "text/plain;charset=utf-8"},
    AtomName{&Atoms::clipboardManager, "CLIPBOARD_MANAGER"},
    AtomName{&Atoms::saveTargets, "SAVE_TARGETS"},
    AtomName{&Atoms::timeProbe, "_TTSREMOTE_TIME"},
    AtomName{&Atoms::transfer, "_TTSREMOTE_SELECTION"},
    AtomName{&Atoms::incr, "INCR"},
};

const xcb_screen_t* screenOfNumber(xcb_connection_t* c, int number) noexcept {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == number) return it.data;
  }
  return nullptr;
}

// Sends every intern request, then reads the replies: one round trip for all of them.
bool internAtoms(Context& call) noexcept {
  std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies{};
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    const auto name = kAtomNames[i].name;
    cookies[i] = xcb_intern_atom(call.xcb, 0, static_cast<std::uint16_t>(name.size()), name.data());
  }
  bool all = true;
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    if (const auto reply = awaitReply<xcb_intern_atom_reply_t>(call, cookies[i])) {
      call.atoms.*(kAtomNames[i].field) = reply->atom;
    } else {
      all = false;
    }
  }
  return all;
}

Clock::time_point deadlineAfter(double seconds) noexcept {
  const auto now = Clock::now();
  if (!(seconds > 0)) return now;  // negative, zero and NaN: no pause
  const double bounded = std::fmin(seconds, kLongestPauseSeconds);
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

// The deadline as CLOCK_MONOTONIC time, which steady_clock counts on Linux.
timespec monotonic(Clock::time_point deadline) noexcept {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
      deadline.time_since_epoch()).count();
  return {static_cast<std::time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
}

// Sleeps to the absolute deadline: a relative sleep would add its own slack to every pause.
void sleepUntil(Clock::time_point deadline) noexcept {
  const auto until = monotonic(deadline);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// A timer that becomes readable at the deadline, for polling together with the connection: the
// kernel wakes it on time, where a poll timeout gets a slack of its length's 0.1 %.
class DeadlineTimer {
 public:
  explicit DeadlineTimer(Clock::time_point deadline) noexcept
      : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (fd_ < 0) return;
    itimerspec at{};
    at.it_value = monotonic(deadline);
    if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;  // 0 disarms
    if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~DeadlineTimer() {
    if (fd_ >= 0) close(fd_);
  }
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool hasDesktop(Context* call) noexcept { return call != nullptr && call->connection() != nullptr; }

std::string whyNoDesktop(const Context* call) {
  if (call == nullptr || call->problem.empty()) return "no usable X display";
  return call->problem;
}

xcb_extension_t& resourceExtension() noexcept {
  static xcb_extension_t extension{"X-Resource", 0};
  return extension;
}

Answer waitForAnswer(xcb_connection_t* c, unsigned int sequence,
                     Clock::time_point deadline) noexcept {
  xcb_flush(c);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads what the socket holds without waiting; 1 once the answer (or an error) is in.
    if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
      std::free(error);
      return {Owned<void>(reply), true};
    }
    if (xcb_connection_has_error(c)) return {};
    const auto now = Clock::now();
    if (now >= deadline) return {};
    pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const timespec timeout{static_cast<std::time_t>(remaining.count() / 1'000'000'000),
                           static_cast<long>(remaining.count() % 1'000'000'000)};
    ppoll(&descriptor, 1, &timeout, nullptr);
  }
}

Clock::time_point replyDeadline() noexcept { return Clock::now() + kReplyDeadline; }

void* awaitReply(Context& call, unsigned int sequence) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return nullptr;
  const auto start = Clock::now();
  const auto budget = call.waited < kStepBudget ? kStepBudget - call.waited : Clock::duration{};
  auto answer = waitForAnswer(c, sequence, start + std::min<Clock::duration>(kReplyDeadline, budget));
  call.waited += Clock::now() - start;
  if (!answer.in) {
    // A broken connection is noted as such by connection(); else the answer did not come in time.
    if (call.connection() != nullptr) call.lose("the X server stopped answering");
    return nullptr;
  }
  if (call.connection() == nullptr) return nullptr;
  return answer.reply.release();
}

void roundTrip(Context& call) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return;
  std::free(awaitReply(call, xcb_get_input_focus(c).sequence));
  call.unconfirmed = 0;
}

void paceOutput(Context& call, std::size_t bytes) noexcept {
  if (call.unconfirmed > 0 && call.unconfirmed + bytes > kUnconfirmedLimit) roundTrip(call);
  call.unconfirmed += bytes;
}

bool requestSucceeded(Context& call, xcb_void_cookie_t cookie) noexcept {
  // After a round trip the answer is in: the check below does not wait.
  roundTrip(call);
  auto* c = call.connection();
  if (c == nullptr) return false;
  const Owned<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return !error;
}

void selectEvents(Context& call, xcb_window_t window, std::uint32_t mask) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return;
  try {
    const auto known = call.selected.find(window);
    const std::uint32_t before = known == call.selected.end() ? 0 : known->second;
    if ((before | mask) == before) return;
    paceOutput(call, kSelectSize);
    if (call.connection() == nullptr) return;
    const std::uint32_t values[] = {before | mask};
    call.selected[window] = values[0];
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, values);
  } catch (...) {
    // Out of memory: the events are not selected, and what depends on them is read afresh.
  }
}

bool waitForEvent(Context& call, Clock::time_point deadline, const EventTest& done) noexcept {
  call.forgetScan();
  const DeadlineTimer timer(deadline);
  for (;;) {
    auto* c = call.connection();
    if (c == nullptr) {
      sleepUntil(deadline);
      return false;
    }
    // Events may already sit in XCB's queue, read while waiting for a reply: take them first,
    // since poll() would not see them.
    while (auto* raw = xcb_poll_for_event(c)) {
      const Owned<xcb_generic_event_t> event(raw);
      dispatchEvent(call, *event);
      if (done && done(*event)) {
        xcb_flush(c);
        return true;
      }
    }
    xcb_flush(c);
    if (xcb_connection_has_error(c)) continue;  // broken now: the rest of the wait is a sleep
    const auto now = Clock::now();
    if (now >= deadline) return false;
    pollfd descriptors[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {timer.fd(), POLLIN, 0}};
    if (timer.fd() >= 0) {
      poll(descriptors, 2, -1);  // an interruption just goes round again
    } else {
      // No timer to be had: the poll's own timeout, with its slack.
      const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
      const timespec timeout{static_cast<std::time_t>(remaining.count() / 1'000'000'000),
                             static_cast<long>(remaining.count() % 1'000'000'000)};
      ppoll(descriptors, 1, &timeout, nullptr);
    }
  }
}

bool ensureClipboardWindow(Context& call) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return false;
  if (call.clipboardWindow != XCB_WINDOW_NONE) return true;
  const xcb_window_t window = xcb_generate_id(c);
  // Input-only and never mapped: it exists to own the selection and receive its requests.
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  const auto cookie = xcb_create_window_checked(
      c, 0, window, call.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  if (!requestSucceeded(call, cookie)) return false;
  call.clipboardWindow = window;
  try {
    call.selected[window] = XCB_EVENT_MASK_PROPERTY_CHANGE;
  } catch (...) {
  }
  return true;
}

std::optional<xcb_timestamp_t> serverTime(Context& call) noexcept {
  if (!ensureClipboardWindow(call)) return std::nullopt;
  auto* c = call.connection();
  const xcb_window_t window = call.clipboardWindow;
  const xcb_atom_t probe = call.atoms.timeProbe;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, probe, XCB_ATOM_INTEGER, 32, 0, nullptr);
  // The change's event comes before the round trip's answer: it is queued once that is in.
  roundTrip(call);
  std::optional<xcb_timestamp_t> time;
  while (!time && call.connection() != nullptr) {
    auto* raw = xcb_poll_for_event(c);
    if (raw == nullptr) break;
    const Owned<xcb_generic_event_t> event(raw);
    dispatchEvent(call, *event);
    if (eventType(*event) != XCB_PROPERTY_NOTIFY) continue;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
    if (notify.window == window && notify.atom == probe) time = notify.time;
  }
  return time;
}

}  // namespace ttsremote::x11

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

using namespace x11;

Context::~Context() {
  releaseHeld(*this);
  if (keySymbols != nullptr) xcb_key_symbols_free(keySymbols);
  if (xcb != nullptr) {
    // Closing the connection destroys the hidden window and drops every event selection.
    xcb_disconnect(xcb);
  }
}

xcb_connection_t* Context::connection() noexcept {
  if (!connectAttempted) {
    connectAttempted = true;
    int screenNumber = 0;
    xcb = openDisplay(screenNumber, problem);
    if (xcb == nullptr) return nullptr;
    const auto* screen = screenOfNumber(xcb, screenNumber);
    if (screen == nullptr) {
      // A display name naming a screen the server does not have: no desktop to work on.
      lose("the X server has no screen " + std::to_string(screenNumber));
      return nullptr;
    }
    root = screen->root;
    screenWidth = screen->width_in_pixels;
    screenHeight = screen->height_in_pixels;
    resourceIdMask = xcb_get_setup(xcb)->resource_id_mask;
    // The extensions' answers come before the atoms' answers: once those are in, asking XCB for
    // the extensions does not wait.
    xcb_prefetch_extension_data(xcb, &xcb_test_id);
    xcb_prefetch_extension_data(xcb, &resourceExtension());
    internAtoms(*this);
    if (lost || xcb_connection_has_error(xcb)) return connection();
    const auto* xtest = xcb_get_extension_data(xcb, &xcb_test_id);
    haveXTest = xtest != nullptr && xtest->present;
    const auto* resource = xcb_get_extension_data(xcb, &resourceExtension());
    haveResource = resource != nullptr && resource->present;
    if (haveResource) resourceOpcode = resource->major_opcode;
  }
  if (xcb == nullptr || lost) return nullptr;
  if (xcb_connection_has_error(xcb)) {
    lose("the connection to the X server broke");
    return nullptr;
  }
  return xcb;
}

void Context::lose(std::string_view why) noexcept {
  if (lost) return;
  lost = true;
  try {
    if (problem.empty()) problem = std::string(why);
  } catch (...) {
  }
  // Before the rest of the call goes on without the desktop: nothing it pressed stays down.
  releaseHeld(*this);
}

Context* openContext() noexcept { return new (std::nothrow) Context; }

void closeContext(Context* call) noexcept {
  if (call == nullptr) return;
  handOffClipboard(*call);
  delete call;
}

void sleepForTimeInterval(Context* call, double seconds) noexcept {
  const auto deadline = deadlineAfter(seconds);
  if (call == nullptr) {
    sleepUntil(deadline);
    return;
  }
  waitForEvent(*call, deadline, {});
  call->waited = {};  // the next step has a budget of its own
}

}  // namespace ttsremote::platform
