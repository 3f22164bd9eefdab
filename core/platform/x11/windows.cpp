// The window list and activation: the root's viewable children, front to back, each read with
// pipelined requests (every stage sends all its requests, then collects the replies), and kept
// current for the rest of the call by the server's events.

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "call.h"
#include "x11.h"

namespace ttsremote::x11 {
namespace {

// The longest request a copy of the window list sends for one fact (GetProperty), for pacing.
constexpr std::size_t kLongestRead = 24;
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
// Activation raises at most this many of the process's windows, the front-most ones, keeping
// their order: enough for any editor's windows, and a bound for a client that has thousands.
constexpr std::size_t kMostWindowsRaised = 64;
// The size on the wire of a restacking request (ConfigureWindow with one value) and of a message
// to the window manager (SendEvent), for pacing.
constexpr std::size_t kConfigureSize = 16;
constexpr std::size_t kSendEventSize = 44;
// A window manager activates in its own time: how long to wait, answering clipboard requests,
// for it to say it has (the root's _NET_ACTIVE_WINDOW).
constexpr auto kActivationWait = std::chrono::milliseconds(500);
// What the kept list hears: on the root, its children's structure and its own properties (the
// client list, the window manager's announcements); on every other window it reads, the window's
// own structure, its children's and its properties.
constexpr std::uint32_t kRootEvents =
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t kWatchedEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                         XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                         XCB_EVENT_MASK_PROPERTY_CHANGE;
// X-Resource QueryClientIds (version 1.2): every client (client 0), its local process id.
constexpr std::uint8_t kQueryClientIds = 4;
constexpr std::uint32_t kAllClients = 0;
constexpr std::uint32_t kLocalClientPidMask = 2;
constexpr std::size_t kReplyHeader = 32;     // bytes before a reply's list
constexpr std::size_t kClientIdHeader = 12;  // client, mask and length before a value
// An error's code for a window that does not exist (BadWindow).
constexpr std::uint8_t kBadWindow = 3;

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

std::string_view valueOf(const xcb_get_property_reply_t& reply) noexcept {
  auto& r = const_cast<xcb_get_property_reply_t&>(reply);
  return {static_cast<const char*>(xcb_get_property_value(&r)),
          static_cast<std::size_t>(xcb_get_property_value_length(&r))};
}

// The class part of WM_CLASS: "instance\0class\0". Absent without the property; Other when it is
// not a string of bytes or holds no complete class part.
ClassFact classOf(const xcb_get_property_reply_t& reply, const Atoms& atoms) {
  if (!present(reply)) return {false, platform::Absent{}};
  if (reply.format != 8 || (reply.type != XCB_ATOM_STRING && reply.type != atoms.utf8String)) {
    return {true, platform::Other{}};
  }
  const auto value = valueOf(reply);
  const auto instanceEnd = value.find('\0');
  if (instanceEnd == std::string_view::npos) return {true, platform::Other{}};
  auto className = value.substr(instanceEnd + 1);
  const auto classEnd = className.find('\0');
  if (classEnd != std::string_view::npos) {
    className = className.substr(0, classEnd);
  } else if (reply.bytes_after > 0) {
    return {true, platform::Other{}};  // cut off by the length read: not the whole name
  }
  return {true, textOfClass(className)};
}

// _NET_WM_PID: one CARDINAL. Absent without the property; Other in any other shape.
platform::Value pidOf(const xcb_get_property_reply_t& reply) noexcept {
  if (!present(reply)) return platform::Absent{};
  if (reply.type != XCB_ATOM_CARDINAL || reply.format != 32 || valueOf(reply).size() < 4) {
    return platform::Other{};
  }
  std::uint32_t pid = 0;
  std::memcpy(&pid, valueOf(reply).data(), 4);
  return std::int64_t{pid};
}

void notify(const ScanObserver& observer, ScanStage stage) {
  if (observer) observer(stage);
}

std::vector<xcb_window_t> wordsOf(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
  if (reply == nullptr || reply->type != type || reply->format != 32) return {};
  const auto value = valueOf(*reply);
  std::vector<xcb_window_t> words(value.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), value.data(), words.size() * 4);
  return words;
}

// ----- The kept list: what each event may have changed ------------------------------------------

KnownWindow& known(Context& call, xcb_window_t window) { return call.kept.windows[window]; }

const KnownWindow* find(const Context& call, xcb_window_t window) noexcept {
  const auto found = call.kept.windows.find(window);
  return found == call.kept.windows.end() ? nullptr : &found->second;
}

// Selects the events that can change what is read of the window, before the first read of it,
// while the call keeps its list.
void watch(Context& call, xcb_window_t window) {
  if (call.kept.keeping && window != call.root) selectEvents(call, window, kWatchedEvents);
}

template <typename Fact>
void drop(Context& call, Fact& fact) noexcept {
  if (!fact) return;
  fact.reset();
  call.kept.result.reset();
  call.kept.scanned.reset();
}

template <typename Member>
void dropFact(Context& call, xcb_window_t window, Member member) noexcept {
  const auto found = call.kept.windows.find(window);
  if (found != call.kept.windows.end()) drop(call, found->second.*member);
}

void dropTree(Context& call, xcb_window_t window) noexcept {
  dropFact(call, window, &KnownWindow::tree);
}

// The tree of the window's parent, as far as it is known.
void dropParentTree(Context& call, xcb_window_t window) noexcept {
  const auto* entry = find(call, window);
  if (entry != nullptr && entry->tree) dropTree(call, entry->tree->parent);
}

void dropPids(Context& call) noexcept { drop(call, call.kept.pids); }

void dropEverything(Context& call) noexcept {
  auto& kept = call.kept;
  kept.windows.clear();
  kept.clientList.reset();
  kept.pids.reset();
  kept.result.reset();
  kept.scanned.reset();
}

// The window is gone: nothing of it is kept, and no selection of ours is left on it.
void forget(Context& call, xcb_window_t window) noexcept {
  dropParentTree(call, window);
  if (call.kept.windows.erase(window) > 0) {
    call.kept.result.reset();
    call.kept.scanned.reset();
  }
  call.selected.erase(window);
}

// True when the window's sibling below it is `below` in the kept tree: a configure that did not
// restack it.
bool stillAbove(const Context& call, xcb_window_t parent, xcb_window_t window, xcb_window_t below) {
  const auto* entry = find(call, parent);
  if (entry == nullptr || !entry->tree) return true;  // nothing kept to go stale
  const auto& children = entry->tree->children;
  const auto at = std::find(children.begin(), children.end(), window);
  if (at == children.end()) return false;
  return (at == children.begin() ? xcb_window_t{XCB_WINDOW_NONE} : *(at - 1)) == below;
}

// ----- Reading ------------------------------------------------------------------------------------

// A window's owner as X-Resource knows it: the client whose resource-id base the id carries.
std::uint32_t clientBaseOf(const Context& call, xcb_window_t window) noexcept {
  return window & ~call.resourceIdMask;
}

std::optional<std::int64_t> resourcePidOf(const Context& call, xcb_window_t window) {
  if (!call.kept.pids) return std::nullopt;
  const auto found = call.kept.pids->find(clientBaseOf(call, window));
  if (found == call.kept.pids->end()) return std::nullopt;
  return found->second;
}

// X-Resource QueryClientIds for every client, asking for local process ids only.
unsigned int requestClientPids(Context& call) noexcept {
  struct {
    std::uint8_t major = 0;   // filled in by XCB
    std::uint8_t minor = 0;   // filled in by XCB
    std::uint16_t length = 0; // filled in by XCB
    std::uint32_t specs = 1;
    std::uint32_t client = kAllClients;
    std::uint32_t mask = kLocalClientPidMask;
  } request;
  static_assert(sizeof request == 16);
  xcb_protocol_request_t protocol{1, &resourceExtension(), kQueryClientIds, 0};
  iovec parts[3];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  return xcb_send_request(call.xcb, XCB_REQUEST_CHECKED, parts + 2, &protocol);
}

// The reply: a list of (client, mask, length in bytes, values); a pid is one CARD32 value.
std::unordered_map<std::uint32_t, std::int64_t> clientPidsOf(const void* reply) {
  std::unordered_map<std::uint32_t, std::int64_t> pids;
  if (reply == nullptr) return pids;
  const auto* bytes = static_cast<const std::uint8_t*>(reply);
  std::uint32_t words = 0, count = 0;
  std::memcpy(&words, bytes + 4, 4);
  std::memcpy(&count, bytes + 8, 4);
  const std::size_t end = kReplyHeader + std::size_t{words} * 4;
  std::size_t at = kReplyHeader;
  for (std::uint32_t i = 0; i < count && at + kClientIdHeader <= end; ++i) {
    std::uint32_t client = 0, mask = 0, length = 0;
    std::memcpy(&client, bytes + at, 4);
    std::memcpy(&mask, bytes + at + 4, 4);
    std::memcpy(&length, bytes + at + 8, 4);
    at += kClientIdHeader;
    if (length > end - at) break;
    if ((mask & kLocalClientPidMask) != 0 && length == 4) {
      std::uint32_t pid = 0;
      std::memcpy(&pid, bytes + at, 4);
      pids[client] = std::int64_t{pid};
    }
    at += (length + 3) / 4 * 4;
  }
  return pids;
}

// What a running EWMH window manager announces, asked once per call (again only when the root
// says it changed). A stale _NET_SUPPORTING_WM_CHECK (its window gone, or not pointing at itself)
// means none runs.
const WindowManagerSupport& windowManagerSupport(Context& call) {
  if (call.windowManager) return *call.windowManager;
  auto* c = call.xcb;
  const auto& atoms = call.atoms;
  const auto check = awaitReply<xcb_get_property_reply_t>(
      call, xcb_get_property(c, 0, call.root, atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1));
  const auto supported = awaitReply<xcb_get_property_reply_t>(
      call, xcb_get_property(c, 0, call.root, atoms.netSupported, XCB_ATOM_ATOM, 0,
                             kSupportedLength));
  auto& support = call.windowManager.emplace();
  const auto wm = wordsOf(check.get(), XCB_ATOM_WINDOW);
  if (wm.empty() || !supported) return support;
  const auto own = awaitReply<xcb_get_property_reply_t>(
      call, xcb_get_property(c, 0, wm.front(), atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1));
  const auto self = wordsOf(own.get(), XCB_ATOM_WINDOW);
  if (self.empty() || self.front() != wm.front()) return support;
  const auto list = wordsOf(supported.get(), XCB_ATOM_ATOM);
  const auto has = [&](xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(list.begin(), list.end(), atom) != list.end();
  };
  support.activeWindow = has(atoms.netActiveWindow);
  support.restackWindow = has(atoms.netRestackWindow);
  support.clientListStacking = has(atoms.netClientListStacking);
  return support;
}

// Requests for the facts of windows that the kept list lacks, sent together and collected in
// order into the list. A fact whose reply is an error (its window gone) stays unknown. Replies are
// taken in the order their requests went out: XCB keeps the ones read ahead in a list that it
// searches from the oldest, so any other order costs a walk past every earlier one.
class Reads {
 public:
  explicit Reads(Context& call) : call_(call) {}

