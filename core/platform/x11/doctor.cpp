// The doctor's look at an X server (doctor.h): the display, XTest, the window manager and what it
// announces, the clipboard manager, every window with a WM_CLASS (on screen or not), and the keys
// the keyboard map lacks. Facts only; the host says what they mean.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "call.h"
#include "doctor.h"
#include "key_codes.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

// The longest property read, in 32-bit units: class names, window manager names, atom lists.
constexpr std::uint32_t kPropertyLength = 4096;
// ICCCM WM_STATE values.
constexpr std::uint32_t kWmStateIconic = 3;
constexpr const char* kNetWmName = "_NET_WM_NAME";
// Request sizes on the wire, for pacing.
constexpr std::size_t kQueryTreeSize = 8;
constexpr std::size_t kGetPropertySize = 24;

// Every reply within the backend's deadlines: a server that stops answering ends the look, as it
// ends a plug-in's call, and the doctor says what it saw until then.
Owned<xcb_get_property_reply_t> property(Context& call, xcb_get_property_cookie_t cookie) {
  return awaitReply<xcb_get_property_reply_t>(call, cookie);
}

xcb_get_property_cookie_t askProperty(Context& call, xcb_window_t window, xcb_atom_t atom) {
  auto* c = call.connection();
  if (c == nullptr) return {0};
  return xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kPropertyLength);
}

std::string bytesOf(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

std::vector<std::uint32_t> wordsOf(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 32) return {};
  const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  return {words, words + xcb_get_property_value_length(reply) / 4};
}

// "instance\0class\0" as its two parts; nullopt without a class part.
struct WmClass {
  std::string instance;
  std::string className;
};
std::optional<WmClass> wmClassOf(const xcb_get_property_reply_t* reply) {
  const std::string bytes = bytesOf(reply);
  const auto instanceEnd = bytes.find('\0');
  if (instanceEnd == std::string::npos) return std::nullopt;
  std::string className = bytes.substr(instanceEnd + 1);
  if (const auto end = className.find('\0'); end != std::string::npos) className.resize(end);
  return WmClass{bytes.substr(0, instanceEnd), className};
}

// One window's properties that the doctor reads, asked for together.
struct Properties {
  xcb_window_t window = XCB_WINDOW_NONE;
  xcb_get_property_cookie_t classCookie{}, pidCookie{}, stateCookie{};
  std::optional<WmClass> wmClass;
  platform::Value pid = platform::Absent{};
  bool iconic = false;
};

void ask(Context& call, const Atoms& atoms, Properties& p) {
  p.classCookie = askProperty(call, p.window, XCB_ATOM_WM_CLASS);
  p.pidCookie = askProperty(call, p.window, atoms.netWmPid);
  p.stateCookie = askProperty(call, p.window, atoms.wmState);
}

void collect(Context& call, Properties& p) {
  p.wmClass = wmClassOf(property(call, p.classCookie).get());
  if (const auto pid = wordsOf(property(call, p.pidCookie).get()); !pid.empty()) {
    p.pid = static_cast<std::int64_t>(pid.front());
  }
  const auto state = wordsOf(property(call, p.stateCookie).get());
  p.iconic = !state.empty() && state.front() == kWmStateIconic;
}

std::vector<xcb_window_t> children(Context& call, xcb_window_t window) {
  auto* c = call.connection();
  if (c == nullptr) return {};
  const auto tree = awaitReply<xcb_query_tree_reply_t>(call, xcb_query_tree(c, window));
  if (!tree) return {};
  const auto* list = xcb_query_tree_children(tree.get());
  return {list, list + xcb_query_tree_children_length(tree.get())};
}

std::vector<Properties> read(Context& call, const Atoms& atoms,
                             const std::vector<xcb_window_t>& windows) {
  std::vector<Properties> all(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    all[i].window = windows[i];
    paceOutput(call, 3 * kGetPropertySize);
    ask(call, atoms, all[i]);
  }
  for (auto& p : all) collect(call, p);
  return all;
}

// Windows with a class that the window list leaves out: the root's children and, below those
// without a class of their own (a window manager's frames), their children. `listed` holds the
// frames and clients of the window list. A client inside a frame goes by the frame's id, as the
// window list and `snapshot` name a window.
std::vector<doctor::Window> windowsNotListed(Context& call, const std::set<xcb_window_t>& listed,
                                             std::map<xcb_window_t, std::string>& instances) {
  std::vector<doctor::Window> found;
  const auto topLevels = read(call, call.atoms, children(call, call.root));
  std::vector<xcb_window_t> inner;
  std::map<xcb_window_t, xcb_window_t> frameOf;
  // Every frame's children asked for at once: one round trip, however many frames there are.
  std::vector<std::pair<xcb_window_t, xcb_query_tree_cookie_t>> trees;
  for (const auto& top : topLevels) {
    if (top.wmClass) continue;
    auto* c = call.connection();
    if (c == nullptr) break;
    paceOutput(call, kQueryTreeSize);
    if (call.connection() == nullptr) break;
    trees.emplace_back(top.window, xcb_query_tree(c, top.window));
  }
  for (const auto& [window, cookie] : trees) {
    const auto tree = awaitReply<xcb_query_tree_reply_t>(call, cookie);
    if (!tree) continue;
    const auto* list = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      inner.push_back(list[i]);
      frameOf[list[i]] = window;
    }
  }
  const auto clients = read(call, call.atoms, inner);
  const auto add = [&](const Properties& p) {
    if (!p.wmClass) return;
    instances[p.window] = p.wmClass->instance;
    if (listed.count(p.window) != 0) return;
    const auto frame = frameOf.find(p.window);
    doctor::Window w;
    w.id = windowId(frame != frameOf.end() ? frame->second : p.window);
    w.ownerName = p.wmClass->className;
    w.ownerPID = p.pid;
    w.bounds = platform::Absent{};
    w.instance = p.wmClass->instance;
    w.presence = p.iconic ? doctor::Presence::minimised : doctor::Presence::unmapped;
    found.push_back(std::move(w));
  };
  for (const auto& top : topLevels) add(top);
  for (const auto& client : clients) add(client);
  return found;
}

