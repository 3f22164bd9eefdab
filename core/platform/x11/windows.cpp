// The window list and activation: the root's viewable children, front to back, each read with
// pipelined requests (every stage sends all its requests, then collects the replies).

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "call.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

// How many levels between a frame and its client are looked through.
constexpr int kClientSearchDepth = 3;
// The longest WM_CLASS read, in 32-bit units.
constexpr std::uint32_t kWmClassLength = 1024;
// The longest _NET_SUPPORTED read, in atoms.
constexpr std::uint32_t kSupportedLength = 4096;
// The longest _NET_CLIENT_LIST_STACKING read, in windows.
constexpr std::uint32_t kClientListLength = 65536;
// EWMH source indication: a pager or similar tool acting for the user.
constexpr std::uint32_t kSourceIndicationPager = 2;
constexpr std::uint32_t kRestackAbove = XCB_STACK_MODE_ABOVE;
// A window manager activates in its own time: how long to wait, answering clipboard requests,
// for it to say it has (the root's _NET_ACTIVE_WINDOW).
constexpr auto kActivationWait = std::chrono::milliseconds(500);

bool validUtf8(std::string_view bytes) noexcept {
  for (std::size_t at = 0; at < bytes.size();) {
    if (!nextCodePoint(bytes, at)) return false;
  }
  return true;
}

// WM_CLASS is Latin-1 by convention, UTF-8 in practice: text that is well-formed UTF-8 stays as it
// is, anything else is read as Latin-1.
std::string textOfClass(std::string_view bytes) {
  if (validUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (const char ch : bytes) {
    const auto code = static_cast<unsigned char>(ch);
    if (code < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

bool present(const xcb_get_property_reply_t& reply) noexcept { return reply.type != XCB_ATOM_NONE; }

// The class part of WM_CLASS: "instance\0class\0". Absent without the property; Other when it is
// not a string of bytes or holds no complete class part.
platform::Value ownerNameOf(const xcb_get_property_reply_t& reply, const Atoms& atoms) {
  if (!present(reply)) return platform::Absent{};
  if (reply.format != 8 || (reply.type != XCB_ATOM_STRING && reply.type != atoms.utf8String)) {
    return platform::Other{};
  }
  const auto* data = static_cast<const char*>(
      xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)));
  const std::string_view value(data, static_cast<std::size_t>(xcb_get_property_value_length(
                                         const_cast<xcb_get_property_reply_t*>(&reply))));
  const auto instanceEnd = value.find('\0');
  if (instanceEnd == std::string_view::npos) return platform::Other{};
  auto className = value.substr(instanceEnd + 1);
  const auto classEnd = className.find('\0');
  if (classEnd != std::string_view::npos) {
    className = className.substr(0, classEnd);
  } else if (reply.bytes_after > 0) {
    return platform::Other{};  // cut off by the length read: not the whole name
  }
  return textOfClass(className);
}

// _NET_WM_PID: one CARDINAL. Absent without the property; Other in any other shape.
platform::Value ownerPidOf(const xcb_get_property_reply_t& reply) noexcept {
  if (!present(reply)) return platform::Absent{};
  if (reply.type != XCB_ATOM_CARDINAL || reply.format != 32 ||
      xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(&reply)) < 4) {
    return platform::Other{};
  }
  std::uint32_t pid = 0;
  std::memcpy(&pid, xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)), 4);
  return std::int64_t{pid};
}

// The two properties a window list entry shows: WM_CLASS and _NET_WM_PID.
struct PropertyCookies {
  xcb_get_property_cookie_t wmClass;
  xcb_get_property_cookie_t pid;
};

struct Properties {
  Owned<xcb_get_property_reply_t> wmClass;
  Owned<xcb_get_property_reply_t> pid;
  bool complete() const noexcept { return wmClass && pid; }
};

PropertyCookies requestProperties(Call& call, xcb_window_t window) noexcept {
  auto* c = call.xcb;
  return {xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0,
                           kWmClassLength),
          xcb_get_property(c, 0, window, call.atoms.netWmPid, XCB_GET_PROPERTY_TYPE_ANY, 0, 1)};
}

// Every cookie is collected, so that no reply is left behind in XCB's queue; a window that has
// gone answers with errors, which leave the replies empty.
Properties collectProperties(Call& call, const PropertyCookies& cookies) noexcept {
  auto* c = call.xcb;
  return {Owned<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookies.wmClass, nullptr)),
          Owned<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookies.pid, nullptr))};
}

