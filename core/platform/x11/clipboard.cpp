// The clipboard: CLIPBOARD owned through a hidden window, its requests answered while the call
// waits (large texts in parts), and the text handed to a clipboard manager before the call ends.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "call.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

// How long a clipboard manager may take to copy the text when the call ends.
constexpr auto kHandOffWait = std::chrono::seconds(2);
// Texts larger than this go in parts (ICCCM's INCR), each part this large: small enough that a
// server which stops reading never leaves a write waiting, large enough that 20 MB take a few
// hundred parts.
constexpr std::size_t kIncrementalThreshold = 64 * 1024;
constexpr std::size_t kPartSize = 64 * 1024;
// A requestor that takes no part for this long is given up.
constexpr auto kTransferIdle = std::chrono::seconds(5);
// Transfers in parts under way at once, for one requestor and in all; a request beyond is
// refused, so that requestors that ask and never read cannot pile them up.
constexpr std::size_t kTransfersPerRequestor = 4;
constexpr std::size_t kMostTransfers = 32;
// A MULTIPLE request: the longest list of (target, property) pairs read, in 32-bit units (32768
// pairs), and what its answer may write in all; a longer list is refused whole, and pairs beyond
// the size, or too large for one write, get None.
constexpr std::uint32_t kMultipleLengthLimit = 65536;
constexpr std::size_t kMultipleBytesLimit = 4 * 1024 * 1024;
constexpr char kUnrepresentable = '?';
// A SendEvent request's size on the wire.
constexpr std::size_t kSendEventSize = 44;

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

void writeProperty(Context& call, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                   std::uint8_t format, std::string_view bytes) noexcept {
  paceOutput(call, bytes.size());
  auto* c = call.connection();
  if (c == nullptr) return;
  const auto units = static_cast<std::uint32_t>(bytes.size() / (format / 8));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, units,
                      bytes.data());
}

std::string_view wordsAsBytes(const void* words, std::size_t count) noexcept {
  return {static_cast<const char*>(words), count * 4};
}

// What a conversion may do: write at most `budget` bytes (when set), and go in parts or not.
struct Limits {
  std::optional<std::size_t> budget;
  bool incremental = true;
};

// Transfers whose requestor went away, or stopped taking parts.
void endTransfers(Context& call, xcb_window_t gone) noexcept {
  const auto now = Clock::now();
  auto& transfers = call.transfers;
  transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                 [&](const Transfer& t) {
                                   return t.requestor == gone || now > t.idleUntil;
                                 }),
                  transfers.end());
}

// Writes a text target into the requestor's property, at once or, when it is large, as the
// first step of a transfer in parts. False: refused.
bool putText(Context& call, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
             std::shared_ptr<const std::string> bytes, Limits& limits) {
  const std::size_t size = bytes->size();
  if (size > kIncrementalThreshold) {
    if (!limits.incremental) return false;
    const auto& transfers = call.transfers;
    const auto mine = std::count_if(transfers.begin(), transfers.end(),
                                    [&](const Transfer& t) { return t.requestor == requestor; });
    if (transfers.size() >= kMostTransfers ||
        static_cast<std::size_t>(mine) >= kTransfersPerRequestor) {
      return false;
    }
    // The requestor deletes the INCR property to start; each deletion asks for the next part.
    selectEvents(call, requestor, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const std::uint32_t lowerBound = static_cast<std::uint32_t>(
        std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
    writeProperty(call, requestor, property, call.atoms.incr, 32, wordsAsBytes(&lowerBound, 1));
    call.transfers.push_back({requestor, property, type, std::move(bytes), 0,
                              Clock::now() + kTransferIdle});
    return true;
  }
  if (limits.budget) {
    if (size > *limits.budget) return false;
    *limits.budget -= size;
  }
  writeProperty(call, requestor, property, type, 8, *bytes);
  return true;
}

// Writes the clipboard as `target` into the requestor's property. False: refused.
bool convert(Context& call, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property,
             Limits& limits) {
  const auto& atoms = call.atoms;
  if (target == atoms.targets) {
    const std::array<xcb_atom_t, 7> targets{atoms.targets,   atoms.timestamp,  atoms.multiple,
                                            atoms.utf8String, atoms.textPlainUtf8, atoms.text,
                                            XCB_ATOM_STRING};
    writeProperty(call, requestor, property, XCB_ATOM_ATOM, 32,
                  wordsAsBytes(targets.data(), targets.size()));
    return true;
  }
  if (target == atoms.timestamp) {
    const std::uint32_t time = call.ownedSince;
    writeProperty(call, requestor, property, XCB_ATOM_INTEGER, 32, wordsAsBytes(&time, 1));
    return true;
  }
  const auto& text = call.clipboardText;
  if (target == atoms.utf8String || target == atoms.textPlainUtf8) {
    return putText(call, requestor, property, target, text, limits);
  }
  if (target == atoms.text) return putText(call, requestor, property, atoms.utf8String, text, limits);
  if (target == XCB_ATOM_STRING) {
    // Converted once per text, however many ask for it.
    if (!call.clipboardLatin1) call.clipboardLatin1 = std::make_shared<const std::string>(latin1Of(*text));
    return putText(call, requestor, property, XCB_ATOM_STRING, call.clipboardLatin1, limits);
  }
  return false;
}

// MULTIPLE: the requestor's property lists (target, property) pairs; each pair that cannot be
// converted gets None as its property, and the list is written back whole.
bool convertMultiple(Context& call, xcb_window_t requestor, xcb_atom_t property) {
  auto* c = call.connection();
  const auto cookie = xcb_get_property(c, 0, requestor, property, call.atoms.atomPair, 0,
                                       kMultipleLengthLimit);
  const auto reply = awaitReply<xcb_get_property_reply_t>(call, cookie);
  if (!reply || reply->format != 32 || reply->type != call.atoms.atomPair) return false;
  if (reply->bytes_after > 0) return false;  // longer than answered whole
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
  std::vector<xcb_atom_t> pairs(count - count % 2);
  if (!pairs.empty()) std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * 4);
  Limits limits{kMultipleBytesLimit, false};
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const xcb_atom_t target = pairs[i];
    const xcb_atom_t into = pairs[i + 1];
    if (target == call.atoms.multiple || into == XCB_ATOM_NONE ||
        !convert(call, requestor, target, into, limits)) {
      pairs[i + 1] = XCB_ATOM_NONE;
    }
  }
  writeProperty(call, requestor, property, call.atoms.atomPair, 32,
                wordsAsBytes(pairs.data(), pairs.size()));
  return true;
}