  void tree(xcb_window_t window) {
    watch(call_, window);
    if (!known(call_, window).tree && paced()) {
      ask(Fact::kTree, window, xcb_query_tree(call_.xcb, window));
    }
  }
  void topLevel(xcb_window_t window) {  // the root's events cover these: nothing to select
    auto& entry = known(call_, window);
    if (!entry.attributes && paced()) {
      ask(Fact::kAttributes, window, xcb_get_window_attributes(call_.xcb, window));
    }
    if (!entry.geometry && paced()) ask(Fact::kGeometry, window, xcb_get_geometry(call_.xcb, window));
  }
  void wmClass(xcb_window_t window) {
    watch(call_, window);
    if (known(call_, window).wmClass || !paced()) return;
    ask(Fact::kClass, window,
        xcb_get_property(call_.xcb, 0, window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         kWmClassLength));
  }
  // _NET_WM_PID, where X-Resource does not know the window's process.
  void pid(xcb_window_t window) {
    if (resourcePidOf(call_, window)) return;
    watch(call_, window);
    if (known(call_, window).netWmPid || !paced()) return;
    ask(Fact::kPid, window,
        xcb_get_property(call_.xcb, 0, window, call_.atoms.netWmPid, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         1));
  }
  void wmState(xcb_window_t window) {
    watch(call_, window);
    if (known(call_, window).wmState || !paced()) return;
    ask(Fact::kState, window,
        xcb_get_property(call_.xcb, 0, window, call_.atoms.wmState, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         0));
  }
  bool any() const noexcept { return !asked_.empty(); }

