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

std::string windowId(xcb_window_t window) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", window);
  return id;
}

Owned<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  return Owned<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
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

void ask(xcb_connection_t* c, const Atoms& atoms, Properties& p) {
  p.classCookie = askProperty(c, p.window, XCB_ATOM_WM_CLASS);
  p.pidCookie = askProperty(c, p.window, atoms.netWmPid);
  p.stateCookie = askProperty(c, p.window, atoms.wmState);
}

void collect(xcb_connection_t* c, Properties& p) {
  p.wmClass = wmClassOf(property(c, p.classCookie).get());
  if (const auto pid = wordsOf(property(c, p.pidCookie).get()); !pid.empty()) {
    p.pid = static_cast<std::int64_t>(pid.front());
  }
  const auto state = wordsOf(property(c, p.stateCookie).get());
  p.iconic = !state.empty() && state.front() == kWmStateIconic;
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t window) {
  const Owned<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!tree) return {};
  const auto* list = xcb_query_tree_children(tree.get());
  return {list, list + xcb_query_tree_children_length(tree.get())};
}

std::vector<Properties> read(xcb_connection_t* c, const Atoms& atoms,
                             const std::vector<xcb_window_t>& windows) {
  std::vector<Properties> all(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    all[i].window = windows[i];
    ask(c, atoms, all[i]);
  }
  for (auto& p : all) collect(c, p);
  return all;
}

// Windows with a class that the window list leaves out: the root's children and, below those
// without a class of their own (a window manager's frames), their children. `listed` holds the
// frames and clients of the window list.
std::vector<doctor::Window> windowsNotListed(Call& call, const std::set<xcb_window_t>& listed,
                                             std::map<xcb_window_t, std::string>& instances) {
  auto* c = call.xcb;
  std::vector<doctor::Window> found;
  const auto topLevels = read(c, call.atoms, children(c, call.root));
  std::vector<xcb_window_t> inner;
  for (const auto& top : topLevels) {
    if (top.wmClass) continue;
    for (const auto child : children(c, top.window)) inner.push_back(child);
  }
  const auto clients = read(c, call.atoms, inner);
  const auto add = [&](const Properties& p) {
    if (!p.wmClass) return;
    instances[p.window] = p.wmClass->instance;
    if (listed.count(p.window) != 0) return;
    doctor::Window w;
    w.id = windowId(p.window);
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

void readWindowManager(Call& call, doctor::X11Facts& facts) {
  auto* c = call.xcb;
  const auto& atoms = call.atoms;
  const auto check = wordsOf(property(c, askProperty(c, call.root, atoms.netSupportingWmCheck)).get());
  if (!check.empty()) {
    const xcb_window_t wm = check.front();
    const auto confirmed = wordsOf(property(c, askProperty(c, wm, atoms.netSupportingWmCheck)).get());
    facts.windowManager = !confirmed.empty() && confirmed.front() == wm;
    if (facts.windowManager) {
      const Owned<xcb_intern_atom_reply_t> name(xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, std::strlen(kNetWmName), kNetWmName), nullptr));
      if (name) facts.windowManagerName = bytesOf(property(c, askProperty(c, wm, name->atom)).get());
    }
  }
  for (const auto atom : wordsOf(property(c, askProperty(c, call.root, atoms.netSupported)).get())) {
    if (atom == atoms.netActiveWindow) facts.activeWindow = true;
    if (atom == atoms.netClientListStacking) facts.clientListStacking = true;
  }
}

std::vector<std::uint16_t> missingKeys(Call& call, const std::vector<std::uint16_t>& keys) {
  std::vector<std::uint16_t> missing;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(call.xcb);
  if (symbols == nullptr) return missing;
  for (const auto key : keys) {
    const auto keysym = keysymOfKeyCode(key);
    if (!keysym) continue;  // no key on the US ANSI layout: never sent on X11, whatever the map
    const Owned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, *keysym));
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL) missing.push_back(key);
  }
  xcb_key_symbols_free(symbols);
  return missing;
}

void examine(Call& call, const doctor::Request& request, doctor::Examination& out) {
  auto& facts = out.x11.emplace();
  if (const char* display = std::getenv("DISPLAY")) facts.display = display;
  auto* c = call.connection();
  if (c == nullptr) return;
  facts.connected = true;
  facts.xtest = call.haveXTest;
  readWindowManager(call, facts);

  const Owned<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
      c, xcb_get_selection_owner(c, call.atoms.clipboardManager), nullptr));
  if (manager && manager->owner != XCB_WINDOW_NONE) facts.clipboardManager = windowId(manager->owner);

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
                            doctor::Presence::onScreen};
      if (const auto found = instances.find(w.client); found != instances.end()) {
        window.instance = found->second;
      }
      out.windows.push_back(std::move(window));
    }
  }
  for (auto& w : others) out.windows.push_back(std::move(w));
  out.missingKeys = missingKeys(call, request.keys);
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