// ICCCM: a request made with a time before we took the selection is for an earlier owner.
bool requestIsCurrent(const Context& call, xcb_timestamp_t time) noexcept {
  if (time == XCB_CURRENT_TIME || call.ownedSince == XCB_CURRENT_TIME) return true;
  return static_cast<std::int32_t>(time - call.ownedSince) >= 0;  // server time wraps
}

void answer(Context& call, const xcb_selection_request_event_t& request) {
  endTransfers(call, XCB_WINDOW_NONE);  // the idle ones make room
  auto* c = call.connection();
  if (c == nullptr) return;
  // Obsolete clients leave the property None and mean the target's name.
  const xcb_atom_t property =
      request.property == XCB_ATOM_NONE ? request.target : request.property;
  bool converted = false;
  if (request.selection == call.atoms.clipboard && request.owner == call.clipboardWindow &&
      call.clipboardText && requestIsCurrent(call, request.time)) {
    Limits limits;
    converted = request.target == call.atoms.multiple
                    ? request.property != XCB_ATOM_NONE &&
                          convertMultiple(call, request.requestor, property)
                    : convert(call, request.requestor, request.target, property, limits);
  }
  c = call.connection();
  if (c == nullptr) return;
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = converted ? property : xcb_atom_t{XCB_ATOM_NONE};
  paceOutput(call, kSendEventSize);
  c = call.connection();
  if (c == nullptr) return;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

// The requestor deleted the property of a transfer: the next part, or the empty one that ends it.
void continueTransfer(Context& call, const xcb_property_notify_event_t& notify) {
  if (notify.state != XCB_PROPERTY_DELETE) return;
  auto& transfers = call.transfers;
  const auto found = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
    return t.requestor == notify.window && t.property == notify.atom;
  });
  if (found == transfers.end()) return;
  auto& transfer = *found;
  const std::size_t part = std::min(kPartSize, transfer.data->size() - transfer.sent);
  writeProperty(call, transfer.requestor, transfer.property, transfer.type, 8,
                std::string_view(*transfer.data).substr(transfer.sent, part));
  if (auto* c = call.connection()) xcb_flush(c);
  if (part == 0) {
    transfers.erase(found);
    return;
  }
  transfer.sent += part;
  transfer.idleUntil = Clock::now() + kTransferIdle;
}

// Takes CLIPBOARD for the text, with a real server time, and checks that it was given.
bool own(Context& call, std::string_view text) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return false;
  const auto time = serverTime(call);
  if (!time) return false;
  c = call.connection();
  if (c == nullptr) return false;
  xcb_set_selection_owner(c, call.clipboardWindow, call.atoms.clipboard, *time);
  const auto owner = awaitReply<xcb_get_selection_owner_reply_t>(
      call, xcb_get_selection_owner(c, call.atoms.clipboard));
  if (!owner || owner->owner != call.clipboardWindow) {
    call.clipboardText.reset();
    return false;
  }
  try {
    // Transfers under way keep the text they started with.
    call.clipboardText = std::make_shared<const std::string>(text);
    call.clipboardLatin1.reset();
  } catch (...) {
    call.clipboardText.reset();
    return false;
  }
  call.ownedSince = *time;
  return true;
}

}  // namespace

void dispatchEvent(Context& call, const xcb_generic_event_t& event) noexcept {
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
          call.clipboardLatin1.reset();
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        if (!call.transfers.empty()) {
          continueTransfer(call, reinterpret_cast<const xcb_property_notify_event_t&>(event));
        }
        break;
      case XCB_DESTROY_NOTIFY: {
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (destroyed.event == destroyed.window) call.selected.erase(destroyed.window);
        endTransfers(call, destroyed.window);
        break;
      }
      case 0:  // an error: a requestor that went away shows here
        endTransfers(call, reinterpret_cast<const xcb_generic_error_t&>(event).resource_id);
        break;
      default:
        break;  // everything else
    }
  } catch (...) {
    // Out of memory while answering: the requestor gets no answer and times out on its side.
  }
}

void handOffClipboard(Context& call) noexcept {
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
