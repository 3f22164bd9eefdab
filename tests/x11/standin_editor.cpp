// A stand-in editor for the end-to-end tests: a real X client that logs, as JSON lines, what it
// receives, so that the tests check input where it lands, from another process.
//
//   x11-standin-editor --owner NAME --log FILE [--main X,Y,W,H]
//       [--second X,Y,W,H --second-on KEYSYM]        Control+KEYSYM opens a second window
//       [--dialog X,Y,W,H --dialog-on WINDOW:X,Y,W,H] a click released in that region (window
//                                                    coordinates) opens a dialog; keypad Enter
//                                                    closes it
//       [--second-closes-after MS]                   the second window closes that long after
//                                                    the dialog did
//
// WM_CLASS is "standin", NAME; _NET_WM_PID is this process. Control+V asks for CLIPBOARD as
// UTF8_STRING and logs the text it gets. Runs until it is killed or the server goes away.

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client.h"

namespace {

using ttsremote::x11test::intern;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Matched against the unshifted keysym that keysymOf gives, so this is the lower-case v even when
// Shift is down.
constexpr std::uint32_t kKeysymV = 0x76;
constexpr std::uint32_t kKeysymKeypadEnter = 0xFF8D;
constexpr std::uint16_t kControlMask = XCB_MOD_MASK_CONTROL;
// GetProperty counts its length in 32-bit units, so 1 << 20 units let one request return up to 4
// MiB of pasted text.
constexpr std::uint32_t kPasteLength = 1 << 20;  // in 32-bit units
constexpr std::uint32_t kSizeHintsUserPosition = 1;
constexpr std::uint32_t kSizeHintsUserSize = 2;
constexpr std::uint32_t kSizeHintsProgramPosition = 4;
constexpr std::uint32_t kSizeHintsProgramSize = 8;
constexpr std::uint32_t kWmHintsInput = 1;

// The right and bottom edges are outside: 10,10,100,50 contains x from 10 to 109 and y from 10 to
// 59.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// Negative positions are accepted, but an empty size is refused here, since the X server rejects a
// window with zero width or height.
std::optional<Rect> parseRect(const char* text) {
  Rect r;
  if (std::sscanf(text, "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4) return std::nullopt;
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  return r;
}

// An optional left unset switches its feature off. The second window needs both its rectangle and
// its key, the dialog both its rectangle and its region.
struct Options {
  std::string owner;
  std::string log;
  Rect main{100, 200, 800, 600};
  std::optional<Rect> second;
  std::optional<std::uint32_t> secondOn;
  std::optional<Rect> dialog;
  std::string dialogOnWindow;
  std::optional<Rect> dialogOn;
  std::optional<int> secondClosesAfterMs;
};

// Arguments are read as flag and value pairs, and an unknown flag or malformed value gives null. A
// repeated flag replaces the earlier value.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--owner") {
      o.owner = value;
    } else if (flag == "--log") {
      o.log = value;
    } else if (flag == "--main" || flag == "--second" || flag == "--dialog") {
      // One branch serves three flags: the conditional picks the target, and emplace makes the
      // optional hold a Rect that can be assigned. Checking first keeps a bad value from being
      // dereferenced.
      const auto rect = parseRect(value);
      if (!rect) return std::nullopt;
      (flag == "--main" ? o.main : flag == "--second" ? o.second.emplace() : o.dialog.emplace()) = *rect;
    } else if (flag == "--second-on") {
      if (std::strlen(value) != 1) return std::nullopt;
      // Latin-1 keysyms equal their character codes, so "n" becomes 0x6E. The unsigned cast keeps
      // bytes above 0x7F from turning into huge values.
      o.secondOn = static_cast<unsigned char>(value[0]);
    } else if (flag == "--dialog-on") {
      // "main:10,20,100,50" splits at the first colon into the window name "main" and the region's
      // rectangle.
      const char* colon = std::strchr(value, ':');
      if (colon == nullptr) return std::nullopt;
      o.dialogOnWindow.assign(value, colon);
      o.dialogOn = parseRect(colon + 1);
      if (!o.dialogOn) return std::nullopt;
    } else if (flag == "--second-closes-after") {
      o.secondClosesAfterMs = std::atoi(value);
    } else {
      return std::nullopt;
    }
  }
  if (o.owner.empty() || o.log.empty()) return std::nullopt;
  return o;
}