  // Every cookie is collected, so that no reply is left behind in XCB's queue.
  void collect() {
    for (const auto& asked : asked_) {
      const Owned<void> reply(awaitReply(call_, asked.sequence));
      if (!reply) continue;
      auto& entry = known(call_, asked.window);
      switch (asked.fact) {
        case Fact::kTree: {
          const auto* r = static_cast<const xcb_query_tree_reply_t*>(reply.get());
          const auto* children = xcb_query_tree_children(r);
          entry.tree = Tree{r->parent, {children, children + xcb_query_tree_children_length(r)}};
          break;
        }
        case Fact::kAttributes: {
          const auto* r = static_cast<const xcb_get_window_attributes_reply_t*>(reply.get());
          entry.attributes = Attributes{r->map_state, r->_class};
          break;
        }
        case Fact::kGeometry: {
          const auto* r = static_cast<const xcb_get_geometry_reply_t*>(reply.get());
          entry.geometry = Geometry{r->x, r->y, r->width, r->height, r->border_width};
          break;
        }
        case Fact::kClass:
          entry.wmClass = classOf(*static_cast<const xcb_get_property_reply_t*>(reply.get()),
                                  call_.atoms);
          break;
        case Fact::kPid:
          entry.netWmPid = pidOf(*static_cast<const xcb_get_property_reply_t*>(reply.get()));
          break;
        case Fact::kState:
          entry.wmState = present(*static_cast<const xcb_get_property_reply_t*>(reply.get()));
          break;
      }
    }
    asked_.clear();
  }

 private:
  enum class Fact { kTree, kAttributes, kGeometry, kClass, kPid, kState };
  struct Asked {
    Fact fact;
    xcb_window_t window;
    unsigned int sequence;
  };
  template <typename Cookie>
  void ask(Fact fact, xcb_window_t window, Cookie cookie) {
    asked_.push_back({fact, window, cookie.sequence});
  }
  // Before each request: a round trip whenever the server may not have read what went before,
  // so that thousands of windows' requests never wait on a server that stopped reading; false
  // once the connection is given up (nothing more is sent on it then).
  bool paced() noexcept {
    paceOutput(call_, kLongestRead);
    return call_.connection() != nullptr;
  }