// What the search for a client inside a frame asks of each window: WM_STATE and its children.
struct SearchCookies {
  xcb_get_property_cookie_t state;
  xcb_query_tree_cookie_t tree;
};

std::vector<xcb_window_t> childrenTopFirst(const xcb_query_tree_reply_t* tree) {
  if (tree == nullptr) return {};
  const auto* children = xcb_query_tree_children(tree);
  std::vector<xcb_window_t> result(children, children + xcb_query_tree_children_length(tree));
  std::reverse(result.begin(), result.end());  // the server lists them bottom to top
  return result;
}

// One viewable child of the root while the scan runs.
struct Candidate {
  TopLevelWindow window;                 // frame and bounds so far; client once it is known
  Properties properties;                 // of the client, once read
  std::vector<xcb_window_t> frontier;    // the next level to search, top first
};

void notify(const ScanObserver& observer, ScanStage stage) {
  if (observer) observer(stage);
}

// What a running EWMH window manager announces, asked once per call. A stale
// _NET_SUPPORTING_WM_CHECK (its window gone, or not pointing at itself) means none runs.
const WindowManagerSupport& windowManagerSupport(Call& call) {
  if (call.windowManager) return *call.windowManager;
  auto* c = call.xcb;
  const auto& atoms = call.atoms;
  const auto checkCookie = xcb_get_property(c, 0, call.root, atoms.netSupportingWmCheck,
                                            XCB_ATOM_WINDOW, 0, 1);
  const auto supportedCookie = xcb_get_property(c, 0, call.root, atoms.netSupported,
                                                XCB_ATOM_ATOM, 0, kSupportedLength);
  const Owned<xcb_get_property_reply_t> check(xcb_get_property_reply(c, checkCookie, nullptr));
  const Owned<xcb_get_property_reply_t> supported(
      xcb_get_property_reply(c, supportedCookie, nullptr));
  auto& support = call.windowManager.emplace();
  if (!check || !supported || check->format != 32 ||
      xcb_get_property_value_length(check.get()) < 4) {
    return support;
  }
  xcb_window_t wmWindow = XCB_WINDOW_NONE;
  std::memcpy(&wmWindow, xcb_get_property_value(check.get()), 4);
  const Owned<xcb_get_property_reply_t> own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, wmWindow, atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!own || own->format != 32 || xcb_get_property_value_length(own.get()) < 4) return support;
  xcb_window_t self = XCB_WINDOW_NONE;
  std::memcpy(&self, xcb_get_property_value(own.get()), 4);
  if (self != wmWindow || supported->format != 32) return support;
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(supported.get())) / 4;
  std::vector<xcb_atom_t> list(count);
  if (count > 0) std::memcpy(list.data(), xcb_get_property_value(supported.get()), count * 4);
  const auto has = [&](xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(list.begin(), list.end(), atom) != list.end();
  };
  support.activeWindow = has(atoms.netActiveWindow);
  support.restackWindow = has(atoms.netRestackWindow);
  support.clientListStacking = has(atoms.netClientListStacking);
  return support;
}

std::vector<xcb_window_t> windowsOf(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return {};
  const auto count =
      static_cast<std::size_t>(xcb_get_property_value_length(
          const_cast<xcb_get_property_reply_t*>(reply))) / 4;
  std::vector<xcb_window_t> windows(count);
  if (count > 0) {
    std::memcpy(windows.data(),
                xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)), count * 4);
  }
  return windows;
}