// A single-threaded event loop: run opens the main window, then passes each event to handle, which
// logs it and may open or close windows. windows_ ties the names in the log to X ids, and
// closeSecondAt_ carries a delayed close from handle to fireTimers. The connection is borrowed and
// is not closed here.
class Editor {
 public:
  // log_ opens from options_, not from the moved-from parameter, which works because options_ is
  // declared before log_. Append mode keeps records already in the file.
  Editor(xcb_connection_t* c, xcb_screen_t* screen, Options options)
      : c_(c), screen_(screen), options_(std::move(options)), log_(options_.log, std::ios::app) {
    keySymbols_ = xcb_key_symbols_alloc(c_);
    netWmPid_ = intern(c_, "_NET_WM_PID");
    clipboard_ = intern(c_, "CLIPBOARD");
    utf8String_ = intern(c_, "UTF8_STRING");
    pasteProperty_ = intern(c_, "STANDIN_PASTE");
  }
  ~Editor() { xcb_key_symbols_free(keySymbols_); }

  int run() {
    open("main", options_.main);
    for (;;) {
      // The queue must be emptied before sleeping: xcb may already have read events off the
      // socket, and poll would not wake for those. Each event is allocated by xcb and freed here.
      while (auto* event = xcb_poll_for_event(c_)) {
        handle(*event);
        std::free(event);
      }
      xcb_flush(c_);
      // A null event can also mean a lost connection, so this check is what ends the loop once the
      // server goes away.
      if (xcb_connection_has_error(c_)) return 0;
      fireTimers();
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      // With a close pending, the wait is cut to 10 ms so that the timer fires soon after it is
      // due; otherwise an event or one second ends it.
      poll(&fd, 1, closeSecondAt_ ? 10 : 1000);
    }
  }

 private:
  // Pasted bytes may be invalid UTF-8, on which dump would throw by default; they are replaced
  // instead. The flush lets another process read each record at once.
  void write(json record) {
    log_ << record.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    log_.flush();
  }

  // Gives "?" for an id no longer in the map, as for events that arrive after close has erased
  // their window.
  std::string nameOf(xcb_window_t window) const {
    for (const auto& [name, id] : windows_) {
      if (id == window) return name;
    }
    return "?";
  }