  Context& call_;
  std::vector<Asked> asked_;
};

// The owner facts of a window, once read: WM_CLASS, and the pid where one is needed.
bool ownerKnown(Context& call, xcb_window_t window) {
  const auto* entry = find(call, window);
  return entry != nullptr && entry->wmClass && (resourcePidOf(call, window) || entry->netWmPid);
}

std::vector<xcb_window_t> childrenTopFirst(const Context& call, xcb_window_t window) {
  const auto* entry = find(call, window);
  if (entry == nullptr || !entry->tree) return {};
  return {entry->tree->children.rbegin(), entry->tree->children.rend()};
}

// One viewable child of the root while the scan runs.
struct Candidate {
  xcb_window_t frame = XCB_WINDOW_NONE;
  xcb_window_t client = XCB_WINDOW_NONE;  // once known
  std::vector<xcb_window_t> frontier;     // the next level to search, top first
};

// Under a window manager that lists its clients: each client's frame is the root's child it sits
// in, found by walking up from the client, one level per stage (a frame holds its client
// directly in most window managers, so this walk usually ends with the clients' own trees, read
// with the top levels). The front-most client of a frame is its client.
void assignClients(Context& call, Reads& reads, std::vector<Candidate>& candidates,
                   const std::vector<xcb_window_t>& clientsBottomFirst,
                   const ScanObserver& observer) {
  std::unordered_map<xcb_window_t, std::size_t> byFrame;
  byFrame.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) byFrame.emplace(candidates[i].frame, i);
  struct Walk {
    xcb_window_t client;
    xcb_window_t at;
  };
  std::vector<Walk> walks;
  walks.reserve(clientsBottomFirst.size());
  for (auto it = clientsBottomFirst.rbegin(); it != clientsBottomFirst.rend(); ++it) {
    walks.push_back({*it, *it});
  }
  for (int depth = 0; !walks.empty(); ++depth) {
    std::vector<Walk> next;
    for (const auto& walk : walks) {
      const auto* entry = find(call, walk.at);
      if (entry == nullptr || !entry->tree) continue;  // gone meanwhile
      const auto parent = entry->tree->parent;
      const auto frame = byFrame.find(parent == call.root ? walk.at : parent);
      if (frame != byFrame.end()) {
        auto& candidate = candidates[frame->second];
        if (candidate.client == XCB_WINDOW_NONE) candidate.client = walk.client;
      } else if (parent != call.root && parent != XCB_WINDOW_NONE) {
        next.push_back({walk.client, parent});
      }
      // A root child not among the candidates is not viewable, or came after the root's answer.
    }
    notify(observer, depth == 0 ? ScanStage::kTopLevels : ScanStage::kClientSearch);
    if (depth == kClientSearchDepth) break;
    walks = std::move(next);
    for (const auto& walk : walks) reads.tree(walk.at);
    reads.collect();
  }
}

// Without a list of clients: a root child with a WM_CLASS of its own is the client; below any
// other, the client is the window with WM_STATE, searched one level per stage (the root child
// itself first).
void searchClients(Context& call, Reads& reads, std::vector<Candidate>& candidates,
                   const ScanObserver& observer) {
  for (int depth = 0; depth <= kClientSearchDepth; ++depth) {
    bool searching = false;
    for (auto& candidate : candidates) {
      if (candidate.client != XCB_WINDOW_NONE || candidate.frontier.empty()) continue;
      searching = true;
      for (const auto window : candidate.frontier) {
        reads.wmState(window);
        reads.tree(window);
      }
    }
    if (!searching) break;
    reads.collect();
    for (auto& candidate : candidates) {
      if (candidate.client != XCB_WINDOW_NONE || candidate.frontier.empty()) continue;
      std::vector<xcb_window_t> next;
      for (const auto window : candidate.frontier) {
        const auto* entry = find(call, window);
        if (entry != nullptr && entry->wmState && *entry->wmState) {
          candidate.client = window;
          break;
        }
        const auto children = childrenTopFirst(call, window);
        next.insert(next.end(), children.begin(), children.end());
      }
      candidate.frontier = std::move(next);
    }
    notify(observer, ScanStage::kClientSearch);
  }
}

// A later copy in the call: one round trip, so that every event the server sent before it is
// here, and each of them applied.
void catchUp(Context& call) noexcept {
  roundTrip(call);
  auto* c = call.connection();
  if (c == nullptr) return;
  while (auto* raw = xcb_poll_for_event(c)) {
    const Owned<xcb_generic_event_t> event(raw);
    dispatchEvent(call, *event);
  }
}

// The start of a copy. The first copy of a call selects no events: most calls look once. A call
// that copies again keeps its list from then on: the second copy selects the events before it
// reads afresh, and every later one catches up with them first. True when the kept facts are
// current, so that an unchanged result may be reused.
bool beginCopy(Context& call) {
  auto& kept = call.kept;
  if (kept.keeping) {
    catchUp(call);
    if (call.connection() == nullptr) throw std::runtime_error("connection lost");
    return true;
  }
  // What an earlier copy read was not watched: nothing of it is kept.
  dropEverything(call);
  if (call.copied) {
    // Selected before the first read, so that no change after a read goes unheard.
    selectEvents(call, call.root, kRootEvents);
    kept.keeping = true;
  }
  call.copied = true;
  return false;
}

// The first stage of a copy: the root's tree, the window manager's client list (when `list` and
// not kept), the clients' process ids (when not kept), and what `askMore` asks with them,
// collected by `collectMore`. Returns the root's children, top first; throws without the tree.
std::vector<xcb_window_t> rootStage(Context& call, Reads& reads, bool list,
                                    const std::function<void()>& askMore = {},
                                    const std::function<void()>& collectMore = {}) {
  auto& kept = call.kept;
  reads.tree(call.root);
  if (askMore) askMore();
  xcb_get_property_cookie_t listCookie{};
  const bool readList = list && !kept.clientList;
  if (readList) {
    listCookie = xcb_get_property(call.xcb, 0, call.root, call.atoms.netClientListStacking,
                                  XCB_ATOM_WINDOW, 0, kClientListLength);
  }
  const bool readPids = call.haveResource && !kept.pids;
  const unsigned int pidsSequence = readPids ? requestClientPids(call) : 0;
  reads.collect();
  if (collectMore) collectMore();
  if (readList) {
    const auto reply = awaitReply<xcb_get_property_reply_t>(call, listCookie);
    kept.clientList = wordsOf(reply.get(), XCB_ATOM_WINDOW);
  }
  if (readPids) {
    const Owned<void> reply(awaitReply(call, pidsSequence));
    kept.pids = clientPidsOf(reply.get());
  }
  if (find(call, call.root) == nullptr || !find(call, call.root)->tree) {
    throw std::runtime_error("no root tree");
  }
  return childrenTopFirst(call, call.root);
}

