// The simulated desktop: the seam implemented on a desktop held in memory, with a virtual clock,
// a record of every seam call, faults on request and reactions that stand in for an editor.
//
// This is the control API that tests and `ttsremote simulate` use. The plug-ins of the sim
// flavour link the same shared library, so what a test sets up here is what a plug-in sees.
// One mutex guards all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace ttsremote::sim {

using Nanoseconds = std::int64_t;

inline constexpr Nanoseconds kSecond = 1'000'000'000;

// Seconds on the virtual clock, rounded to the nearest nanosecond; negative and NaN give 0.
Nanoseconds toNanoseconds(double seconds) noexcept;

// A window as the window list shows it, with an id of our own for reactions and records.
struct Window {
  std::string id;
  platform::WindowEntry entry;
};

struct Application {
  std::int32_t pid = 0;
  std::string name;
};

struct ClipboardItem {
  std::string type;
  std::string data;
  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

struct Faults {
  bool noWindowList = false;      // the window list cannot be had
  bool noSource = false;          // event sources cannot be created
  bool noEvent = false;           // events cannot be created
  bool noMainScreen = false;      // there is no main screen
  bool noApplication = false;     // no process id has a running application
};

// What a reaction waits for.
enum class Trigger { keyDown, keyUp, mouseDown, mouseUp, windowOpen, windowClose };

struct Reaction {
  Trigger on = Trigger::keyDown;
  std::optional<std::uint16_t> key;     // key events: match this code exactly
  std::optional<std::uint64_t> flags;   // key events: match these flags exactly
  std::optional<std::string> in;        // mouse events: inside this window's bounds when posted
  std::optional<platform::Rect> at;     // mouse events: inside this display rectangle
  std::optional<std::string> of;        // window events: the window's id
  Nanoseconds after = 0;                // delay before the action
  bool repeat = false;                  // fires every time, not only once
  // Exactly one action: open a window (at the front) or close one by id.
  std::optional<Window> open;
  std::optional<std::string> close;
};

// Everything a desktop file describes.
struct DesktopState {
  std::vector<Window> windows;                  // front to back
  std::vector<Application> applications;        // running applications
  std::optional<std::int32_t> front;            // pid of the application in front
  platform::Point cursor{0, 0};                 // display space, top-left origin
  std::optional<platform::Rect> mainScreen = platform::Rect{0, 0, 1440, 900};
  std::vector<ClipboardItem> clipboard;
  Faults faults;
  std::vector<Reaction> reactions;
};

// ----- The record --------------------------------------------------------------------------------

enum class Op {
  openContext,
  closeContext,
  windowList,
  runningApplication,
  activate,
  sleep,
  createSource,
  setLocalEventsFilter,
  setSuppressionInterval,
  releaseSource,
  createKeyboardEvent,
  createMouseEvent,
  setFlags,
  post,
  releaseEvent,
  mouseLocation,
  mainScreenFrame,
  moveCursor,
  clearClipboard,
  setClipboard,
  windowOpen,   // a reaction opened a window
  windowClose,  // a reaction closed a window
};

const char* opName(Op op) noexcept;

// One seam call (or a reaction's window change), with the virtual time it happened at. Only the
// fields of its kind are set.
struct Record {
  Nanoseconds t = 0;
  Op op = Op::openContext;

  std::optional<std::size_t> windowCount;  // windowList: entries, nullopt when none could be had
  std::uint32_t option = 0;                // windowList
  std::uint32_t relativeTo = 0;            // windowList

  std::int32_t pid = 0;                    // runningApplication, activate
  std::optional<std::string> app;          // runningApplication, activate: its name, if running
  std::uint64_t options = 0;               // activate

  double seconds = 0;                      // sleep, setSuppressionInterval

  std::uintptr_t source = 0;               // source calls; events: the source they came from
  std::uintptr_t event = 0;                // event calls
  std::int32_t state = 0;                  // createSource
  std::uint32_t filter = 0;                // setLocalEventsFilter
  std::uint32_t suppressionState = 0;      // setLocalEventsFilter

  bool keyboard = false;                   // events: a key event (else a mouse event)
  std::uint16_t key = 0;                   // key events
  bool down = false;                       // events: key down / button down
  std::uint32_t mouseType = 0;             // mouse events
  std::uint32_t button = 0;                // mouse events
  platform::Point point;                   // mouse events, moveCursor; mouseLocation's answer
  std::optional<std::uint64_t> flags;      // setFlags, post: the mask set on the event, if any
  bool suppressed = false;                 // post: its source had the suppression settings
  std::uint32_t tap = 0;                   // post
  std::optional<std::string> to;           // post: the application in front, if any