void readWindowManager(Context& call, doctor::X11Facts& facts) {
  const auto& atoms = call.atoms;
  const auto words = [&](xcb_window_t window, xcb_atom_t atom) {
    return wordsOf(property(call, askProperty(call, window, atom)).get());
  };
  const auto check = words(call.root, atoms.netSupportingWmCheck);
  if (!check.empty()) {
    const xcb_window_t wm = check.front();
    const auto confirmed = words(wm, atoms.netSupportingWmCheck);
    facts.windowManager = !confirmed.empty() && confirmed.front() == wm;
    auto* c = call.connection();
    if (facts.windowManager && c != nullptr) {
      const auto name = awaitReply<xcb_intern_atom_reply_t>(
          call, xcb_intern_atom(c, 0, std::strlen(kNetWmName), kNetWmName));
      if (name) {
        facts.windowManagerName = bytesOf(property(call, askProperty(call, wm, name->atom)).get());
      }
    }
  }
  for (const auto atom : words(call.root, atoms.netSupported)) {
    if (atom == atoms.netActiveWindow) facts.activeWindow = true;
    if (atom == atoms.netClientListStacking) facts.clientListStacking = true;
  }
}

std::vector<std::uint16_t> missingKeys(Context& call, const std::vector<std::uint16_t>& keys) {
  std::vector<std::uint16_t> missing;
  if (call.connection() == nullptr) return missing;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(call.xcb);
  if (symbols == nullptr) return missing;
  // The library waits for the map without end when first asked: have it in before that.
  roundTrip(call);
  if (call.connection() == nullptr) {
    xcb_key_symbols_free(symbols);
    return missing;
  }
  for (const auto key : keys) {
    const auto keysym = keysymOfKeyCode(key);
    if (!keysym) continue;  // no key on the US ANSI layout: never sent on X11, whatever the map
    const Owned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, *keysym));
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL) missing.push_back(key);
  }
  xcb_key_symbols_free(symbols);
  return missing;
}

void examine(Context& call, const doctor::Request& request, doctor::Examination& out) {
  auto& facts = out.x11.emplace();
  if (const char* display = std::getenv("DISPLAY")) facts.display = display;
  auto* c = call.connection();
  if (c == nullptr) return;
  facts.connected = true;
  facts.xtest = call.haveXTest;
  readWindowManager(call, facts);

  c = call.connection();
  if (c == nullptr) return;
  const auto manager = awaitReply<xcb_get_selection_owner_reply_t>(
      call, xcb_get_selection_owner(c, call.atoms.clipboardManager));
  if (manager && manager->owner != XCB_WINDOW_NONE) {
    facts.clipboardManager = windowId(manager->owner);
  }

  out.screen = platform::mainScreenFrame(&call);
  std::set<xcb_window_t> listed;
  std::map<xcb_window_t, std::string> instances;
  const auto onScreen = topLevelWindows(&call);
  if (onScreen) {
    for (const auto& w : *onScreen) {
      listed.insert(w.frame);
      listed.insert(w.client);
    }
  }
  auto others = windowsNotListed(call, listed, instances);
  if (onScreen) {
    for (const auto& w : *onScreen) {
      doctor::Window window{windowId(w.frame), w.ownerName, w.ownerPID, w.bounds, std::nullopt,
                            doctor::Presence::onScreen, std::nullopt};
      if (const auto found = instances.find(w.client); found != instances.end()) {
        window.instance = found->second;
      }
      out.windows.push_back(std::move(window));
    }
  }
  for (auto& w : others) out.windows.push_back(std::move(w));
  out.missingKeys = missingKeys(call, request.keys);
  if (call.connection() == nullptr) out.cutShort = whyNoDesktop(&call);
}

}  // namespace
}  // namespace ttsremote::x11

extern "C" __attribute__((visibility("default"))) bool ttsremoteDoctorExamine(
    const ttsremote::doctor::Request* request, ttsremote::doctor::Examination* examination,
    std::string* problem) noexcept {
  using namespace ttsremote;
  auto* call = platform::openContext();
  if (call == nullptr) {
    *problem = "out of memory";
    return false;
  }
  bool done = true;
  try {
    *examination = {};
    x11::examine(*call, *request, *examination);
  } catch (...) {
    *problem = "out of memory";
    done = false;
  }
  platform::closeContext(call);
  return done;
}