// The list as it is now; valid until the next event is dispatched. Throws when it cannot be had.
const std::vector<TopLevelWindow>& scan(Context& call, const ScanObserver& observer) {
  auto& kept = call.kept;
  if (beginCopy(call) && kept.result && !observer) return *kept.result;
  const bool listed = windowManagerSupport(call).clientListStacking;

  // Stage: the root's children, the window manager's client list, the clients' process ids.
  Reads reads(call);
  const auto roots = rootStage(call, reads, listed);
  const std::vector<xcb_window_t> noClients;
  const auto& clients = listed && kept.clientList ? *kept.clientList : noClients;
  notify(observer, ScanStage::kRootChildren);

  // Stage: each child's attributes and geometry; with a client list, each client's tree (for its
  // parent); without, each child's own properties.
  for (const auto window : roots) {
    reads.topLevel(window);
    if (!listed) {
      reads.wmClass(window);
      reads.pid(window);
    }
  }
  for (const auto client : clients) reads.tree(client);
  reads.collect();

  std::vector<Candidate> candidates;
  candidates.reserve(roots.size());
  for (const auto window : roots) {
    const auto* entry = find(call, window);
    if (entry == nullptr || !entry->attributes || !entry->geometry) continue;  // gone meanwhile
    if (!listed && !ownerKnown(call, window)) continue;
    if (entry->attributes->mapState != XCB_MAP_STATE_VIEWABLE ||
        entry->attributes->windowClass == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    Candidate candidate;
    candidate.frame = window;
    if (!listed) {
      if (entry->wmClass->present) {
        candidate.client = window;
      } else {
        candidate.frontier = {window};
      }
    }
    candidates.push_back(std::move(candidate));
  }
  if (listed) {
    assignClients(call, reads, candidates, clients, observer);
  } else {
    notify(observer, ScanStage::kTopLevels);
    searchClients(call, reads, candidates, observer);
  }

  // Stage: the owner of every client not read yet. A frame without a client shows its own.
  for (auto& candidate : candidates) {
    if (candidate.client == XCB_WINDOW_NONE) candidate.client = candidate.frame;
    reads.wmClass(candidate.client);
    reads.pid(candidate.client);
  }
  if (reads.any()) {
    reads.collect();
    notify(observer, ScanStage::kClients);
  }

  std::vector<TopLevelWindow> result;
  result.reserve(candidates.size());
  for (auto& candidate : candidates) {
    if (!ownerKnown(call, candidate.client)) {
      if (candidate.client == candidate.frame || !ownerKnown(call, candidate.frame)) {
        continue;  // the window went since its attributes were read
      }
      candidate.client = candidate.frame;  // the client went: the frame's own
    }
    const auto& client = *find(call, candidate.client);
    const auto& geometry = *find(call, candidate.frame)->geometry;
    const std::int64_t border = geometry.border;
    const auto pid = resourcePidOf(call, candidate.client);
    result.push_back({candidate.frame, candidate.client, client.wmClass->owner,
                      pid ? platform::Value{*pid} : *client.netWmPid,
                      platform::BoundsDictionary{std::int64_t{geometry.x}, std::int64_t{geometry.y},
                                                 std::int64_t{geometry.width} + 2 * border,
                                                 std::int64_t{geometry.height} + 2 * border}});
  }
  kept.result = std::move(result);
  if (call.connection() == nullptr) throw std::runtime_error("connection lost");
  return *kept.result;
}

// ----- The copy a scan takes: owner names of all, the rest for the target's windows only ---------

// The window manager's announcements, read in the copy's own stages when the call has not had
// them yet: the check and _NET_SUPPORTED with the root's tree, the check window's own check with
// the owner names.
class WindowManagerLook {
 public:
  explicit WindowManagerLook(Context& call) : call_(call), needed_(!call.windowManager) {}
  void askRoot() {
    if (!needed_) return;
    auto* c = call_.xcb;
    check_ = xcb_get_property(c, 0, call_.root, call_.atoms.netSupportingWmCheck,
                              XCB_ATOM_WINDOW, 0, 1).sequence;
    supported_ = xcb_get_property(c, 0, call_.root, call_.atoms.netSupported, XCB_ATOM_ATOM, 0,
                                  kSupportedLength).sequence;
  }
  void collectRoot() {
    if (!needed_) return;
    checkReply_.reset(static_cast<xcb_get_property_reply_t*>(awaitReply(call_, check_)));
    supportedReply_.reset(static_cast<xcb_get_property_reply_t*>(awaitReply(call_, supported_)));
  }
  void askOwn() {
    if (!needed_) return;
    const auto wm = wordsOf(checkReply_.get(), XCB_ATOM_WINDOW);
    if (wm.empty() || !supportedReply_) return;
    wm_ = wm.front();
    own_ = xcb_get_property(call_.xcb, 0, wm_, call_.atoms.netSupportingWmCheck, XCB_ATOM_WINDOW,
                            0, 1).sequence;
    askedOwn_ = true;
  }
  // What the window manager supports, once the owner names' stage is collected.
  const WindowManagerSupport& support() {
    if (!needed_) return windowManagerSupport(call_);  // what the call had asked already
    needed_ = false;
    auto& support = call_.windowManager.emplace();
    if (!askedOwn_) return support;
    const Owned<xcb_get_property_reply_t> own(
        static_cast<xcb_get_property_reply_t*>(awaitReply(call_, own_)));
    const auto self = wordsOf(own.get(), XCB_ATOM_WINDOW);
    if (self.empty() || self.front() != wm_) return support;
    const auto list = wordsOf(supportedReply_.get(), XCB_ATOM_ATOM);
    const auto has = [&](xcb_atom_t atom) {
      return atom != XCB_ATOM_NONE && std::find(list.begin(), list.end(), atom) != list.end();
    };
    support.activeWindow = has(call_.atoms.netActiveWindow);
    support.restackWindow = has(call_.atoms.netRestackWindow);
    support.clientListStacking = has(call_.atoms.netClientListStacking);
    return support;
  }

 private:
  Context& call_;
  bool needed_;
  unsigned int check_ = 0, supported_ = 0, own_ = 0;
  bool askedOwn_ = false;
  xcb_window_t wm_ = XCB_WINDOW_NONE;
  Owned<xcb_get_property_reply_t> checkReply_, supportedReply_;
};

bool named(const KnownWindow* entry, std::string_view target) {
  if (entry == nullptr || !entry->wmClass) return false;
  const auto* name = std::get_if<std::string>(&entry->wmClass->owner);
  return name != nullptr && *name == target;
}

bool viewable(const KnownWindow* entry) {
  return entry != nullptr && entry->attributes && entry->geometry &&
         entry->attributes->mapState == XCB_MAP_STATE_VIEWABLE &&
         entry->attributes->windowClass != XCB_WINDOW_CLASS_INPUT_ONLY;
}

// The copy a plug-in's scan takes, for one owner name: the owner name of every window, and the
// attributes, geometry, parent and process id only of the windows that carry that name. Its
// entries of that name are what the whole copy (scan) gives, in the same order; the others show
// their own class as far as it was read, or none, with no pid or bounds, and are not checked to
// be viewable. Under a window manager that lists its clients each frame is taken to hold one
// client, as every such window manager does.
WindowsRef scanFor(Context& call, std::string_view target) {
  auto& kept = call.kept;
  if (beginCopy(call) && kept.scanned && kept.scannedFor == target) return kept.scanned;
  WindowManagerLook manager(call);

  // Stage: the root's children, the window manager's announcements and client list (asked
  // before the window manager is known to keep one), the clients' process ids.
  Reads reads(call);
  const auto roots = rootStage(call, reads,
                               !call.windowManager || call.windowManager->clientListStacking,
                               [&] { manager.askRoot(); }, [&] { manager.collectRoot(); });

  // Stage: the owner name of every root child and every listed client (the window manager's own
  // check with them).
  manager.askOwn();
  const std::vector<xcb_window_t> noClients;
  const auto& listedClients = kept.clientList ? *kept.clientList : noClients;
  for (const auto window : roots) reads.wmClass(window);
  for (const auto client : listedClients) reads.wmClass(client);
  reads.collect();
  const bool listed = manager.support().clientListStacking;
  const auto& clients = listed ? listedClients : noClients;
  std::unordered_set<xcb_window_t> rootSet(roots.begin(), roots.end());

  // Stage: the target's windows: a listed client's parent and pid; a root child's attributes,
  // geometry and pid. Without a client list, a root child without WM_CLASS has its attributes
  // read too, to search below it for its client.
  std::vector<xcb_window_t> targetClients;  // top first
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    if (rootSet.count(*it) == 0 && named(find(call, *it), target)) targetClients.push_back(*it);
  }
  std::vector<Candidate> searched;
  for (const auto window : roots) {
    const auto* entry = find(call, window);
    if (entry == nullptr || !entry->wmClass) continue;  // gone meanwhile
    if (named(entry, target)) {
      reads.topLevel(window);
      reads.pid(window);
    } else if (!listed && !entry->wmClass->present) {
      reads.topLevel(window);
    }
  }
  for (const auto client : targetClients) {
    reads.tree(client);
    reads.pid(client);
  }
  reads.collect();

  // Stages: each target client's frame, the root child it sits in, walked up one level a stage;
  // then the frames' attributes and geometry. Without a client list, the clients of the viewable
  // root children that have no WM_CLASS, searched below them as the whole copy does.
  std::unordered_map<xcb_window_t, xcb_window_t> clientOfFrame;
  {
    struct Walk {
      xcb_window_t client;
      xcb_window_t at;
    };
    std::vector<Walk> walks;
    for (const auto client : targetClients) walks.push_back({client, client});
    for (int depth = 0; !walks.empty() && depth <= kClientSearchDepth; ++depth) {
      std::vector<Walk> next;
      for (const auto& walk : walks) {
        const auto* entry = find(call, walk.at);
        if (entry == nullptr || !entry->tree) continue;  // gone meanwhile
        const auto parent = entry->tree->parent;
        const auto frame = parent == call.root ? walk.at : parent;
        if (rootSet.count(frame) > 0) {
          clientOfFrame.emplace(frame, walk.client);  // the front-most client of a frame wins
        } else if (parent != XCB_WINDOW_NONE && depth < kClientSearchDepth) {
          next.push_back({walk.client, parent});
        }
      }
      walks = std::move(next);
      for (const auto& walk : walks) reads.tree(walk.at);
      if (reads.any()) reads.collect();
    }
  }
  for (const auto& [frame, client] : clientOfFrame) reads.topLevel(frame);
  if (!listed) {
    for (const auto window : roots) {
      const auto* entry = find(call, window);
      if (entry == nullptr || !entry->wmClass || entry->wmClass->present || !viewable(entry)) {
        continue;
      }
      Candidate candidate;
      candidate.frame = window;
      candidate.frontier = {window};
      searched.push_back(std::move(candidate));
    }
  }
  if (reads.any()) reads.collect();
  if (!searched.empty()) {
    searchClients(call, reads, searched, {});
    for (const auto& candidate : searched) {
      const auto client = candidate.client == XCB_WINDOW_NONE ? candidate.frame : candidate.client;
      reads.wmClass(client);
    }
    reads.collect();
    for (const auto& candidate : searched) {
      const auto client = candidate.client == XCB_WINDOW_NONE ? candidate.frame : candidate.client;
      if (named(find(call, client), target)) {
        clientOfFrame.emplace(candidate.frame, client);
        reads.pid(client);
      }
    }
    if (reads.any()) reads.collect();
  }

  // The entries, front to back.
  std::vector<TopLevelWindow> result;
  result.reserve(roots.size());
  const auto pidOfWindow = [&](xcb_window_t window) -> std::optional<platform::Value> {
    if (const auto pid = resourcePidOf(call, window)) return platform::Value{*pid};
    const auto* entry = find(call, window);
    if (entry == nullptr || !entry->netWmPid) return std::nullopt;
    return *entry->netWmPid;
  };
  for (const auto window : roots) {
    const auto* entry = find(call, window);
    if (entry == nullptr || !entry->wmClass) continue;  // gone meanwhile
    const auto assigned = clientOfFrame.find(window);
    if (assigned == clientOfFrame.end() && !named(entry, target)) {
      // Not the target's: its own name as far as it was read.
      result.push_back({window, window, entry->wmClass->owner, platform::Absent{},
                        platform::Absent{}});
      continue;
    }
    const auto client = assigned == clientOfFrame.end() ? window : assigned->second;
    if (!viewable(entry)) continue;
    const auto pid = pidOfWindow(client);
    const auto* clientEntry = find(call, client);
    if (!pid || !named(clientEntry, target)) continue;  // the window went since it was named
    const auto& geometry = *entry->geometry;
    const std::int64_t border = geometry.border;
    result.push_back({window, client, clientEntry->wmClass->owner, *pid,
                      platform::BoundsDictionary{std::int64_t{geometry.x}, std::int64_t{geometry.y},
                                                 std::int64_t{geometry.width} + 2 * border,
                                                 std::int64_t{geometry.height} + 2 * border}});
  }
  if (call.connection() == nullptr) throw std::runtime_error("connection lost");
  auto made = std::make_shared<const std::vector<TopLevelWindow>>(std::move(result));
  if (kept.keeping) {
    kept.scanned = made;
    kept.scannedFor = target;
  }
  return made;
}