  std::optional<platform::Rect> frame;     // mainScreenFrame's answer
  std::uint32_t display = 0;               // moveCursor

  std::string text;                        // setClipboard: the string; windows: the owner
  std::string type;                        // setClipboard

  std::string windowId;                    // windowOpen, windowClose
  std::optional<std::string> owner;        // windowOpen, windowClose: the owner name, if text

  double secondsAt() const noexcept { return static_cast<double>(t) / kSecond; }
};

// ----- Runaway reactions -----------------------------------------------------------------------
//
// Reactions may set each other off: a repeating reaction on the opening of the window it opens,
// an open and a close that answer each other, or one that waits a nanosecond each time. Without
// a bound such a desktop takes the call, and the machine's memory, with it. So the desktop
// stops all reactions for the rest of the call when one of these bounds is passed; the call
// itself goes on to its end, and runaway() says what happened, for the host to refuse the run.

// Actions taken at one virtual instant: a stand-in editor takes a handful.
inline constexpr std::size_t kMaxReactionsAtOneInstant = 10'000;
// Actions scheduled and not yet due.
inline constexpr std::size_t kMaxPendingReactions = 100'000;
// About what the record may hold; a call of a plug-in takes well under a megabyte.
inline constexpr std::size_t kMaxRecordBytes = 32 * 1024 * 1024;

struct Runaway {
  enum class Bound { instant, pending, record };
  Bound bound = Bound::instant;
  // The reaction that passed the bound (for the record: the one that acted most), as its index
  // in the desktop's reactions; nullopt when the plug-in's own calls filled the record.
  std::optional<std::size_t> reaction;
  Nanoseconds t = 0;  // when the reactions were stopped
};

std::optional<Runaway> runaway();

// One line, naming the reaction as a desktop file places it: "reactions[0] (on open of "a": open
// "a") set off more than 10000 actions at 0.05 s without virtual time moving: a reaction loop".
std::string runawayText(const Runaway& runaway);

// ----- Control ------------------------------------------------------------------------------------

// An empty desktop (no windows, no applications, a 1440 x 900 main screen, cursor at 0,0), the
// clock at 0, no faults, no reactions, an empty record.
void reset();

// Replaces the whole desktop; the clock and the record are left alone.
void setDesktop(DesktopState state);
DesktopState desktop();

void setWindows(std::vector<Window> windows);
void setApplications(std::vector<Application> applications);
void setCursor(platform::Point point);
void setMainScreen(std::optional<platform::Rect> frame);
void setClipboard(std::vector<ClipboardItem> items);
void setFaults(Faults faults);
void addReaction(Reaction reaction);

// One application per distinct, well-formed window pid, named after that window's owner (text
// owners only), in window order.
std::vector<Application> applicationsOf(const std::vector<Window>& windows);

std::vector<Window> windows();
std::optional<std::int32_t> front();
std::optional<std::string> frontName();
platform::Point cursor();
std::vector<ClipboardItem> clipboard();
// The clipboard's plain string, if it holds one.
std::optional<std::string> clipboardText();

Nanoseconds now();
std::vector<Record> record();

// What the record says was posted, in order (the post records only).
std::vector<Record> posted();

// ----- What the core read of each window list ----------------------------------------------------
//
// Kept apart from the record, which stays a record of calls: which values of which entries the
// core read, in order, so that a test can hold the rule that a scan reads owner names as far as
// its walk goes and the process id and bounds only of the entry it acts on.

enum class Field { ownerName, ownerPID, boundX, boundY, boundWidth, boundHeight };
const char* fieldName(Field field) noexcept;

struct EntryRead {
  std::size_t copy = 0;   // which copy of the window list, counted from 0 as the record lists them
  std::size_t index = 0;  // the entry's place in that copy, front first
  std::string windowId;   // the window it showed
  Field field = Field::ownerName;
  friend bool operator==(const EntryRead&, const EntryRead&) = default;
};

std::vector<EntryRead> entryReads();

// An entry of a window list still held, as it was copied, without counting as a read; nullopt
// past its end or for a list not held. For the fake Apple API, which shows it in Core
// Foundation's shapes and reads each value through the seam when the backend asks.
std::optional<Window> listedWindow(platform::WindowListRef list, std::size_t index);

// From virtual time `at` on (at once when it has passed), the desktop has these faults: a desktop
// lost in the middle of a call.
void setFaultsAt(Nanoseconds at, Faults faults);

// Leak and misuse checks: objects created and not yet released; contexts open; releases of
// handles that were not live.
std::size_t liveWindowLists();
std::size_t liveSources();
std::size_t liveEvents();
std::size_t openContexts();
std::size_t badReleases();

}  // namespace ttsremote::sim
