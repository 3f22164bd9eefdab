// The simulated desktop: the seam on a desktop in memory, and its control API.

#include "sim.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "numbers.h"
#include "printable.h"

namespace ttsremote::platform {
// One Context lives inside the Sim state, and openContext hands out its address. The operations
// ignore the pointer they get back, except that closeContext tests it for null, so a context
// carries no state of its own.
struct Context {
  int unused = 0;
};
}  // namespace ttsremote::platform

namespace ttsremote::sim {
namespace {

using platform::Point;

// What has been set on one event source. createEvent marks an event as suppressed only when both
// flags are true, so setting one of the two has no visible effect on events.
struct SourceState {
  bool filterSet = false;
  bool intervalSet = false;
};

// One created event, kept until it is released. A keyboard event leaves the mouse fields at their
// defaults, and a mouse event leaves the key at its default.
struct EventState {
  std::uintptr_t source = 0;
  bool keyboard = false;
  std::uint16_t key = 0;
  bool down = false;
  std::uint32_t mouseType = 0;
  std::uint32_t button = 0;
  Point point;
  // Empty until setEventFlags is called. The post record then shows empty flags, while a reaction
  // that asks for flags compares them as 0.
  std::optional<std::uint64_t> flags;
  // Copied from the source's state when the event is created, so changing the source later does
  // not alter it.
  bool suppressed = false;
};

// A reaction waiting for its time. It names the reaction by its index in desktop.reactions, so
// pending actions must be dropped whenever that vector is replaced.
struct PendingAction {
  Nanoseconds due = 0;
  std::uint64_t order = 0;  // ties are taken in the order they were scheduled
  std::size_t reaction = 0;
};

// The order of the pending heap: its front is the earliest action, and of equal ones the first
// scheduled.
bool later(const PendingAction& a, const PendingAction& b) {
  // The comparison is turned round because the standard heap functions put the largest element in
  // front. With due 5 and orders 1 and 2, the action of order 2 is the later one, so order 1 comes
  // out first.
  return a.due != b.due ? a.due > b.due : a.order > b.order;
}

// The whole state of the simulation, shared by the control API and the seam and guarded by
// simMutex. The vectors fired and firings run parallel to desktop.reactions and must keep its
// length.
struct Sim {
  DesktopState desktop;
  // Virtual time. Apart from a reset, only advanceTo moves it, and it does not run backwards
  // there.
  Nanoseconds clock = 0;
  std::vector<Record> record;
  std::map<std::uintptr_t, SourceState> sources;
  std::map<std::uintptr_t, EventState> events;
  // Sources and events draw from this one counter, so a source and an event alive since the same
  // reset do not share a number. Window lists have their own counter.
  std::uintptr_t nextHandle = 1;
  std::size_t openContexts = 0;
  // Counts releases of a source, event or window list that is not held, which includes a second
  // release of the same handle.
  std::size_t badReleases = 0;
  // Set when a reaction is scheduled, not when it acts, so a reaction that does not repeat cannot
  // be queued twice while it waits.
  std::vector<bool> fired;  // per reaction
  std::vector<PendingAction> pending;  // a heap, by `later`
  std::uint64_t nextOrder = 0;
  platform::Context context;
  // The window lists the core holds, by handle, and what it read of them.
  struct Listed {
    std::size_t copy = 0;
    std::vector<Window> windows;
  };
  std::map<std::uintptr_t, Listed> lists;
  std::uintptr_t nextList = 1;
  // Counts the calls for a window list, failed ones included, so the copy number in a read tells
  // which call, from 0, gave the list.
  std::size_t copies = 0;
  std::vector<EntryRead> reads;
  // At most one change of faults is waiting; setting another replaces it.
  std::optional<std::pair<Nanoseconds, Faults>> faultsAt;

