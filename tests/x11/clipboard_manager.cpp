// A stand-in clipboard manager: owns CLIPBOARD_MANAGER, and on SAVE_TARGETS copies the clipboard
// (TARGETS, then UTF8_STRING) from its owner and serves it from then on. Logs JSON lines.
//
//   x11-clipboard-manager --log FILE

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client.h"

namespace {

using ttsremote::x11test::intern;
using nlohmann::json;

// 1,048,576 units of 4 bytes, so one property read returns at most 4 MiB.
constexpr std::uint32_t kLength = 1 << 20;  // in 32-bit units


// The reply's name has no terminating zero, so the string is built from its length. An atom that
// cannot be looked up is logged as "?" and does not end the save.
std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
  auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  if (reply == nullptr) return "?";
  std::string name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
  std::free(reply);
  return name;
}

// Constructing it claims the manager role and logs "ready"; `run` then answers requests until the
// connection ends. `text_` links the two halves: `save` fills it, and `handle` serves the
// clipboard only once it is set. The connection is borrowed and must outlive the object.
class Manager {
 public:
  Manager(xcb_connection_t* c, xcb_screen_t* screen, const std::string& log)
      : c_(c), log_(log, std::ios::app) {
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // Never mapped: the window exists to own the selections and to receive converted data as a
    // property.
    xcb_create_window(c_, 0, window_, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      values);
    manager_ = intern(c_, "CLIPBOARD_MANAGER");
    clipboard_ = intern(c_, "CLIPBOARD");
    saveTargets_ = intern(c_, "SAVE_TARGETS");
    targets_ = intern(c_, "TARGETS");
    utf8_ = intern(c_, "UTF8_STRING");
    property_ = intern(c_, "MANAGER_TRANSFER");
    xcb_set_selection_owner(c_, window_, manager_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    // The flush above sends the claim but awaits no reply, so a reader of this record should still
    // check who owns the selection.
    write({{"event", "ready"}});
  }

  int run() {
    while (auto* event = xcb_wait_for_event(c_)) {
      handle(*event);
      std::free(event);
    }
    return 0;
  }

 private:
  // Clipboard bytes may not be valid UTF-8; the replace handler substitutes them where the default
  // would throw. Flushing each record lets another process read it at once.
  void write(const json& record) {
    log_ << record.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    log_.flush();
  }

  // Asks the clipboard's owner for one target and waits for its answer; requests for what we
  // serve are answered meanwhile.
  std::optional<xcb_get_property_reply_t*> fetch(xcb_atom_t target, xcb_timestamp_t time) {
    xcb_convert_selection(c_, window_, clipboard_, target, property_, time);
    xcb_flush(c_);
    while (auto* event = xcb_wait_for_event(c_)) {
      // The mask drops the bit set on events sent by a client: a notification of type 31 arrives
      // as 159, and 159 & 0x7f is 31.
      if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        const bool ours = notify->requestor == window_ && notify->target == target;
        // Copied out because the event is freed before the property is tested.
        const xcb_atom_t property = notify->property;
        std::free(event);
        if (!ours) continue;
        if (property == XCB_ATOM_NONE) return std::nullopt;
        // The 1 deletes the property once it is read to its end, so the next fetch can reuse it.
        // The caller frees the reply, which may be null inside a filled optional.
        return xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, kLength),
            nullptr);
      }
      handle(*event);
      std::free(event);
    }
    return std::nullopt;
  }

  // Fetches the target list for the log only; the text is asked for whatever that list says.
  void save(const xcb_selection_request_event_t& request) {
    json record{{"event", "saved"}, {"targets", json::array()}, {"text", nullptr}};
    if (auto targets = fetch(targets_, request.time); targets && *targets) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(*targets));
      // Atoms are 4 bytes each, so a value of 20 bytes holds 5.
      const int count = xcb_get_property_value_length(*targets) / 4;
      for (int i = 0; i < count; ++i) record["targets"].push_back(atomName(c_, atoms[i]));
      std::free(*targets);
    }
    if (auto text = fetch(utf8_, request.time); text && *text) {
      text_ = std::string(static_cast<const char*>(xcb_get_property_value(*text)),
                          xcb_get_property_value_length(*text));
      record["text"] = *text_;
      std::free(*text);
      // Ownership is taken only after the text is copied. Claimed earlier, the conversion request
      // would come back to this window instead of the old owner.
      xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
    }
    write(record);
    // Answered last, since a requestor may exit on this answer and its clipboard goes with it.
    notify(request, text_ ? request.property : xcb_atom_t{XCB_ATOM_NONE});
  }

  // Echoes the request's fields so that the requestor can match the answer to it. A property of
  // None means refusal. With an empty event mask, the server delivers to the client that created
  // the requestor's window.
  void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c_);
  }

  void handle(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_SELECTION_REQUEST) return;
    const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
    if (request.selection == manager_ && request.target == saveTargets_) {
      save(request);
      return;
    }
    if (request.selection == clipboard_ && text_ &&
        (request.target == utf8_ || request.target == XCB_ATOM_STRING)) {
      // The data must be in place before the notification, which is what prompts the requestor to
      // read it.
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                          request.target, 8, text_->size(), text_->data());
      notify(request, request.property);
      return;
    }
    if (request.selection == clipboard_ && text_ && request.target == targets_) {
      const xcb_atom_t list[] = {targets_, utf8_, XCB_ATOM_STRING};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                          XCB_ATOM_ATOM, 32, 3, list);
      notify(request, request.property);
      return;
    }
    // Other requests are refused explicitly, including clipboard requests before a save, so that
    // the requestor is not left waiting.
    notify(request, XCB_ATOM_NONE);
  }

  xcb_connection_t* c_;
  std::ofstream log_;
  xcb_window_t window_;
  xcb_atom_t manager_, clipboard_, saveTargets_, targets_, utf8_, property_;
  // Unset until a save obtains text. An empty string counts as set and is served.
  std::optional<std::string> text_;
};

}  // namespace

// Exits with 2 for wrong arguments, 1 without a display, and 0 once the connection ends.
int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--log") != 0) {
    std::fprintf(stderr, "usage: %s --log FILE\n", argv[0]);
    return 2;
  }
  return ttsremote::x11test::withDisplay([&](xcb_connection_t* c, xcb_screen_t* screen) {
    return Manager(c, screen, argv[2]).run();
  });
}
