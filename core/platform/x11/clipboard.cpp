// The clipboard: CLIPBOARD owned through a hidden window, its requests answered while the call
// waits, and the text handed to a clipboard manager before the call ends.

#include <array>
#include <cstring>
#include <vector>

#include "call.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

// How long a clipboard manager may take to copy the text when the call ends.
constexpr auto kHandOffWait = std::chrono::seconds(2);
// Longest list of (target, property) pairs read from a MULTIPLE request, in 32-bit units.
constexpr std::uint32_t kMultipleLengthLimit = 1024;
// ChangeProperty's own request header, in bytes: what a property value leaves of a request.
constexpr std::size_t kChangePropertyHeader = 24;
constexpr char kUnrepresentable = '?';

// The text as Latin-1 (the STRING target): characters beyond U+00FF, and any byte that is not
// part of well-formed UTF-8, become '?'.
std::string latin1Of(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto code = nextCodePoint(utf8, at);
    out.push_back(code && *code <= 0xFF ? static_cast<char>(*code) : kUnrepresentable);
  }
  return out;
}

bool fitsInOneRequest(xcb_connection_t* c, std::size_t bytes) noexcept {
  const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
  return limit > kChangePropertyHeader && bytes <= limit - kChangePropertyHeader;
}

bool putText(xcb_connection_t* c, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
             std::string_view bytes) noexcept {
  // Larger texts would need the incremental protocol; they are refused instead.
  if (!fitsInOneRequest(c, bytes.size())) return false;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                      static_cast<std::uint32_t>(bytes.size()), bytes.data());
  return true;
}

// Writes the clipboard as `target` into the requestor's property. False: refused.
bool convert(Call& call, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  auto* c = call.connection();
  const auto& atoms = call.atoms;
  const std::string& text = *call.clipboardText;
  if (target == atoms.targets) {
    const std::array<xcb_atom_t, 7> targets{atoms.targets,   atoms.timestamp,  atoms.multiple,
                                            atoms.utf8String, atoms.textPlainUtf8, atoms.text,
                                            XCB_ATOM_STRING};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        targets.size(), targets.data());
    return true;
  }
  if (target == atoms.timestamp) {
    const std::uint32_t time = call.ownedSince;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &time);
    return true;
  }
  if (target == atoms.utf8String || target == atoms.textPlainUtf8) {
    return putText(c, requestor, property, target, text);
  }
  if (target == atoms.text) return putText(c, requestor, property, atoms.utf8String, text);
  if (target == XCB_ATOM_STRING) return putText(c, requestor, property, XCB_ATOM_STRING, latin1Of(text));
  return false;
}

// MULTIPLE: the requestor's property lists (target, property) pairs; each pair that cannot be
// converted gets None as its property, and the list is written back.
bool convertMultiple(Call& call, xcb_window_t requestor, xcb_atom_t property) {
  auto* c = call.connection();
  const auto cookie = xcb_get_property(c, 0, requestor, property, call.atoms.atomPair, 0,
                                       kMultipleLengthLimit);
  const auto reply = awaitReply<xcb_get_property_reply_t>(call, cookie);
  if (!reply || reply->format != 32 || reply->type != call.atoms.atomPair) return false;
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
  std::vector<xcb_atom_t> pairs(count - count % 2);
  if (!pairs.empty()) std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * 4);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const xcb_atom_t target = pairs[i];
    const xcb_atom_t into = pairs[i + 1];
    if (target == call.atoms.multiple || into == XCB_ATOM_NONE ||
        !convert(call, requestor, target, into)) {
      pairs[i + 1] = XCB_ATOM_NONE;
    }
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, call.atoms.atomPair, 32,
                      static_cast<std::uint32_t>(pairs.size()), pairs.data());
  return true;
}

// ICCCM: a request made with a time before we took the selection is for an earlier owner.
bool requestIsCurrent(const Call& call, xcb_timestamp_t time) noexcept {
  if (time == XCB_CURRENT_TIME || call.ownedSince == XCB_CURRENT_TIME) return true;
  return static_cast<std::int32_t>(time - call.ownedSince) >= 0;  // server time wraps
}