  // What keeps a reaction loop from taking the call, and the machine, with it.
  std::vector<std::size_t> firings;  // per reaction: how often it acted
  // Starts at a time the clock does not take, so the first action opens a new count even at time
  // 0.
  Nanoseconds instant = -1;          // the virtual time of the last action
  std::size_t actionsAtInstant = 0;  // actions taken at it
  std::size_t recordBytes = 0;       // about what the record holds, but for its last entry
  std::optional<Runaway> runaway;
  Record discarded;                  // where records go once the record is full
};

// The mutex is not recursive: a step that runs under it must not call a control or seam function,
// or it would wait for itself.
std::mutex& simMutex() {
  static std::mutex mutex;
  return mutex;
}

// Built on first use. What it holds may be read or changed only under simMutex; openContext merely
// takes an address from it before locking.
Sim& simState() {
  static Sim state;
  return state;
}

// An estimate: the fixed size plus the lengths of the strings, not their reserved capacity.
std::size_t footprint(const Record& r) {
  const auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  return sizeof(Record) + r.text.size() + r.type.size() + r.windowId.size() + size(r.app) +
         size(r.to) + size(r.owner);
}

// The index of the reaction that acted most often; of equal ones the lowest, so firings of 0, 3, 3
// give 1. Empty when there are no reactions or none has acted, which lets runawayText blame the
// plug-in's own calls instead.
std::optional<std::size_t> mostFired(const Sim& s) {
  const auto most = std::max_element(s.firings.begin(), s.firings.end());
  if (most == s.firings.end() || *most == 0) return std::nullopt;
  return static_cast<std::size_t>(most - s.firings.begin());
}

// Ends the reactions for the rest of the call: none is pending, and none fires again.
void stopReactions(Sim& s, Runaway::Bound bound, std::optional<std::size_t> reaction) {
  // The first bound reached is the one reported; later calls change nothing.
  if (s.runaway) return;
  s.runaway = Runaway{bound, reaction, s.clock};
  // This may run while advanceTo is taking actions; its loop tests for an empty heap on each
  // round, so it simply ends there.
  s.pending.clear();
}

// Appends an entry stamped with the current virtual time and returns it for the caller to fill in.
// The reference holds only until the next addRecord, since the vector may move its entries, so
// callers must finish with it before they call advanceTo.
Record& addRecord(Sim& s, Op op) {
  // The last entry is counted only now, when its fields are filled in.
  if (!s.record.empty()) s.recordBytes += footprint(s.record.back());
  // The size is tested before the new entry is added, so the last entry kept may carry the total
  // past the bound.
  if (s.recordBytes >= kMaxRecordBytes) {
    stopReactions(s, Runaway::Bound::record, mostFired(s));
    // Callers still get a blank entry to write to and read back from, so they work the same way
    // once the record is full. Nothing they write there shows up in record().
    s.discarded = Record{};
    return s.discarded;
  }
  Record& r = s.record.emplace_back();
  r.t = s.clock;
  r.op = op;
  return r;
}

// Empty when the owner's PID does not give a process id. Such a window is matched by no activation
// and yields no application.
std::optional<std::int32_t> pidOf(const Window& window) {
  return processId(window.entry.ownerPID);
}

// Only a value that holds a string counts as a name; a value of another kind gives nothing,
// without conversion.
std::optional<std::string> ownerOf(const Window& window) {
  if (const auto* name = std::get_if<std::string>(&window.entry.ownerName)) return *name;
  return std::nullopt;
}

// The pointer leads into desktop.applications, so it must not be kept past a change to that vector
// or past the lock. Of two entries with one pid, the first wins.
const Application* applicationFor(const Sim& s, std::int32_t pid) {
  for (const auto& application : s.desktop.applications) {
    if (application.pid == pid) return &application;
  }
  return nullptr;
}

// Empty both when nothing is in front and when the front pid has no entry among the applications.
std::optional<std::string> frontNameOf(const Sim& s) {
  if (!s.desktop.front) return std::nullopt;
  if (const auto* application = applicationFor(s, *s.desktop.front)) return application->name;
  return std::nullopt;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not. With x 10 and
// width 5, 10 is inside and 15 is not, so windows that touch share no point, and an empty
// rectangle contains none.
bool inside(const platform::Rect& rect, Point point) {
  return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y &&
         point.y < rect.y + rect.height;
}

// Gives a rectangle only if the bounds are a dictionary and all four numbers pass wholeNumber. One
// that fails makes the whole window unhittable for a reaction that names it.
std::optional<platform::Rect> rectOf(const Window& window) {
  const auto* bounds = std::get_if<platform::BoundsDictionary>(&window.entry.bounds);
  if (bounds == nullptr) return std::nullopt;
  const auto x = wholeNumber(bounds->x), y = wholeNumber(bounds->y), w = wholeNumber(bounds->width),
             h = wholeNumber(bounds->height);
  if (!x || !y || !w || !h) return std::nullopt;
  return platform::Rect{static_cast<double>(*x), static_cast<double>(*y), static_cast<double>(*w),
                        static_cast<double>(*h)};
}

// Queues the reaction for its delay after the current time. It does not act here: the action is
// taken when advanceTo next reaches its due time.
void schedule(Sim& s, std::size_t reaction) {
  if (s.runaway) return;
  // Tested before anything is queued, so the heap holds at most kMaxPendingReactions actions, and
  // the one that would exceed it is named in the runaway.
  if (s.pending.size() >= kMaxPendingReactions) {
    stopReactions(s, Runaway::Bound::pending, reaction);
    return;
  }
  const Reaction& r = s.desktop.reactions[reaction];
  if (!r.repeat) s.fired[reaction] = true;
  const Nanoseconds after = std::max<Nanoseconds>(0, r.after);
  // The sum is checked by subtraction first, because signed overflow is undefined. A delay that
  // would not fit falls due at the current time. A negative delay was already raised to 0.
  const Nanoseconds due =
      s.clock > std::numeric_limits<Nanoseconds>::max() - after ? s.clock : s.clock + after;
  s.pending.push_back({due, s.nextOrder++, reaction});
  std::push_heap(s.pending.begin(), s.pending.end(), later);
}

// A reaction that repeats stays armed; another is armed until its first scheduling. Once a runaway
// is noted, none is.
bool armed(const Sim& s, std::size_t reaction) {
  return !s.runaway && (s.desktop.reactions[reaction].repeat || !s.fired[reaction]);
}

// Counts an action about to be taken; false when it is one too many at this instant.
bool mayAct(Sim& s, std::size_t reaction) {
  // The count is per instant, so a loop with a delay above 0 starts again from 0 each time the
  // clock moves; such a loop is held by the other bounds.
  if (s.clock != s.instant) {
    s.instant = s.clock;
    s.actionsAtInstant = 0;
  }
  ++s.firings[reaction];
  // Exactly kMaxReactionsAtOneInstant actions may happen at one time; the next one is refused and
  // ends the reactions.
  if (++s.actionsAtInstant > kMaxReactionsAtOneInstant) {
    stopReactions(s, Runaway::Bound::instant, reaction);
    return false;
  }
  return true;
}

// Called when a reaction has opened or closed a window, so one reaction can set off another. A
// reaction that names no window answers to any. It only schedules, which leaves the reactions
// vector as it is while the loop runs.
void windowEvent(Sim& s, Trigger trigger, const std::string& id) {
  for (std::size_t i = 0; i < s.desktop.reactions.size(); ++i) {
    const Reaction& r = s.desktop.reactions[i];
    if (r.on == trigger && armed(s, i) && (!r.of || *r.of == id)) schedule(s, i);
  }
}

// Carries out one action on the windows, then records it, then tells the other reactions, so these
// find the change already made. When both open and close are set, open is taken.
void apply(Sim& s, const Reaction& reaction) {
  auto& windows = s.desktop.windows;
  if (reaction.open) {
    const Window& opened = *reaction.open;
    // A window with the same id is taken out first, so opening it again moves it to the front with
    // the new contents instead of doubling it. That removal is not recorded as a close and
    // triggers no close reaction.
    std::erase_if(windows, [&](const Window& w) { return w.id == opened.id; });
    windows.insert(windows.begin(), opened);
    Record& r = addRecord(s, Op::windowOpen);
    r.windowId = opened.id;
    r.owner = ownerOf(opened);
    windowEvent(s, Trigger::windowOpen, opened.id);
  } else if (reaction.close) {
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [&](const Window& w) { return w.id == *reaction.close; });
    // Closing a window that is not there leaves no record and triggers nothing.
    if (found == windows.end()) return;
    // Copied because the erase below makes the iterator useless, while the id and owner are still
    // needed.
    const Window closed = *found;
    windows.erase(found);
    Record& r = addRecord(s, Op::windowClose);
    r.windowId = closed.id;
    r.owner = ownerOf(closed);
    windowEvent(s, Trigger::windowClose, closed.id);
  }
}

// Lets virtual time run to `target`, applying every reaction that comes due on the way at its own
// time, in time order.
void advanceTo(Sim& s, Nanoseconds target) {
  // The heap is looked at afresh each round, since an action may schedule more. From clock 0 to
  // target 200 with actions due at 100 and 300, the one at 100 acts; if it schedules another after
  // 50, that one acts at 150. The one at 300 stays.
  while (!s.pending.empty() && s.pending.front().due <= target) {
    std::pop_heap(s.pending.begin(), s.pending.end(), later);
    // Copied and popped before it is applied, because applying it may push onto the heap or clear
    // it.
    const PendingAction action = s.pending.back();
    s.pending.pop_back();
    s.clock = std::max(s.clock, action.due);
    if (mayAct(s, action.reaction)) apply(s, s.desktop.reactions[action.reaction]);
  }
  s.clock = std::max(s.clock, target);
  // Looked at only once the target is reached, so faults due in the middle of a pause come into
  // force at its end. Reactions do not consult the faults.
  if (s.faultsAt && s.faultsAt->first <= s.clock) {
    s.desktop.faults = s.faultsAt->second;
    s.faultsAt.reset();
  }
}

// For the mouse, each type other than left-button-down counts as mouse-up.
Trigger triggerOf(const EventState& event) {
  if (event.keyboard) return event.down ? Trigger::keyDown : Trigger::keyUp;
  return event.mouseType == platform::kEventLeftMouseDown ? Trigger::mouseDown : Trigger::mouseUp;
}

// Each condition that a reaction leaves out is met. The key and flags are looked at for keyboard
// events only, the point and window for mouse events only.
bool matches(const Sim& s, const Reaction& r, const EventState& event) {
  if (r.on != triggerOf(event)) return false;
  if (event.keyboard) {
    if (r.key && *r.key != event.key) return false;
    if (r.flags && *r.flags != event.flags.value_or(0)) return false;
    return true;
  }
  if (r.at && !inside(*r.at, event.point)) return false;
  if (r.in) {
    // The window is looked up at the time of the event, so one that has moved is tested where it
    // is now, and one that has closed is not hit. Only its own rectangle counts, not how windows
    // are stacked.
    const auto found = std::find_if(s.desktop.windows.begin(), s.desktop.windows.end(),
                                    [&](const Window& w) { return w.id == *r.in; });
    if (found == s.desktop.windows.end()) return false;
    const auto rect = rectOf(*found);
    if (!rect || !inside(*rect, event.point)) return false;
  }
  return true;
}

// The caller must hold the lock. Handle numbers start again too, so handles from before a reset
// must not be used after it.
void resetLocked(Sim& s) {
  s.desktop = DesktopState{};
  s.clock = 0;
  s.record = {};  // also gives back what a runaway record took
  s.sources.clear();
  s.events.clear();
  s.nextHandle = 1;
  s.openContexts = 0;
  s.badReleases = 0;
  s.fired.clear();
  s.pending.clear();
  s.nextOrder = 0;
  s.firings.clear();
  s.instant = -1;
  s.actionsAtInstant = 0;
  s.recordBytes = 0;
  s.runaway.reset();
  s.lists.clear();
  s.nextList = 1;
  s.copies = 0;
  s.reads.clear();
  s.faultsAt.reset();
}

// The control API: `step` on the desktop under the one lock.
template <typename Step>
auto withDesktop(Step step) {
  // The lock is held until the result has been built. The control functions return copies for this
  // reason: a caller never holds a reference into the state. Unlike in the seam, exceptions pass
  // on to the caller.
  const std::lock_guard<std::mutex> lock(simMutex());
  return step(simState());
}

// The seam: `step` on the desktop under the one lock. A failure of the simulated desktop (even
// running out of memory) gives `failed`, as the platform's own failure would, never an exception.
template <typename Result, typename Step>
Result onDesktop(Result failed, Step step) noexcept {
  const std::lock_guard<std::mutex> lock(simMutex());
  try {
    // What the step had already changed when it failed stays changed; nothing is rolled back.
    return step(simState());
  } catch (...) {
    return failed;
  }
}

template <typename Step>
void onDesktop(Step step) noexcept {
  const std::lock_guard<std::mutex> lock(simMutex());
  try {
    step(simState());
  } catch (...) {
  }
}

}  // namespace

namespace {

// The switch has no default, so a compiler that checks for it can point out an enumerator left
// out. The fallback is reached only by a value outside the enumeration.
const char* triggerName(Trigger trigger) {
  switch (trigger) {
    case Trigger::keyDown: return "key-down";
    case Trigger::keyUp: return "key-up";
    case Trigger::mouseDown: return "mouse-down";
    case Trigger::mouseUp: return "mouse-up";
    case Trigger::windowOpen: return "open";
    case Trigger::windowClose: return "close";
  }
  return "?";
}

}  // namespace

Nanoseconds toNanoseconds(double seconds) noexcept {
  // Written as a negation so that NaN gives 0 too, along with zero and negative times.
  if (!(seconds > 0)) return 0;
  constexpr double kMax = 1.0e9;  // about 31 years of virtual time; keeps the clock in range
  // The limit is applied before the multiplication, so even infinity gives 1e18, which a signed
  // 64-bit count can hold. An ordinary 0.25 s gives 250000000.
  return static_cast<Nanoseconds>(std::llround(std::min(seconds, kMax) * 1e9));
}

// Some names differ from their enumerators: sleep gives "pause", moveCursor "cursor-move" and
// setClipboard "clipboard". The text is a literal, so the pointer stays valid.
const char* opName(Op op) noexcept {
  switch (op) {
    case Op::openContext: return "open-context";
    case Op::closeContext: return "close-context";
    case Op::windowList: return "window-list";
    case Op::runningApplication: return "running-application";
    case Op::activate: return "activate";
    case Op::sleep: return "pause";
    case Op::createSource: return "create-source";
    case Op::setLocalEventsFilter: return "set-local-events-filter";
    case Op::setSuppressionInterval: return "set-suppression-interval";
    case Op::releaseSource: return "release-source";
    case Op::createKeyboardEvent: return "create-keyboard-event";
    case Op::createMouseEvent: return "create-mouse-event";
    case Op::setFlags: return "set-flags";
    case Op::post: return "post";
    case Op::releaseEvent: return "release-event";
    case Op::mouseLocation: return "mouse-location";
    case Op::mainScreenFrame: return "main-screen-frame";
    case Op::moveCursor: return "cursor-move";
    case Op::clearClipboard: return "clipboard-clear";
    case Op::setClipboard: return "clipboard";
    case Op::windowOpen: return "window-open";
    case Op::windowClose: return "window-close";
  }
  return "unknown";
}

// ----- Control -------------------------------------------------------------------------------------

void reset() {
  withDesktop([&](Sim& s) {
    resetLocked(s);
  });
}

// Replaces the desktop and starts its reactions afresh, but keeps the clock, the record and the
// live handles; reset clears those.
void setDesktop(DesktopState state) {
  withDesktop([&](Sim& s) {
    s.desktop = std::move(state);
    // The parallel vectors are sized anew and the heap emptied, because both refer to reactions by
    // index and the old indexes mean nothing in the new vector.
    s.fired.assign(s.desktop.reactions.size(), false);
    s.pending.clear();
    s.firings.assign(s.desktop.reactions.size(), 0);
    s.actionsAtInstant = 0;
    s.runaway.reset();
  });
}

DesktopState desktop() {
  return withDesktop([&](Sim& s) -> DesktopState {
    return s.desktop;
  });
}

// Sets the windows directly: nothing is recorded and no open or close reaction is triggered. Lists
// already handed out keep their own copies.
void setWindows(std::vector<Window> windows) {
  withDesktop([&](Sim& s) {
    s.desktop.windows = std::move(windows);
  });
}
void setApplications(std::vector<Application> applications) {
  withDesktop([&](Sim& s) {
    s.desktop.applications = std::move(applications);
  });
}
void setCursor(platform::Point point) {
  withDesktop([&](Sim& s) {
    s.desktop.cursor = point;
  });
}
void setMainScreen(std::optional<platform::Rect> frame) {
  withDesktop([&](Sim& s) {
    s.desktop.mainScreen = frame;
  });
}
void setClipboard(std::vector<ClipboardItem> items) {
  withDesktop([&](Sim& s) {
    s.desktop.clipboard = std::move(items);
  });
}
// In force at once, but a change still waiting from setFaultsAt will replace these faults when it
// falls due.
void setFaults(Faults faults) {
  withDesktop([&](Sim& s) {
    s.desktop.faults = faults;
  });
}
void addReaction(Reaction reaction) {
  withDesktop([&](Sim& s) {
    s.desktop.reactions.push_back(std::move(reaction));
    // A new reaction gets its own place in both parallel vectors, so the indexes of the earlier
    // ones, and their pending actions, stay valid.
    s.fired.push_back(false);
    s.firings.push_back(0);
  });
}

// Builds a list of applications that fits the windows, in window order and without touching the
// shared state. Windows without a usable pid or name are skipped. If pid 7 appears first as A and
// then as B, the result holds only 7 with A.
std::vector<Application> applicationsOf(const std::vector<Window>& windows) {
  std::vector<Application> applications;
  std::unordered_set<std::int32_t> known;
  for (const auto& window : windows) {
    const auto pid = pidOf(window);
    const auto owner = ownerOf(window);
    if (!pid || !owner) continue;
    if (known.insert(*pid).second) applications.push_back({*pid, *owner});
  }
  return applications;
}

std::vector<Window> windows() {
  return withDesktop([&](Sim& s) -> std::vector<Window> {
    return s.desktop.windows;
  });
}
std::optional<std::int32_t> front() {
  return withDesktop([&](Sim& s) -> std::optional<std::int32_t> {
    return s.desktop.front;
  });
}
std::optional<std::string> frontName() {
  return withDesktop([&](Sim& s) -> std::optional<std::string> {
    return frontNameOf(s);
  });
}
platform::Point cursor() {
  return withDesktop([&](Sim& s) -> platform::Point {
    return s.desktop.cursor;
  });
}
std::vector<ClipboardItem> clipboard() {
  return withDesktop([&](Sim& s) -> std::vector<ClipboardItem> {
    return s.desktop.clipboard;
  });
}
// The data of the first item of the plain string type; empty when there is none, which differs
// from an item holding empty text.
std::optional<std::string> clipboardText() {
  return withDesktop([&](Sim& s) -> std::optional<std::string> {
    for (const auto& item : s.desktop.clipboard) {
      if (item.type == platform::kPasteboardTypeString) return item.data;
    }
    return std::nullopt;
  });
}
Nanoseconds now() {
  return withDesktop([&](Sim& s) -> Nanoseconds {
    return s.clock;
  });
}
std::vector<Record> record() {
  return withDesktop([&](Sim& s) -> std::vector<Record> {
    return s.record;
  });
}
// The posts alone, in the order they were made, including posts of handles that named no event.
std::vector<Record> posted() {
  return withDesktop([&](Sim& s) -> std::vector<Record> {
    std::vector<Record> result;
    std::copy_if(s.record.begin(), s.record.end(), std::back_inserter(result),
                 [](const Record& r) { return r.op == Op::post; });
    return result;
  });
}
// Sources created and not yet released; more than zero after a call means that some were left
// behind.
std::size_t liveSources() {
  return withDesktop([&](Sim& s) -> std::size_t {
    return s.sources.size();
  });
}
std::size_t liveEvents() {
  return withDesktop([&](Sim& s) -> std::size_t {
    return s.events.size();
  });
}
std::size_t openContexts() {
  return withDesktop([&](Sim& s) -> std::size_t {
    return s.openContexts;
  });
}
std::optional<Runaway> runaway() {
  return withDesktop([&](Sim& s) -> std::optional<Runaway> {
    return s.runaway;
  });
}

// Takes the desktop through its own locked call, so it must not be called from a step that already
// holds the lock.
std::string runawayText(const Runaway& runaway) {
  const DesktopState state = desktop();
  const auto quoted = [](const std::string& id) { return "\"" + printable(id) + "\""; };
  std::string who = "the plug-in's own calls";
  // The desktop may have been replaced since the runaway was noted, so the index is checked before
  // use.
  if (runaway.reaction && *runaway.reaction < state.reactions.size()) {
    const Reaction& r = state.reactions[*runaway.reaction];
    // The text grows by the conditions that are set. Reaction 0, which answers to the opening of a
    // and closes b each time, reads: reactions[0] (on open of "a": close "b", repeating).
    who = "reactions[" + std::to_string(*runaway.reaction) + "] (on " + triggerName(r.on);
    if (r.of) who += " of " + quoted(*r.of);
    if (r.key) who += " of " + hexText(*r.key, 2);
    who += ": " + (r.open ? "open " + quoted(r.open->id) : "close " + quoted(r.close.value_or("")));
    if (r.after != 0) who += " after " + secondsText(r.after) + " s";
    if (r.repeat) who += ", repeating";
    who += ")";
  }
  const std::string at = secondsText(runaway.t) + " s";
  switch (runaway.bound) {
    case Runaway::Bound::instant:
      return who + " set off more than " + std::to_string(kMaxReactionsAtOneInstant) +
             " actions at " + at + " without virtual time moving: a reaction loop";
    case Runaway::Bound::pending:
      return who + " left more than " + std::to_string(kMaxPendingReactions) +
             " actions waiting at " + at + ": a reaction loop";
    case Runaway::Bound::record:
      // Handled below the switch, since this bound can also be reached without any reaction. Only
      // when one has acted is a reaction loop named.
      break;
  }
  return who + " filled the record of the call (" + std::to_string(kMaxRecordBytes / (1024 * 1024)) +
         " MiB) by " + at + (runaway.reaction ? ": a reaction loop" : "");
}

const char* fieldName(Field field) noexcept {
  switch (field) {
    case Field::ownerName: return "owner-name";
    case Field::ownerPID: return "owner-pid";
    case Field::boundX: return "X";
    case Field::boundY: return "Y";
    case Field::boundWidth: return "Width";
    case Field::boundHeight: return "Height";
  }
  return "?";
}

std::vector<EntryRead> entryReads() {
  return withDesktop([&](Sim& s) -> std::vector<EntryRead> {
    return s.reads;
  });
}

// For the control side to look at a held list; unlike the seam's readers it leaves no trace in the
// reads.
std::optional<Window> listedWindow(platform::WindowListRef list, std::size_t index) {
  return withDesktop([&](Sim& s) -> std::optional<Window> {
    const auto found = s.lists.find(static_cast<std::uintptr_t>(list));
    if (found == s.lists.end() || index >= found->second.windows.size()) return std::nullopt;
    return found->second.windows[index];
  });
}

void setFaultsAt(Nanoseconds at, Faults faults) {
  withDesktop([&](Sim& s) {
    s.faultsAt.emplace(at, faults);
    advanceTo(s, s.clock);  // due already: in force at once
  });
}

// Window lists copied and not yet released. Their release is not recorded, so this count is how a
// forgotten one shows.
std::size_t liveWindowLists() {
  return withDesktop([&](Sim& s) -> std::size_t {
    return s.lists.size();
  });
}

std::size_t badReleases() {
  return withDesktop([&](Sim& s) -> std::size_t {
    return s.badReleases;
  });
}

}  // namespace ttsremote::sim