void sendToWindowManager(Context& call, xcb_window_t window, xcb_atom_t type,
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

std::optional<xcb_window_t> activeWindow(Context& call) {
  auto* c = call.connection();
  if (c == nullptr) return std::nullopt;
  const auto reply = awaitReply<xcb_get_property_reply_t>(
      call, xcb_get_property(c, 0, call.root, call.atoms.netActiveWindow, XCB_ATOM_WINDOW, 0, 1));
  const auto words = wordsOf(reply.get(), XCB_ATOM_WINDOW);
  if (words.empty()) return std::nullopt;
  return words.front();
}

// True once the window manager names the window active; false when it has not within the wait.
// The root's property changes are heard for the length of the wait, so that it ends as soon as
// the window manager sets _NET_ACTIVE_WINDOW, not at a later look.
bool waitUntilActive(Context& call, xcb_window_t window) {
  if (call.connection() == nullptr) return false;
  const auto deadline = Clock::now() + kActivationWait;
  // Selected before the first read, so that no change after it goes unheard.
  selectEvents(call, call.root, XCB_EVENT_MASK_PROPERTY_CHANGE);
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
  return active;
}

// The process's windows in the latest copy of this call (for a scan's copy: those of the owner
// name it looked for), taking a whole copy when there is none.
std::vector<TopLevelWindow> windowsOfPid(Context& call, std::int32_t pid) {
  if (!call.latestScan || !call.latest) {
    call.latest = std::make_shared<const std::vector<TopLevelWindow>>(scan(call, {}));
  }
  call.latestScan = true;
  const auto& latest = *call.latest;
  std::vector<TopLevelWindow> mine;
  for (const auto& window : latest) {
    const auto* owner = std::get_if<std::int64_t>(&window.ownerPID);
    if (owner != nullptr && *owner == pid) mine.push_back(window);
  }
  return mine;
}

}  // namespace