void answer(Call& call, const xcb_selection_request_event_t& request) {
  auto* c = call.connection();
  if (c == nullptr) return;
  // Obsolete clients leave the property None and mean the target's name.
  const xcb_atom_t property =
      request.property == XCB_ATOM_NONE ? request.target : request.property;
  bool converted = false;
  if (request.selection == call.atoms.clipboard && request.owner == call.clipboardWindow &&
      call.clipboardText && requestIsCurrent(call, request.time)) {
    converted = request.target == call.atoms.multiple
                    ? request.property != XCB_ATOM_NONE &&
                          convertMultiple(call, request.requestor, property)
                    : convert(call, request.requestor, request.target, property);
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = converted ? property : xcb_atom_t{XCB_ATOM_NONE};
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

// Takes CLIPBOARD for the text, with a real server time, and checks that it was given.
bool own(Call& call, std::string_view text) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return false;
  const auto time = serverTime(call);
  if (!time) return false;
  xcb_set_selection_owner(c, call.clipboardWindow, call.atoms.clipboard, *time);
  const auto owner = awaitReply<xcb_get_selection_owner_reply_t>(
      call, xcb_get_selection_owner(c, call.atoms.clipboard));
  if (!owner || owner->owner != call.clipboardWindow) {
    call.clipboardText.reset();
    return false;
  }
  try {
    call.clipboardText = std::string(text);
  } catch (...) {
    call.clipboardText.reset();
    return false;
  }
  call.ownedSince = *time;
  return true;
}

}  // namespace

void dispatchEvent(Call& call, const xcb_generic_event_t& event) noexcept {
  noteWindowEvent(call, event);
  try {
    switch (eventType(event)) {
      case XCB_SELECTION_REQUEST:
        answer(call, reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        if (clear.selection == call.atoms.clipboard && clear.owner == call.clipboardWindow) {
          call.clipboardText.reset();  // another program has the clipboard now
        }
        break;
      }
      default:
        break;  // errors of unchecked requests (a requestor gone) and everything else
    }
  } catch (...) {
    // Out of memory while answering: the requestor gets no answer and times out on its side.
  }
}

void handOffClipboard(Call& call) noexcept {
  if (!call.clipboardText || call.xcb == nullptr) return;
  auto* c = call.connection();
  if (c == nullptr) return;
  const auto& atoms = call.atoms;
  const auto clipboardOwner = xcb_get_selection_owner(c, atoms.clipboard);
  const auto managerOwner = xcb_get_selection_owner(c, atoms.clipboardManager);
  const auto ours = awaitReply<xcb_get_selection_owner_reply_t>(call, clipboardOwner);
  const auto manager = awaitReply<xcb_get_selection_owner_reply_t>(call, managerOwner);
  if (!ours || ours->owner != call.clipboardWindow) return;
  if (!manager || manager->owner == XCB_WINDOW_NONE) return;
  const xcb_window_t window = call.clipboardWindow;
  xcb_convert_selection(c, window, atoms.clipboardManager, atoms.saveTargets, atoms.transfer,
                        call.ownedSince);
  // The manager asks for the targets and the text (answered by the wait), then says it is done.
  waitForEvent(call, Clock::now() + kHandOffWait, [&](const xcb_generic_event_t& event) {
    if (eventType(event) != XCB_SELECTION_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
    return notify.requestor == window && notify.selection == atoms.clipboardManager;
  });
}

}  // namespace ttsremote::x11

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

using namespace x11;

bool clearClipboard(Context* call) noexcept {
  // The pasteboard's clearContents leaves it empty; here that is an empty string owned by us.
  return call != nullptr && own(*call, {});
}

bool setClipboardString(Context* call, std::string_view text, std::string_view type) noexcept {
  if (call == nullptr || type != platform::kPasteboardTypeString) return false;
  return own(*call, text);
}

}  // namespace ttsremote::platform