// Under a window manager that lists its clients: each client's frame is the root's child it sits
// in, found by walking up from the client, one level per stage (a frame holds its client
// directly in most window managers, so this walk usually ends in the stage that asks the
// clients' parents). The front-most client of a frame is its client.
void assignClients(Call& call, std::vector<Candidate>& candidates,
                   const std::vector<xcb_window_t>& clientsBottomFirst,
                   const std::vector<xcb_query_tree_cookie_t>& parentCookies,
                   const ScanObserver& observer) {
  auto* c = call.xcb;
  std::map<xcb_window_t, std::size_t> byFrame;
  for (std::size_t i = 0; i < candidates.size(); ++i) byFrame.emplace(candidates[i].window.frame, i);
  struct Walk {
    xcb_window_t client;
    xcb_window_t at;
  };
  std::vector<Walk> walks;
  // Collected top first, so that the front-most client of a frame comes first.
  std::vector<Owned<xcb_query_tree_reply_t>> parents(parentCookies.size());
  for (std::size_t k = 0; k < parentCookies.size(); ++k) {
    parents[k].reset(xcb_query_tree_reply(c, parentCookies[k], nullptr));
  }
  const auto settle = [&](xcb_window_t client, xcb_window_t window,
                          const xcb_query_tree_reply_t* tree) {
    if (tree == nullptr) return;  // gone meanwhile
    const auto frame = byFrame.find(tree->parent == call.root ? window : tree->parent);
    if (frame != byFrame.end()) {
      auto& candidate = candidates[frame->second];
      if (candidate.window.client == XCB_WINDOW_NONE) candidate.window.client = client;
    } else if (tree->parent != call.root && tree->parent != XCB_WINDOW_NONE) {
      walks.push_back({client, tree->parent});
    }
    // A root child not among the candidates is not viewable, or came after the root's answer.
  };
  for (std::size_t k = clientsBottomFirst.size(); k-- > 0;) {
    settle(clientsBottomFirst[k], clientsBottomFirst[k], parents[k].get());
  }
  notify(observer, ScanStage::kTopLevels);
  for (int depth = 0; depth < kClientSearchDepth && !walks.empty(); ++depth) {
    const auto level = std::move(walks);
    walks.clear();
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(level.size());
    for (const auto& walk : level) cookies.push_back(xcb_query_tree(c, walk.at));
    for (std::size_t k = 0; k < level.size(); ++k) {
      const Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies[k], nullptr));
      settle(level[k].client, level[k].at, tree.get());
    }
    notify(observer, ScanStage::kClientSearch);
  }
}

// Without a list of clients: a root child with a WM_CLASS of its own is the client; below any
// other, the client is the window with WM_STATE, searched one level per stage (the root child
// itself first).
void searchClients(Call& call, std::vector<Candidate>& candidates, const ScanObserver& observer) {
  auto* c = call.xcb;
  for (int depth = 0; depth <= kClientSearchDepth; ++depth) {
    std::vector<std::pair<std::size_t, std::vector<SearchCookies>>> level;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto& candidate = candidates[i];
      if (candidate.window.client != XCB_WINDOW_NONE || candidate.frontier.empty()) continue;
      std::vector<SearchCookies> cookies;
      cookies.reserve(candidate.frontier.size());
      for (const auto window : candidate.frontier) {
        cookies.push_back({xcb_get_property(c, 0, window, call.atoms.wmState,
                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                           xcb_query_tree(c, window)});
      }
      level.emplace_back(i, std::move(cookies));
    }
    if (level.empty()) break;
    for (auto& [index, cookies] : level) {
      auto& candidate = candidates[index];
      std::vector<xcb_window_t> next;
      for (std::size_t k = 0; k < cookies.size(); ++k) {
        const Owned<xcb_get_property_reply_t> state(
            xcb_get_property_reply(c, cookies[k].state, nullptr));
        const Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies[k].tree, nullptr));
        if (candidate.window.client != XCB_WINDOW_NONE) continue;  // found: collect the rest
        if (state && present(*state)) {
          candidate.window.client = candidate.frontier[k];
        } else {
          const auto children = childrenTopFirst(tree.get());
          next.insert(next.end(), children.begin(), children.end());
        }
      }
      candidate.frontier = std::move(next);
    }
    notify(observer, ScanStage::kClientSearch);
  }
}