void noteWindowEvent(Context& call, const xcb_generic_event_t& event) noexcept {
  if (!call.kept.keeping) return;
  const auto& atoms = call.atoms;
  switch (eventType(event)) {
    case 0: {  // an error of a request without a reply
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      if (error.error_code == kBadWindow) {
        forget(call, error.resource_id);  // gone before a selection or a request reached it
      } else {
        dropEverything(call);  // not understood: the next copy reads afresh
      }
      break;
    }
    case XCB_CREATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
      dropTree(call, e.parent);
      dropPids(call);  // its client may be new, or have taken a departed client's id
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (e.event != e.window) dropTree(call, e.event);
      forget(call, e.window);
      break;
    }
    case XCB_MAP_NOTIFY:
      dropFact(call, reinterpret_cast<const xcb_map_notify_event_t&>(event).window,
               &KnownWindow::attributes);
      break;
    case XCB_UNMAP_NOTIFY:
      dropFact(call, reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window,
               &KnownWindow::attributes);
      break;
    case XCB_REPARENT_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
      dropTree(call, e.event);
      dropTree(call, e.parent);
      dropParentTree(call, e.window);
      dropTree(call, e.window);  // its parent
      dropFact(call, e.window, &KnownWindow::attributes);
      dropFact(call, e.window, &KnownWindow::geometry);
      dropPids(call);
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      dropFact(call, e.window, &KnownWindow::geometry);
      if (e.event != e.window && !stillAbove(call, e.event, e.window, e.above_sibling)) {
        dropTree(call, e.event);
      }
      break;
    }
    case XCB_GRAVITY_NOTIFY:
      dropFact(call, reinterpret_cast<const xcb_gravity_notify_event_t&>(event).window,
               &KnownWindow::geometry);
      break;
    case XCB_CIRCULATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_circulate_notify_event_t&>(event);
      dropTree(call, e.event);
      dropParentTree(call, e.window);
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (e.atom == XCB_ATOM_WM_CLASS) {
        dropFact(call, e.window, &KnownWindow::wmClass);
      } else if (e.atom == atoms.netWmPid) {
        dropFact(call, e.window, &KnownWindow::netWmPid);
      } else if (e.atom == atoms.wmState) {
        dropFact(call, e.window, &KnownWindow::wmState);
      } else if (e.window == call.root && e.atom == atoms.netClientListStacking) {
        drop(call, call.kept.clientList);
      } else if (e.window == call.root &&
                 (e.atom == atoms.netSupported || e.atom == atoms.netSupportingWmCheck)) {
        call.windowManager.reset();  // a window manager came or went
        dropEverything(call);
      }
      break;
    }
    default:
      break;
  }
}