  // Properties are set before mapping so that a window manager finds them when it first handles
  // the window. The name must not be open already, or its old id would be lost from windows_.
  void open(const std::string& name, const Rect& r) {
    const xcb_window_t window = xcb_generate_id(c_);
    // Values must follow the order of the mask bits: background pixel, then event mask. Structure
    // notification is what brings the map event.
    const std::uint32_t values[] = {
        screen_->white_pixel,
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen_->root, r.x, r.y, r.width, r.height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_CLASS is two strings, instance then class, each ended by its own NUL, so both terminators
    // count in the length.
    std::string wmClass = "standin";
    wmClass.push_back('\0');
    wmClass += options_.owner;
    wmClass.push_back('\0');
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        wmClass.size(), wmClass.data());
    const std::string title = options_.owner + " " + name;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        title.size(), title.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, netWmPid_, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // Placed where asked, also under a window manager.
    std::uint32_t hints[18] = {};
    // The first word holds the flags, here 1 + 2 + 4 + 8 = 15; the next four are x, y, width and
    // height. The others stay zero, with no flag set for them.
    hints[0] = kSizeHintsUserPosition | kSizeHintsUserSize | kSizeHintsProgramPosition |
               kSizeHintsProgramSize;
    hints[1] = static_cast<std::uint32_t>(r.x);
    hints[2] = static_cast<std::uint32_t>(r.y);
    hints[3] = static_cast<std::uint32_t>(r.width);
    hints[4] = static_cast<std::uint32_t>(r.height);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // Sets the input flag and the value true: the window asks the window manager to give it the
    // keyboard focus.
    const std::uint32_t wmHints[9] = {kWmHintsInput, 1};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                        32, 9, wmHints);
    xcb_map_window(c_, window);
    xcb_flush(c_);
    windows_[name] = window;
  }

  // Does nothing for a name that is not open. The record is written here because a later destroy
  // event could no longer be named.
  void close(const std::string& name) {
    const auto found = windows_.find(name);
    if (found == windows_.end()) return;
    xcb_destroy_window(c_, found->second);
    xcb_flush(c_);
    write({{"event", "close"}, {"window", name}});
    windows_.erase(found);
  }

  bool isOpen(const std::string& name) const { return windows_.count(name) != 0; }

  void fireTimers() {
    if (closeSecondAt_ && Clock::now() >= *closeSecondAt_) {
      // Cleared first, so the close happens once and run goes back to its long wait.
      closeSecondAt_.reset();
      close("second");
    }
  }

  std::uint32_t keysymOf(xcb_keycode_t code) {
    // Column 0 is the unshifted symbol, so Shift does not alter what is logged or matched.
    return xcb_key_symbols_get_keysym(keySymbols_, code, 0);
  }

  void handle(const xcb_generic_event_t& event) {
    // The top bit marks an event sent by another client with SendEvent; masking it off treats such
    // events like the server's own.
    switch (event.response_type & 0x7f) {
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        // Press and release events share one layout, so one cast serves both.
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const bool press = (event.response_type & 0x7f) == XCB_KEY_PRESS;
        const std::uint32_t keysym = keysymOf(key.detail);
        write({{"event", press ? "key-press" : "key-release"}, {"window", nameOf(key.event)},
               {"keysym", keysym}, {"state", key.state}});
        if (!press) break;
        const bool control = (key.state & kControlMask) != 0;
        if (control && keysym == kKeysymV) {
          // Only the request is made here; the text arrives later with a selection notify event.
          // The key's own timestamp is passed, as the selection conventions ask.
          xcb_convert_selection(c_, key.event, clipboard_, utf8String_, pasteProperty_, key.time);
          xcb_flush(c_);
        }
        // The check for an open window keeps a repeated press, such as auto-repeat, from making a
        // second one under the same name.
        if (control && options_.secondOn && keysym == *options_.secondOn && options_.second &&
            !isOpen("second")) {
          open("second", *options_.second);
        }
        if (keysym == kKeysymKeypadEnter && isOpen("dialog")) {
          close("dialog");
          if (options_.secondClosesAfterMs && isOpen("second")) {
            // The delay counts from the dialog's closing, and is set only if the second window is
            // open then.
            closeSecondAt_ = Clock::now() + std::chrono::milliseconds(*options_.secondClosesAfterMs);
          }
        }
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto& button = reinterpret_cast<const xcb_button_press_event_t&>(event);
        const bool press = (event.response_type & 0x7f) == XCB_BUTTON_PRESS;
        const std::string window = nameOf(button.event);
        // The log has root coordinates, while the region below is tested in window coordinates.
        // With an unframed window at 100,200, a click at 130,240 is logged as such and tested as
        // 30,40.
        write({{"event", press ? "button-press" : "button-release"}, {"window", window},
               {"button", button.detail}, {"x", button.root_x}, {"y", button.root_y},
               {"state", button.state}});
        // A release normally goes to the window where the press began, even with the pointer
        // outside it, so a drag out of the region opens nothing.
        if (!press && options_.dialog && options_.dialogOn && window == options_.dialogOnWindow &&
            options_.dialogOn->contains(button.event_x, button.event_y) && !isOpen("dialog")) {
          open("dialog", *options_.dialog);
        }
        break;
      }
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT: {
        const auto& focus = reinterpret_cast<const xcb_focus_in_event_t&>(event);
        write({{"event", (event.response_type & 0x7f) == XCB_FOCUS_IN ? "focus-in" : "focus-out"},
               {"window", nameOf(focus.event)}, {"mode", focus.mode}, {"detail", focus.detail}});
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        // The pid is the process's own view; inside a pid namespace it differs from the one seen
        // outside.
        write({{"event", "map"}, {"window", nameOf(map.window)}, {"id", map.window},
               {"pid", getpid()}});
        break;
      }
      case XCB_SELECTION_NOTIFY: {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        // The text stays null when the conversion failed, which sets it apart from an empty paste.
        json record{{"event", "paste"}, {"window", nameOf(notify.requestor)}, {"text", nullptr}};
        if (notify.property != XCB_ATOM_NONE) {
          // Waits for the reply, and the delete argument of 1 removes the property once it has
          // been read whole, leaving it free for the next paste.
          auto* reply = xcb_get_property_reply(
              c_, xcb_get_property(c_, 1, notify.requestor, notify.property,
                                   XCB_GET_PROPERTY_TYPE_ANY, 0, kPasteLength),
              nullptr);
          if (reply != nullptr) {
            const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
            // Property data has no terminating NUL, so the length must come from the reply.
            record["text"] = std::string(data, xcb_get_property_value_length(reply));
            record["type"] = reply->type;
          }
          std::free(reply);
        }
        write(record);
        break;
      }
      default:
        break;
    }
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  Options options_;
  std::ofstream log_;
  xcb_key_symbols_t* keySymbols_ = nullptr;
  xcb_atom_t netWmPid_, clipboard_, utf8String_, pasteProperty_;
  // Open windows only, under "main", "second" or "dialog".
  std::map<std::string, xcb_window_t> windows_;
  std::optional<Clock::time_point> closeSecondAt_;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s --owner NAME --log FILE [--main X,Y,W,H] [--second X,Y,W,H "
                 "--second-on KEY] [--dialog X,Y,W,H --dialog-on WINDOW:X,Y,W,H] "
                 "[--second-closes-after MS]\n",
                 argv[0]);
    return 2;
  }
  return ttsremote::x11test::withDisplay([&](xcb_connection_t* c, xcb_screen_t* screen) {
    // The options are moved into the editor, so this callback is good for one run.
    return Editor(c, screen, std::move(*options)).run();
  });
}