// ----- The seam ------------------------------------------------------------------------------------
//
// Every operation takes the one lock; a failure of the simulated desktop (even running out of
// memory) is answered like the platform's own failure, never thrown into the plug-in.

namespace ttsremote::platform {

using namespace ttsremote::sim;

Context* openContext() noexcept {
  // The context is also the answer on failure, so this never returns null. The count goes up
  // before the record is written, so it matches the pointer given out even if recording fails.
  return onDesktop<Context*>(&simState().context, [](Sim& s) {
    ++s.openContexts;
    addRecord(s, Op::openContext);
    return &s.context;
  });
}

void closeContext(Context* context) noexcept {
  if (context == nullptr) return;
  onDesktop([](Sim& s) {
    // Kept from wrapping below zero, as the count is unsigned. A close too many is still recorded.
    if (s.openContexts > 0) --s.openContexts;
    addRecord(s, Op::closeContext);
  });
}

WindowListRef copyWindowInfo(Context*, std::uint32_t option, std::uint32_t relativeToWindow,
                             std::string_view) noexcept {
  return onDesktop<WindowListRef>(WindowListRef::none, [&](Sim& s) -> WindowListRef {
    Record& r = addRecord(s, Op::windowList);
    r.option = option;
    r.relativeTo = relativeToWindow;
    // Counted before the fault is looked at, so a failed call uses up a copy number too.
    const auto copy = s.copies++;
    if (s.desktop.faults.noWindowList) return WindowListRef::none;
    const auto handle = s.nextList++;
    // The list is a snapshot: windows that open, close or change order later do not alter it, and
    // its indexes stay valid until it is released.
    s.lists[handle] = {copy, s.desktop.windows};
    r.windowCount = s.desktop.windows.size();
    return static_cast<WindowListRef>(handle);
  });
}

}  // namespace ttsremote::platform