std::vector<TopLevelWindow> scan(Call& call, const ScanObserver& observer) {
  auto* c = call.xcb;
  const bool listed = windowManagerSupport(call).clientListStacking;
  const auto rootCookie = xcb_query_tree(c, call.root);
  xcb_get_property_cookie_t listCookie{};
  if (listed) {
    listCookie = xcb_get_property(c, 0, call.root, call.atoms.netClientListStacking,
                                  XCB_ATOM_WINDOW, 0, kClientListLength);
  }
  const Owned<xcb_query_tree_reply_t> rootTree(xcb_query_tree_reply(c, rootCookie, nullptr));
  Owned<xcb_get_property_reply_t> clientList;
  if (listed) clientList.reset(xcb_get_property_reply(c, listCookie, nullptr));
  if (!rootTree) throw std::runtime_error("no root tree");
  const auto roots = childrenTopFirst(rootTree.get());
  const auto clients = windowsOf(clientList.get());
  notify(observer, ScanStage::kRootChildren);

  // Stage: each child's attributes and geometry; with a client list, each client's parent;
  // without, each child's own properties.
  struct TopCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    PropertyCookies properties;
  };
  std::vector<TopCookies> topCookies;
  topCookies.reserve(roots.size());
  for (const auto window : roots) {
    topCookies.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                          listed ? PropertyCookies{} : requestProperties(call, window)});
  }
  std::vector<xcb_query_tree_cookie_t> parentCookies;
  parentCookies.reserve(clients.size());
  for (const auto client : clients) parentCookies.push_back(xcb_query_tree(c, client));

  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, topCookies[i].attributes, nullptr));
    const Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, topCookies[i].geometry, nullptr));
    Properties own;
    if (!listed) own = collectProperties(call, topCookies[i].properties);
    if (!attributes || !geometry || (!listed && !own.complete())) continue;  // gone meanwhile
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    Candidate candidate;
    candidate.window.frame = roots[i];
    const std::int64_t border = geometry->border_width;
    candidate.window.bounds = platform::BoundsDictionary{
        std::int64_t{geometry->x}, std::int64_t{geometry->y},
        std::int64_t{geometry->width} + 2 * border, std::int64_t{geometry->height} + 2 * border};
    if (!listed) {
      if (present(*own.wmClass)) {
        candidate.window.client = roots[i];
      } else {
        candidate.frontier = {roots[i]};
      }
      candidate.properties = std::move(own);
    }
    candidates.push_back(std::move(candidate));
  }
  if (listed) {
    assignClients(call, candidates, clients, parentCookies, observer);
  } else {
    notify(observer, ScanStage::kTopLevels);
    searchClients(call, candidates, observer);
  }

  // Stage: the properties of every client not read yet. A frame without a client shows its own.
  std::vector<std::pair<std::size_t, PropertyCookies>> pending;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto& window = candidates[i].window;
    if (window.client == XCB_WINDOW_NONE) window.client = window.frame;
    if (!candidates[i].properties.complete() || window.client != window.frame) {
      pending.emplace_back(i, requestProperties(call, window.client));
    }
  }
  std::vector<bool> gone(candidates.size(), false);
  for (auto& [index, cookies] : pending) {
    auto properties = collectProperties(call, cookies);
    auto& candidate = candidates[index];
    if (properties.complete()) {
      candidate.properties = std::move(properties);
    } else if (candidate.properties.complete()) {
      candidate.window.client = candidate.window.frame;  // the client went: the frame's own
    } else {
      gone[index] = true;  // the window went since its attributes were read
    }
  }
  if (!pending.empty()) notify(observer, ScanStage::kClients);

  std::vector<TopLevelWindow> result;
  result.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (gone[i]) continue;
    auto& candidate = candidates[i];
    candidate.window.ownerName = ownerNameOf(*candidate.properties.wmClass, call.atoms);
    candidate.window.ownerPID = ownerPidOf(*candidate.properties.pid);
    result.push_back(std::move(candidate.window));
  }
  return result;
}

void sendToWindowManager(Call& call, xcb_window_t window, xcb_atom_t type,
                         std::array<std::uint32_t, 5> data) noexcept {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::copy(data.begin(), data.end(), message.data.data32);
  xcb_send_event(call.xcb, 0, call.root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
}

std::optional<xcb_window_t> activeWindow(Call& call) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return std::nullopt;
  const Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, call.root, call.atoms.netActiveWindow, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  xcb_window_t window = XCB_WINDOW_NONE;
  std::memcpy(&window, xcb_get_property_value(reply.get()), 4);
  return window;
}