std::optional<std::vector<TopLevelWindow>> topLevelWindows(Context* call,
                                                           const ScanObserver& observer) noexcept {
  if (call == nullptr || call->connection() == nullptr) return std::nullopt;
  try {
    call->forgetScan();
    auto windows = scan(*call, observer);
    call->latest = std::make_shared<const std::vector<TopLevelWindow>>(windows);
    call->latestScan = true;
    return windows;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::uint32_t> activeWindowOf(Context* call) noexcept {
  if (call == nullptr) return std::nullopt;
  try {
    return activeWindow(*call);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<TopLevelWindow>> topLevelWindowsFor(Context* call,
                                                              std::string_view ownerName) noexcept {
  if (call == nullptr || call->connection() == nullptr) return std::nullopt;
  try {
    call->forgetScan();
    auto windows = scanFor(*call, ownerName);
    call->latest = windows;
    call->latestScan = true;
    return *windows;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ttsremote::x11

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

using namespace x11;

WindowListRef copyWindowInfo(Context* call, std::uint32_t, std::uint32_t,
                             std::string_view ownerName) noexcept {
  // Only the on-screen list is ever asked for (option 1, relative to no window).
  if (call == nullptr || call->connection() == nullptr) return WindowListRef::none;
  try {
    call->forgetScan();
    auto windows = ownerName.empty()
                       ? std::make_shared<const std::vector<TopLevelWindow>>(scan(*call, {}))
                       : scanFor(*call, ownerName);
    call->latest = windows;
    const auto handle = call->windowLists.add(std::move(windows));
    if (handle == WindowListRef::none) return handle;
    call->latestScan = true;
    return handle;
  } catch (...) {
    return WindowListRef::none;
  }
}

namespace {

const TopLevelWindow* listed(const Context* call, WindowListRef list, std::size_t index) noexcept {
  return call == nullptr ? nullptr : call->windowLists.entry(list, index);
}

}  // namespace

std::size_t windowCount(Context* call, WindowListRef list) noexcept {
  return call == nullptr ? 0 : call->windowLists.count(list);
}

Value windowOwnerName(Context* call, WindowListRef list, std::size_t index) noexcept {
  return handles::ownerNameOf(listed(call, list, index));
}

Value windowOwnerPID(Context* call, WindowListRef list, std::size_t index) noexcept {
  return handles::ownerPIDOf(listed(call, list, index));
}

BoundValue windowBound(Context* call, WindowListRef list, std::size_t index,
                       BoundKey key) noexcept {
  return handles::boundOf(listed(call, list, index), key);
}

void releaseWindowList(Context* call, WindowListRef list) noexcept {
  if (call != nullptr) call->windowLists.release(list);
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
      // Back-most first, each paced, so that a server that stops reading cannot hold a write.
      const auto raised = std::min(windows.size(), kMostWindowsRaised);
      for (auto at = raised - 1; at > 0 && call->connection() != nullptr; --at) {
        const auto& window = windows[at];
        if (support.activeWindow && support.restackWindow) {
          paceOutput(*call, kSendEventSize);
          if (call->connection() == nullptr) break;
          sendToWindowManager(*call, window.client, call->atoms.netRestackWindow,
                              {kSourceIndicationPager, XCB_WINDOW_NONE, kRestackAbove, 0, 0});
        } else {
          paceOutput(*call, kConfigureSize);
          if (call->connection() == nullptr) break;
          const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
          xcb_configure_window(c, window.client, XCB_CONFIG_WINDOW_STACK_MODE, above);
        }
      }
      if (call->connection() == nullptr) return false;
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
      accepted = requestSucceeded(
          *call, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, front.client,
                                             XCB_CURRENT_TIME));
    }
    xcb_flush(c);
    return accepted && call->connection() != nullptr;
  } catch (...) {
    return false;
  }
}

}  // namespace ttsremote::platform