namespace ttsremote::sim {
namespace {

// The entry of a held list, noting the read; null past its end or for a list not held.
const platform::WindowEntry* readEntry(Sim& s, platform::WindowListRef list, std::size_t index,
                                       Field field) {
  const auto found = s.lists.find(static_cast<std::uintptr_t>(list));
  if (found == s.lists.end() || index >= found->second.windows.size()) return nullptr;
  const auto& window = found->second.windows[index];
  // Noted only when the entry exists, and before the value is looked at, so reading a field that
  // is absent counts as a read. The pointer returned is good only under the lock, and callers copy
  // the value out.
  s.reads.push_back({found->second.copy, index, window.id, field});
  return &window.entry;
}

Field fieldOf(platform::BoundKey key) noexcept {
  switch (key) {
    case platform::BoundKey::x: return Field::boundX;
    case platform::BoundKey::y: return Field::boundY;
    case platform::BoundKey::width: return Field::boundWidth;
    case platform::BoundKey::height: return Field::boundHeight;
  }
  return Field::boundX;
}

}  // namespace
}  // namespace ttsremote::sim

namespace ttsremote::platform {

// An unknown or released list counts as empty. Asking for the count is not noted as a read.
std::size_t windowCount(Context*, WindowListRef list) noexcept {
  return onDesktop<std::size_t>(0, [&](Sim& s) -> std::size_t {
    const auto found = s.lists.find(static_cast<std::uintptr_t>(list));
    return found == s.lists.end() ? 0 : found->second.windows.size();
  });
}

Value windowOwnerName(Context*, WindowListRef list, std::size_t index) noexcept {
  return onDesktop<Value>(Absent{}, [&](Sim& s) -> Value {
    const auto* entry = readEntry(s, list, index, Field::ownerName);
    return entry == nullptr ? Value{Absent{}} : entry->ownerName;
  });
}

Value windowOwnerPID(Context*, WindowListRef list, std::size_t index) noexcept {
  return onDesktop<Value>(Absent{}, [&](Sim& s) -> Value {
    const auto* entry = readEntry(s, list, index, Field::ownerPID);
    return entry == nullptr ? Value{Absent{}} : entry->ownerPID;
  });
}

BoundValue windowBound(Context*, WindowListRef list, std::size_t index, BoundKey key) noexcept {
  return onDesktop<BoundValue>({}, [&](Sim& s) -> BoundValue {
    const auto* entry = readEntry(s, list, index, fieldOf(key));
    // Three cases are kept apart: no entry or no bounds gives the default answer, bounds of
    // another kind give the shape other, and a dictionary gives the value asked for, which may
    // itself be absent.
    if (entry == nullptr || std::holds_alternative<Absent>(entry->bounds)) return {};
    const auto* bounds = std::get_if<BoundsDictionary>(&entry->bounds);
    if (bounds == nullptr) return {BoundsShape::other, Absent{}};
    // The order must follow the numeric values of BoundKey, since the key is used as the index.
    const Value* values[] = {&bounds->x, &bounds->y, &bounds->width, &bounds->height};
    return {BoundsShape::dictionary, *values[static_cast<std::size_t>(key)]};
  });
}

void releaseWindowList(Context*, WindowListRef list) noexcept {
  // Releasing no list is allowed and not counted as a bad release, so a caller may release
  // whatever copyWindowInfo gave it.
  if (list == WindowListRef::none) return;
  onDesktop([&](Sim& s) {
    if (s.lists.erase(static_cast<std::uintptr_t>(list)) == 0) ++s.badReleases;
  });
}

std::optional<Application> runningApplication(Context*, std::int32_t pid) noexcept {
  using Result = std::optional<Application>;
  return onDesktop<Result>(std::nullopt, [&](Sim& s) -> Result {
    Record& r = addRecord(s, Op::runningApplication);
    r.pid = pid;
    const auto* application = applicationFor(s, pid);
    // The attempt is recorded with its pid in any case; the name is noted only when the lookup
    // succeeds.
    if (application == nullptr || s.desktop.faults.noApplication) return std::nullopt;
    r.app = application->name;
    // Only the pid is filled in for the caller; the name stays in the record.
    return Application{pid};
  });
}

bool activateApplication(Context*, const Application& application,
                         std::uint64_t options) noexcept {
  return onDesktop<bool>(false, [&](Sim& s) -> bool {
    Record& r = addRecord(s, Op::activate);
    r.pid = application.pid;
    r.options = options;
    const auto* running = applicationFor(s, application.pid);
    // An unknown pid leaves the front application and the window order as they were.
    if (running == nullptr) return false;
    r.app = running->name;
    s.desktop.front = application.pid;
    // Its windows come to the front of the list, keeping their order.
    std::stable_partition(s.desktop.windows.begin(), s.desktop.windows.end(),
                          [&](const Window& w) { return pidOf(w) == application.pid; });
    return true;
  });
}

void sleepForTimeInterval(Context*, double seconds) noexcept {
  onDesktop([&](Sim& s) {
    Record& r = addRecord(s, Op::sleep);
    // Written before time runs on, because actions taken on the way add records and may move this
    // entry. The record therefore bears the time at which the pause began.
    r.seconds = seconds;
    advanceTo(s, s.clock + toNanoseconds(seconds));
  });
}

SourceRef createEventSource(Context*, std::int32_t state) noexcept {
  return onDesktop<SourceRef>(SourceRef::none, [&](Sim& s) -> SourceRef {
    Record& r = addRecord(s, Op::createSource);
    r.state = state;
    if (s.desktop.faults.noSource) return SourceRef::none;
    const auto handle = s.nextHandle++;
    // A new source has neither setting, so events made from it are not suppressed until both have
    // been set.
    s.sources[handle] = {};
    r.source = handle;
    return static_cast<SourceRef>(handle);
  });
}

void setLocalEventsFilterDuringSuppressionState(Context*, SourceRef source, std::uint32_t filter,
                                                std::uint32_t state) noexcept {
  onDesktop([&](Sim& s) {
    Record& r = addRecord(s, Op::setLocalEventsFilter);
    r.source = static_cast<std::uintptr_t>(source);
    r.filter = filter;
    r.suppressionState = state;
    if (auto found = s.sources.find(r.source); found != s.sources.end()) {
      // Assigned outright, so a later call with another filter or state turns it off again. The
      // call is recorded even if the source is unknown.
      found->second.filterSet =
          filter == kEventFilterMaskPermitLocalKeyboardEvents &&
          state == kEventSuppressionStateSuppressionInterval;
    }
  });
}

void setLocalEventsSuppressionInterval(Context*, SourceRef source, double seconds) noexcept {
  onDesktop([&](Sim& s) {
    Record& r = addRecord(s, Op::setSuppressionInterval);
    r.source = static_cast<std::uintptr_t>(source);
    r.seconds = seconds;
    if (auto found = s.sources.find(r.source); found != s.sources.end()) {
      // Setting an interval of 0 or less turns it off again.
      found->second.intervalSet = seconds > 0;
    }
  });
}

void releaseSource(Context*, SourceRef source) noexcept {
  onDesktop([&](Sim& s) {
    Record& r = addRecord(s, Op::releaseSource);
    r.source = static_cast<std::uintptr_t>(source);
    // Events made from the source live on; they keep its number and the suppression they were
    // given.
    if (s.sources.erase(r.source) == 0) ++s.badReleases;
  });
}

namespace {

// Shared by keyboard and mouse events. The request is recorded before the fault is looked at, so a
// failed creation shows in the record without an event handle.
EventRef createEvent(Sim& s, Op op, SourceRef source, EventState event) {
  Record& r = addRecord(s, op);
  r.source = static_cast<std::uintptr_t>(source);
  r.keyboard = event.keyboard;
  r.key = event.key;
  r.down = event.down;
  r.mouseType = event.mouseType;
  r.button = event.button;
  r.point = event.point;
  if (s.desktop.faults.noEvent) return EventRef::none;
  event.source = r.source;
  // An unknown source does not stop the event from being made; it is then simply not suppressed.
  if (auto found = s.sources.find(r.source); found != s.sources.end()) {
    event.suppressed = found->second.filterSet && found->second.intervalSet;
  }
  const auto handle = s.nextHandle++;
  s.events[handle] = event;
  r.event = handle;
  return static_cast<EventRef>(handle);
}

}  // namespace

EventRef createKeyboardEvent(Context*, SourceRef source, std::uint16_t key,
                             bool keyDown) noexcept {
  return onDesktop<EventRef>(EventRef::none, [&](Sim& s) -> EventRef {
    EventState event;
    event.keyboard = true;
    event.key = key;
    event.down = keyDown;
    return createEvent(s, Op::createKeyboardEvent, source, event);
  });
}

EventRef createMouseEvent(Context*, SourceRef source, std::uint32_t type, Point point,
                          std::uint32_t button) noexcept {
  return onDesktop<EventRef>(EventRef::none, [&](Sim& s) -> EventRef {
    EventState event;
    event.mouseType = type;
    event.down = type == kEventLeftMouseDown;
    event.point = point;
    event.button = button;
    return createEvent(s, Op::createMouseEvent, source, event);
  });
}

void setEventFlags(Context*, EventRef event, std::uint64_t flags) noexcept {
  onDesktop([&](Sim& s) {
    Record& r = addRecord(s, Op::setFlags);
    r.event = static_cast<std::uintptr_t>(event);
    r.flags = flags;
    // Changes only posts made from now on, since each post record copies the flags at that time.
    if (auto found = s.events.find(r.event); found != s.events.end()) found->second.flags = flags;
  });
}

void postEvent(Context*, std::uint32_t tap, EventRef event) noexcept {
  onDesktop([&](Sim& s) {
    const auto found = s.events.find(static_cast<std::uintptr_t>(event));
    Record& r = addRecord(s, Op::post);
    r.event = static_cast<std::uintptr_t>(event);
    r.tap = tap;
    // Taken before any reaction acts, so it names the application in front at the moment of
    // posting.
    r.to = frontNameOf(s);
    // A post of an unknown handle is recorded but moves no cursor and triggers no reaction.
    if (found == s.events.end()) return;
    // Posting does not use the event up: it stays live and can be posted again until it is
    // released.
    const EventState posted = found->second;
    r.source = posted.source;
    r.keyboard = posted.keyboard;
    r.key = posted.key;
    r.down = posted.down;
    r.mouseType = posted.mouseType;
    r.button = posted.button;
    r.point = posted.point;
    r.flags = posted.flags;
    r.suppressed = posted.suppressed;
    // A button event leaves the cursor where it was aimed.
    if (!posted.keyboard) s.desktop.cursor = posted.point;
    // All reactions are matched before any of them acts, so each one is judged by the windows as
    // they were when the event was posted.
    for (std::size_t i = 0; i < s.desktop.reactions.size(); ++i) {
      if (armed(s, i) && matches(s, s.desktop.reactions[i], posted)) schedule(s, i);
    }
    // Takes the actions due without delay, so their effects are in place when the call returns.
    // Delayed ones wait for a pause. It must come last, because it may move the record entry
    // filled in above.
    advanceTo(s, s.clock);
  });
}

void releaseEvent(Context*, EventRef event) noexcept {
  onDesktop([&](Sim& s) {
    Record& r = addRecord(s, Op::releaseEvent);
    r.event = static_cast<std::uintptr_t>(event);
    if (s.events.erase(r.event) == 0) ++s.badReleases;
  });
}

std::optional<Point> mouseLocation(Context*) noexcept {
  return onDesktop<std::optional<Point>>(std::nullopt, [&](Sim& s) -> std::optional<Point> {
    Record& r = addRecord(s, Op::mouseLocation);
    // AppKit's screen coordinates: bottom-left origin on the main screen.
    const double height = s.desktop.mainScreen ? s.desktop.mainScreen->height : 0.0;
    // The cursor is kept with y running down from the top, so it is turned over here: on a screen
    // 900 high, y 100 gives 800. Without a main screen the height is 0, and the result is -100.
    r.point = {s.desktop.cursor.x, height - s.desktop.cursor.y};
    return r.point;
  });
}

std::optional<Rect> mainScreenFrame(Context*) noexcept {
  return onDesktop<std::optional<Rect>>(std::nullopt, [&](Sim& s) -> std::optional<Rect> {
    Record& r = addRecord(s, Op::mainScreenFrame);
    if (s.desktop.faults.noMainScreen || !s.desktop.mainScreen) return std::nullopt;
    r.frame = s.desktop.mainScreen;
    return r.frame;
  });
}

std::int32_t moveCursorToPoint(Context*, std::uint32_t display, Point point) noexcept {
  return onDesktop<std::int32_t>(-1, [&](Sim& s) -> std::int32_t {
    Record& r = addRecord(s, Op::moveCursor);
    r.display = display;
    r.point = point;
    // Moving the cursor triggers no reaction; those answer to posted events and to windows. The
    // display is only recorded, and the point is taken as given.
    s.desktop.cursor = point;
    return 0;
  });
}

bool clearClipboard(Context*) noexcept {
  return onDesktop<bool>(false, [&](Sim& s) -> bool {
    addRecord(s, Op::clearClipboard);
    s.desktop.clipboard.clear();
    return true;
  });
}

bool setClipboardString(Context*, std::string_view text, std::string_view type) noexcept {
  return onDesktop<bool>(false, [&](Sim& s) -> bool {
    Record& r = addRecord(s, Op::setClipboard);
    r.text = std::string(text);
    r.type = std::string(type);
    auto& items = s.desktop.clipboard;
    // One item is kept per type: text set again under its type replaces the old one, while items
    // of other types remain unless clearClipboard is called first.
    std::erase_if(items, [&](const ClipboardItem& item) { return item.type == type; });
    items.push_back({r.type, r.text});
    return true;
  });
}

}  // namespace ttsremote::platform