// True once the window manager names the window active; false when it has not within the wait.
// The root's property changes are heard for the length of the wait, so that it ends as soon as
// the window manager sets _NET_ACTIVE_WINDOW, not at a later look.
bool waitUntilActive(Call& call, xcb_window_t window) noexcept {
  auto* c = call.connection();
  if (c == nullptr) return false;
  const auto deadline = Clock::now() + kActivationWait;
  // Selected before the first read, so that no change after it goes unheard.
  const std::uint32_t hear[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_change_window_attributes(c, call.root, XCB_CW_EVENT_MASK, hear);
  const auto activeWindowChanged = [&](const xcb_generic_event_t& event) {
    if (eventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    return notify.window == call.root && notify.atom == call.atoms.netActiveWindow;
  };
  bool active = false;
  for (;;) {
    if (activeWindow(call) == window) {
      active = true;
      break;
    }
    if (Clock::now() >= deadline || call.connection() == nullptr) break;
    waitForEvent(call, deadline, activeWindowChanged);
  }
  if (auto* still = call.connection()) {
    const std::uint32_t quiet[] = {XCB_EVENT_MASK_NO_EVENT};
    xcb_change_window_attributes(still, call.root, XCB_CW_EVENT_MASK, quiet);
  }
  return active;
}

// The process's windows in the latest copy of this call, taking a copy when there is none.
std::vector<TopLevelWindow> windowsOfPid(Call& call, std::int32_t pid) {
  if (!call.latestScan) call.latestScan = scan(call, {});
  std::vector<TopLevelWindow> mine;
  for (const auto& window : *call.latestScan) {
    const auto* owner = std::get_if<std::int64_t>(&window.ownerPID);
    if (owner != nullptr && *owner == pid) mine.push_back(window);
  }
  return mine;
}

}  // namespace

std::optional<std::vector<TopLevelWindow>> topLevelWindows(Call* call,
                                                           const ScanObserver& observer) noexcept {
  if (call == nullptr || call->connection() == nullptr) return std::nullopt;
  try {
    call->forgetScan();
    auto windows = scan(*call, observer);
    if (call->connection() == nullptr) return std::nullopt;  // broke during the scan
    call->latestScan = windows;
    return windows;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ttsremote::x11

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

using namespace x11;

std::optional<WindowList> copyWindowInfo(Context* call, std::uint32_t,
                                                   std::uint32_t) noexcept {
  // Only the on-screen list is ever asked for (option 1, relative to no window).
  const auto windows = topLevelWindows(call);
  if (!windows) return std::nullopt;
  try {
    WindowList list;
    list.reserve(windows->size());
    for (const auto& window : *windows) {
      list.push_back({window.ownerName, window.ownerPID, window.bounds});
    }
    return list;
  } catch (...) {
    return std::nullopt;
  }
}

// An application is running, for this desktop, while it has a viewable top-level window.
std::optional<Application> runningApplication(Context* call,
                                                        std::int32_t pid) noexcept {
  if (call == nullptr || call->connection() == nullptr) return std::nullopt;
  try {
    if (windowsOfPid(*call, pid).empty()) return std::nullopt;
    return Application{pid};
  } catch (...) {
    return std::nullopt;
  }
}

// All the process's windows raised, keeping their order (the back-most first, so the front-most
// ends on top), then the front-most one activated: through the window manager where it offers
// _NET_ACTIVE_WINDOW (waiting, bounded, until it has done so, since the input that follows
// must reach the window), else by giving it the focus ourselves.
bool activateApplication(Context* call, const Application& application,
                         std::uint64_t options) noexcept {
  if (call == nullptr || call->connection() == nullptr) return false;
  try {
    auto* c = call->xcb;
    const auto windows = windowsOfPid(*call, application.pid);
    call->forgetScan();  // raising and activating change the stacking order
    if (windows.empty()) return false;
    const auto& support = windowManagerSupport(*call);
    const bool allWindows = (options & platform::kActivateAllWindows) != 0;
    const auto& front = windows.front();
    if (allWindows) {
      for (auto it = windows.rbegin(); it + 1 != windows.rend(); ++it) {
        if (support.activeWindow && support.restackWindow) {
          sendToWindowManager(*call, it->client, call->atoms.netRestackWindow,
                              {kSourceIndicationPager, XCB_WINDOW_NONE, kRestackAbove, 0, 0});
        } else {
          const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
          xcb_configure_window(c, it->client, XCB_CONFIG_WINDOW_STACK_MODE, above);
        }
      }
    }
    bool accepted = true;
    if (support.activeWindow) {
      sendToWindowManager(*call, front.client, call->atoms.netActiveWindow,
                          {kSourceIndicationPager, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
      xcb_flush(c);
      accepted = waitUntilActive(*call, front.client);
    } else {
      const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
      xcb_configure_window(c, front.client, XCB_CONFIG_WINDOW_STACK_MODE, above);
      const auto cookie = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                      front.client, XCB_CURRENT_TIME);
      const Owned<xcb_generic_error_t> error(xcb_request_check(c, cookie));
      accepted = !error;
    }
    xcb_flush(c);
    return accepted && call->connection() != nullptr;
  } catch (...) {
    return false;
  }
}

}  // namespace ttsremote::platform
