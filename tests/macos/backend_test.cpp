// The macOS backend over the fake Apple API: what each seam operation asks of CoreGraphics, Core
// Foundation and AppKit, and what it makes of the answers. The core's primitives drive it where
// the behaviour is a sequence of calls; the seam is called directly for the window list's
// translation. After every test nothing the backend made is alive, every pool is popped and
// nothing was released twice (the fixture checks).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "clipboard.h"
#include "cursor.h"
#include "desktop.h"
#include "desktop_file.h"
#include "fake.h"
#include "input.h"
#include "platform.h"
#include "sim.h"
#include "whole_list.h"
#include "windows.h"

namespace ttsremote::platform {

// Entries as failures show them: {"COEIROINK", 501, {100.0, 200.0, absent, other}}.
std::string describe(const Value& value) {
  if (std::holds_alternative<Absent>(value)) return "absent";
  if (std::holds_alternative<Other>(value)) return "other";
  if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  std::ostringstream out;
  out << std::showpoint << std::get<double>(value);
  return out.str();
}

void PrintTo(const WindowEntry& entry, std::ostream* out) {
  *out << "{" << describe(entry.ownerName) << ", " << describe(entry.ownerPID) << ", ";
  if (const auto* bounds = std::get_if<BoundsDictionary>(&entry.bounds)) {
    *out << "{" << describe(bounds->x) << ", " << describe(bounds->y) << ", "
         << describe(bounds->width) << ", " << describe(bounds->height) << "}";
  } else {
    *out << (std::holds_alternative<Absent>(entry.bounds) ? "absent" : "other");
  }
  *out << "}";
}

}  // namespace ttsremote::platform

namespace ttsremote {
namespace {

using namespace apple;
using platform::Absent;
using platform::BoundsDictionary;
using platform::Other;
using platform::Value;
using platform::WindowEntry;

constexpr std::int32_t kEditorPid = 501;

class MacosBackend : public testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    applefake::reset();
    before_ = applefake::health();
  }

  void TearDown() override {
    applefake::replaceWindowList(nullptr);
    expectClean("at the end");
  }

  // Nothing made by the backend is alive, no pool is open, and nothing was misused. Tests that
  // run cases in a loop check after each, before the next resets the counters.
  void expectClean(const std::string& what) const {
    EXPECT_EQ(applefake::health(), before_) << what << ": objects alive, pools open or misuse";
    EXPECT_EQ(sim::liveSources(), 0u) << what;
    EXPECT_EQ(sim::liveEvents(), 0u) << what;
    EXPECT_EQ(sim::openContexts(), 0u) << what;
    EXPECT_EQ(sim::badReleases(), 0u) << what;
  }

  // An editor window (pid 501) behind the host's (pid 100).
  static void setUpEditor() {
    sim::DesktopState state;
    state.windows = {
        {"host", {std::string("ttsremote"), std::int64_t{100},
                  BoundsDictionary{std::int64_t{0}, std::int64_t{0}, std::int64_t{400},
                                   std::int64_t{300}}}},
        {"main", {std::string("COEIROINK"), std::int64_t{kEditorPid},
                  BoundsDictionary{std::int64_t{100}, std::int64_t{200}, std::int64_t{800},
                                   std::int64_t{600}}}}};
    state.applications = sim::applicationsOf(state.windows);
    state.front = 100;
    sim::setDesktop(state);
  }

 private:
  applefake::Health before_;
};

// Objects a test makes, released when it ends.
class Made {
 public:
  ~Made() {
    for (const auto object : objects_) CFRelease(object);
  }
  template <typename T>
  T operator()(T object) {
    objects_.push_back(object);
    return object;
  }

 private:
  std::vector<CFTypeRef> objects_;
};

// ----- The window list ---------------------------------------------------------------------------

// One entry of a hand-made list: which keys it has (null: absent) and what the seam must make
// of it.
struct EntryCase {
  const char* name;
  std::function<CFTypeRef(Made&)> entry;
  WindowEntry expected;
};

// A window entry with the keys given (null: absent).
CFTypeRef dictionaryOf(Made& made, CFTypeRef owner, CFTypeRef pid, CFTypeRef bounds) {
  std::vector<std::pair<CFTypeRef, CFTypeRef>> keys;
  if (owner != nullptr) keys.emplace_back(kCGWindowOwnerName, owner);
  if (pid != nullptr) keys.emplace_back(kCGWindowOwnerPID, pid);
  if (bounds != nullptr) keys.emplace_back(kCGWindowBounds, bounds);
  return made(applefake::makeDictionary(keys));
}

CFTypeRef int32(Made& made, std::int64_t value) {
  return made(applefake::makeNumber(kCFNumberSInt32Type, value));
}
CFTypeRef int64(Made& made, std::int64_t value) {
  return made(applefake::makeNumber(kCFNumberSInt64Type, value));
}
CFTypeRef float64(Made& made, double value) {
  return made(applefake::makeNumber(kCFNumberFloat64Type, value));
}
CFTypeRef string(Made& made, std::string_view text) {
  return made(applefake::makeString(text));
}

// A bounds dictionary of X, Y, Width and Height (the window server puts Float64 numbers there).
CFTypeRef bounds(Made& made, CFTypeRef x, CFTypeRef y, CFTypeRef width, CFTypeRef height) {
  return made(applefake::makeDictionary({{string(made, "X"), x},
                                         {string(made, "Y"), y},
                                         {string(made, "Width"), width},
                                         {string(made, "Height"), height}}));
}
CFTypeRef usualBounds(Made& made) {
  return bounds(made, float64(made, 100), float64(made, 200), float64(made, 800),
                float64(made, 600));
}

const BoundsDictionary kUsualBounds{100.0, 200.0, 800.0, 600.0};

WindowEntry entry(Value owner, Value pid, platform::BoundsValue boundsValue) {
  return {std::move(owner), std::move(pid), std::move(boundsValue)};
}

TEST_F(MacosBackend, WindowListEntriesBecomeTheSeamsValuesAnomaliesIncluded) {
  const auto name = [](Made& m) { return string(m, "COEIROINK"); };
  const auto pid = [](Made& m) { return int32(m, kEditorPid); };
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<EntryCase> cases = {
      {"well formed",
       [&](Made& m) { return dictionaryOf(m, name(m), pid(m), usualBounds(m)); },
       entry(std::string("COEIROINK"), std::int64_t{501}, kUsualBounds)},
      {"owner absent",
       [&](Made& m) { return dictionaryOf(m, nullptr, pid(m), usualBounds(m)); },
       entry(Absent{}, std::int64_t{501}, kUsualBounds)},
      {"owner a number",
       [&](Made& m) { return dictionaryOf(m, int32(m, 7), pid(m), nullptr); },
       entry(Other{}, std::int64_t{501}, Absent{})},
      {"owner an array",
       [&](Made& m) { return dictionaryOf(m, m(applefake::makeArray({})), pid(m), nullptr); },
       entry(Other{}, std::int64_t{501}, Absent{})},
      {"owner empty",
       [&](Made& m) { return dictionaryOf(m, string(m, ""), pid(m), nullptr); },
       entry(std::string(), std::int64_t{501}, Absent{})},
      {"owner beyond ASCII, with a character outside the BMP",
       [&](Made& m) { return dictionaryOf(m, string(m, "ボイス\xF0\x9F\x8E\xA4"), pid(m), nullptr); },
       entry(std::string("ボイス\xF0\x9F\x8E\xA4"), std::int64_t{501}, Absent{})},
      {"owner with a lone surrogate, which has no UTF-8 form",
       [&](Made& m) {
         return dictionaryOf(m, m(applefake::makeString(std::u16string_view(u"VOX\xD800"))),
                             pid(m), nullptr);
       },
       entry(Other{}, std::int64_t{501}, Absent{})},
      {"pid absent",
       [&](Made& m) { return dictionaryOf(m, name(m), nullptr, usualBounds(m)); },
       entry(std::string("COEIROINK"), Absent{}, kUsualBounds)},
      {"pid a string",
       [&](Made& m) { return dictionaryOf(m, name(m), string(m, "501"), nullptr); },
       entry(std::string("COEIROINK"), Other{}, Absent{})},
      {"pid negative",
       [&](Made& m) { return dictionaryOf(m, name(m), int32(m, -1), nullptr); },
       entry(std::string("COEIROINK"), std::int64_t{-1}, Absent{})},
      {"numbers of 8 and 16 bits and of long",
       [&](Made& m) {
         return dictionaryOf(m, name(m), m(applefake::makeNumber(kCFNumberSInt8Type, std::int64_t{5})),
                             bounds(m, m(applefake::makeNumber(kCFNumberSInt16Type, std::int64_t{-300})),
                                    m(applefake::makeNumber(kCFNumberShortType, std::int64_t{2})),
                                    m(applefake::makeNumber(kCFNumberCharType, std::int64_t{3})),
                                    m(applefake::makeNumber(kCFNumberLongType, std::int64_t{4}))));
       },
       entry(std::string("COEIROINK"), std::int64_t{5},
             BoundsDictionary{std::int64_t{-300}, std::int64_t{2}, std::int64_t{3},
                              std::int64_t{4}})},
      {"pid beyond 32 bits",
       [&](Made& m) { return dictionaryOf(m, name(m), int64(m, 4294967797), nullptr); },
       entry(std::string("COEIROINK"), std::int64_t{4294967797}, Absent{})},
      {"pid an unsigned value beyond 64 bits signed",
       [&](Made& m) {
         return dictionaryOf(m, name(m), m(applefake::makeUnsignedNumber(18446744073709551615u)),
                             nullptr);
       },
       entry(std::string("COEIROINK"), 18446744073709551615.0, Absent{})},
      {"pid a whole Float64: still a double, the core decides",
       [&](Made& m) { return dictionaryOf(m, name(m), float64(m, 3.0), nullptr); },
       entry(std::string("COEIROINK"), 3.0, Absent{})},
      {"pid fractional",
       [&](Made& m) { return dictionaryOf(m, name(m), float64(m, 501.5), nullptr); },
       entry(std::string("COEIROINK"), 501.5, Absent{})},
      {"pid a Float32",
       [&](Made& m) {
         return dictionaryOf(m, name(m), m(applefake::makeNumber(kCFNumberFloat32Type, 2.5)),
                             nullptr);
       },
       entry(std::string("COEIROINK"), 2.5, Absent{})},
      {"bounds absent",
       [&](Made& m) { return dictionaryOf(m, name(m), pid(m), nullptr); },
       entry(std::string("COEIROINK"), std::int64_t{501}, Absent{})},
      {"bounds an array",
       [&](Made& m) {
         return dictionaryOf(m, name(m), pid(m),
                             m(applefake::makeArray({float64(m, 0), float64(m, 0)})));
       },
       entry(std::string("COEIROINK"), std::int64_t{501}, Other{})},
      {"bounds a string",
       [&](Made& m) { return dictionaryOf(m, name(m), pid(m), string(m, "{0, 0, 10, 10}")); },
       entry(std::string("COEIROINK"), std::int64_t{501}, Other{})},
      {"bounds without Height, with a string for X",
       [&](Made& m) {
         return dictionaryOf(m, name(m), pid(m),
                             m(applefake::makeDictionary({{string(m, "X"), string(m, "100")},
                                                          {string(m, "Y"), float64(m, 200)},
                                                          {string(m, "Width"), float64(m, 800)}})));
       },
       entry(std::string("COEIROINK"), std::int64_t{501},
             BoundsDictionary{Other{}, 200.0, 800.0, Absent{}})},
      {"bounds of integers, a fraction and an infinity",
       [&](Made& m) {
         return dictionaryOf(m, name(m), pid(m),
                             bounds(m, int32(m, -1920), float64(m, 0.5), int64(m, 1LL << 40),
                                    float64(m, infinity)));
       },
       entry(std::string("COEIROINK"), std::int64_t{501},
             BoundsDictionary{std::int64_t{-1920}, 0.5, std::int64_t{1LL << 40}, infinity})},
      {"an entry that is not a dictionary",
       [&](Made& m) { return string(m, "COEIROINK"); },
       entry(Absent{}, Absent{}, Absent{})},
  };

  Made made;
  std::vector<CFTypeRef> entries;
  for (const auto& c : cases) entries.push_back(c.entry(made));
  const auto list = made(applefake::makeArray(entries));
  applefake::replaceWindowList(list);
  const auto references = applefake::retainCount(list);

  std::optional<std::vector<WindowEntry>> windows;
  {
    Desktop desktop;
    windows = platform::wholeWindowList(desktop.context(), platform::kWindowListOptionOnScreenOnly);
  }
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*windows)[i], cases[i].expected) << cases[i].name;
  }
  EXPECT_EQ(applefake::retainCount(list), references) << "the copied list was not released once";
  EXPECT_EQ(applefake::calls(), std::vector<std::string>{"CGWindowListCopyWindowInfo(1, 0)"});
}

TEST_F(MacosBackend, WindowListIsTheSimulatedDesktopsAsItsEntriesHaveIt) {
  // Every oddity a desktop file can give, through CF objects and back: the same values, but an
  // owner name that is not text, whatever it is, is only that.
  sim::setDesktop(sim::loadDesktopFile(TTSREMOTE_SOURCE_DIR "/tests/desktops/anomalies.json"));
  std::vector<WindowEntry> expected;
  for (auto window : sim::windows()) {
    if (std::holds_alternative<std::int64_t>(window.entry.ownerName) ||
        std::holds_alternative<double>(window.entry.ownerName)) {
      window.entry.ownerName = Other{};
    }
    expected.push_back(window.entry);
  }
  Desktop desktop;
  EXPECT_EQ(platform::wholeWindowList(desktop.context(), 1), expected);
}

TEST_F(MacosBackend, NoWindowListAndAnEmptyOne) {
  Desktop desktop;
  EXPECT_EQ(platform::wholeWindowList(desktop.context(), 1), std::vector<WindowEntry>{});
  sim::setFaults({.noWindowList = true});
  EXPECT_EQ(platform::wholeWindowList(desktop.context(), 1), std::nullopt);
}

// ----- Events ------------------------------------------------------------------------------------

struct EventCase {
  const char* name;
  sim::Faults faults;
  std::function<void(Desktop&)> post;
  std::vector<std::string> calls;
};

TEST_F(MacosBackend, EachEventHasItsOwnSourceAndIsReleasedBeforeIt) {
  constexpr KeyCode kB = 0x0B;
  constexpr KeyCode kEscape = 0x35;
  const platform::Point at{140, 620};
  const std::vector<EventCase> cases = {
      {"key down with Command: the flags exactly",
       {},
       [&](Desktop& d) { keyDown(d, kB, kCommand); },
       {"CGEventSourceCreate(1) -> source#1",
        "CGEventCreateKeyboardEvent(source#1, 0xB, true) -> event#2",
        "CGEventSetFlags(event#2, 0x100000)", "CGEventPost(0, event#2)", "CFRelease(event#2)",
        "CFRelease(source#1)"}},
      {"key up with Command+Shift",
       {},
       [&](Desktop& d) { keyUp(d, kB, kCommandShift); },
       {"CGEventSourceCreate(1) -> source#1",
        "CGEventCreateKeyboardEvent(source#1, 0xB, false) -> event#2",
        "CGEventSetFlags(event#2, 0x120000)", "CGEventPost(0, event#2)", "CFRelease(event#2)",
        "CFRelease(source#1)"}},
      {"plain key: no flags, no suppression",
       {},
       [&](Desktop& d) { keyDown(d, kEscape); },
       {"CGEventSourceCreate(1) -> source#1",
        "CGEventCreateKeyboardEvent(source#1, 0x35, true) -> event#2", "CGEventPost(0, event#2)",
        "CFRelease(event#2)", "CFRelease(source#1)"}},
      {"suppression form: the filter, then the interval, before the event",
       {},
       [&](Desktop& d) { suppressedKeyUp(d, kEscape); },
       {"CGEventSourceCreate(1) -> source#1",
        "CGEventSourceSetLocalEventsFilterDuringSuppressionState(source#1, 2, 0)",
        "CGEventSourceSetLocalEventsSuppressionInterval(source#1, 10)",
        "CGEventCreateKeyboardEvent(source#1, 0x35, false) -> event#2", "CGEventPost(0, event#2)",
        "CFRelease(event#2)", "CFRelease(source#1)"}},
      {"left button down and up, at the point unchanged",
       {},
       [&](Desktop& d) {
         leftClickDown(d, at);
         leftClickUp(d, {-0.5, 2500.25});
       },
       {"CGEventSourceCreate(1) -> source#1",
        "CGEventCreateMouseEvent(source#1, 1, (140,620), 0) -> event#2", "CGEventPost(0, event#2)",
        "CFRelease(event#2)", "CFRelease(source#1)", "CGEventSourceCreate(1) -> source#3",
        "CGEventCreateMouseEvent(source#3, 2, (-0.5,2500.25), 0) -> event#4",
        "CGEventPost(0, event#4)", "CFRelease(event#4)", "CFRelease(source#3)"}},
      {"no source: the event is still made and posted; no settings, no source released",
       {.noSource = true},
       [&](Desktop& d) {
         suppressedKeyDown(d, kEscape);
         leftClickDown(d, at);
       },
       {"CGEventSourceCreate(1) -> null",
        "CGEventCreateKeyboardEvent(null, 0x35, true) -> event#1", "CGEventPost(0, event#1)",
        "CFRelease(event#1)", "CGEventSourceCreate(1) -> null",
        "CGEventCreateMouseEvent(null, 1, (140,620), 0) -> event#2", "CGEventPost(0, event#2)",
        "CFRelease(event#2)"}},
      {"no event: nothing posted or flagged, the source released",
       {.noEvent = true},
       [&](Desktop& d) { keyDown(d, kB, kCommand); },
       {"CGEventSourceCreate(1) -> source#1",
        "CGEventCreateKeyboardEvent(source#1, 0xB, true) -> null", "CFRelease(source#1)"}},
  };
  for (const auto& c : cases) {
    sim::reset();
    sim::setFaults(c.faults);
    applefake::reset();
    {
      Desktop desktop;
      c.post(desktop);
    }
    EXPECT_EQ(applefake::calls(), c.calls) << c.name;
    expectClean(c.name);
  }
}

TEST_F(MacosBackend, PostedEventsReachTheSimulatedDesktopAsTheSimFlavoursDo) {
  setUpEditor();
  {
    Desktop desktop;
    activateTarget(desktop, kEditorPid);
    suppressedKeyPress(desktop, 0x35, 0.01);
    keyPress(desktop, 0x0B, kCommand, 0.01);
  }
  std::vector<std::string> posted;
  for (const auto& r : sim::posted()) {
    posted.push_back(std::to_string(r.key) + (r.down ? " down" : " up") +
                     (r.flags ? " flags=" + std::to_string(*r.flags) : "") +
                     (r.suppressed ? " suppressed" : "") + " tap=" + std::to_string(r.tap) +
                     " to=" + r.to.value_or("-"));
  }
  EXPECT_EQ(posted, (std::vector<std::string>{
                        "53 down suppressed tap=0 to=COEIROINK",
                        "53 up suppressed tap=0 to=COEIROINK",
                        "11 down flags=1048576 tap=0 to=COEIROINK",
                        "11 up flags=1048576 tap=0 to=COEIROINK"}));
}

// ----- Activation ----------------------------------------------------------------------------------

struct ActivationCase {
  const char* name;
  NSOperatingSystemVersion system;
  bool hostApplication;
  bool mainThread;
  std::vector<std::string> calls;
};

TEST_F(MacosBackend, ActivationSendsOptions3AndYieldsFromTheHostsOwnAppOnMacOS14) {
  const std::string lookUp = "[NSRunningApplication runningApplicationWithProcessIdentifier:501]";
  const std::string activate = "[NSRunningApplication(501) activateWithOptions:3]";
  const std::string info = "[NSProcessInfo processInfo]";
  const std::string atLeast14 = "[NSProcessInfo(process) isOperatingSystemAtLeastVersion:14.0.0]";
  const std::string mainThread = "[NSThread isMainThread]";
  const std::string responds =
      "[NSApplication(NSApp) respondsToSelector:yieldActivationToApplication:]";
  const std::string yield =
      "[NSApplication(NSApp) yieldActivationToApplication:NSRunningApplication(501)]";
  const std::vector<ActivationCase> cases = {
      {"a host without NSApp: none is made, nothing asked", {14, 0, 0}, false, true,
       {lookUp, activate}},
      {"macOS 13: no yield", {13, 6, 1}, true, true, {lookUp, info, atLeast14, activate}},
      {"macOS 14: the host yields to the editor first", {14, 0, 0}, true, true,
       {lookUp, info, atLeast14, mainThread, responds, yield, activate}},
      {"macOS 15.1: as 14", {15, 1, 0}, true, true,
       {lookUp, info, atLeast14, mainThread, responds, yield, activate}},
      {"macOS 14, called off the main thread: NSApp is not touched", {14, 0, 0}, true, false,
       {lookUp, info, atLeast14, mainThread, activate}},
  };
  for (const auto& c : cases) {
    sim::reset();
    setUpEditor();
    applefake::reset();
    applefake::setSystemVersion(c.system);
    applefake::setHostApplication(c.hostApplication);
    applefake::setMainThread(c.mainThread);
    {
      Desktop desktop;
      activateTarget(desktop, kEditorPid);
    }
    EXPECT_EQ(applefake::calls(), c.calls) << c.name;
    EXPECT_EQ(NSApp != nullptr, c.hostApplication) << c.name;
    const auto activations = sim::record();
    EXPECT_EQ(sim::front(), kEditorPid) << c.name;
    std::size_t activated = 0;
    for (const auto& r : activations) {
      if (r.op == sim::Op::activate) {
        ++activated;
        EXPECT_EQ(r.options, 3u) << c.name;
        EXPECT_EQ(r.pid, kEditorPid) << c.name;
      }
    }
    EXPECT_EQ(activated, 1u) << c.name;
    expectClean(c.name);
  }
}

TEST_F(MacosBackend, NoRunningApplicationIsNotActivated) {
  setUpEditor();
  sim::setFaults({.noApplication = true});
  applefake::setHostApplication(true);
  {
    Desktop desktop;
    activateTarget(desktop, kEditorPid);
  }
  EXPECT_EQ(applefake::calls(),
            std::vector<std::string>{
                "[NSRunningApplication runningApplicationWithProcessIdentifier:501]"});
  EXPECT_EQ(sim::front(), 100);
}

TEST_F(MacosBackend, TheApplicationLivesInTheCallsPoolAndGoesWithIt) {
  setUpEditor();
  const auto before = applefake::health().liveObjects;
  {
    Desktop desktop;
    const auto application = platform::runningApplication(desktop.context(), kEditorPid);
    ASSERT_TRUE(application);
    EXPECT_EQ(applefake::health().liveObjects, before + 1);
    EXPECT_EQ(applefake::health().openPools, 1u);
    EXPECT_TRUE(platform::activateApplication(desktop.context(), *application, 3));
  }
  EXPECT_EQ(applefake::health().liveObjects, before);
  EXPECT_EQ(applefake::health().openPools, 0u);
  // Activation used the application looked up, without a second look.
  EXPECT_EQ(applefake::calls().size(), 2u);
}

// ----- Cursor ---------------------------------------------------------------------------------------

TEST_F(MacosBackend, TheCursorIsReadThroughNSEventAndFlippedByTheMainScreensHeight) {
  // The mouse at AppKit (100, 700) on a main screen 900 high whose origin is not (0, 0).
  sim::setMainScreen(platform::Rect{0, 300, 1440, 900});
  sim::setCursor({100, 200});
  std::optional<platform::Point> saved;
  std::optional<platform::Rect> frame;
  {
    Desktop desktop;
    saved = saveCursor(desktop);
    frame = platform::mainScreenFrame(desktop.context());
  }
  EXPECT_EQ(saved, (platform::Point{100, 200}));
  EXPECT_EQ(frame, (platform::Rect{0, 300, 1440, 900}));
  EXPECT_EQ(applefake::calls(),
            (std::vector<std::string>{"[NSEvent mouseLocation]", "[NSScreen mainScreen]",
                                      "[NSScreen(main) frame]", "[NSScreen mainScreen]",
                                      "[NSScreen(main) frame]"}));
}

TEST_F(MacosBackend, NoMainScreenIsNoFrameAndNoMessageToNil) {
  sim::setFaults({.noMainScreen = true});
  Desktop desktop;
  EXPECT_EQ(platform::mainScreenFrame(desktop.context()), std::nullopt);
  EXPECT_EQ(saveCursor(desktop), std::nullopt);
  EXPECT_EQ(applefake::health().nilMessages, 0u);
}

TEST_F(MacosBackend, TheCursorMovesOnDisplay0ToThePointUnchanged) {
  {
    Desktop desktop;
    restoreCursor(desktop, platform::Point{-300.5, 20});
  }
  EXPECT_EQ(applefake::calls(),
            std::vector<std::string>{"CGDisplayMoveCursorToPoint(0, (-300.5,20))"});
  EXPECT_EQ(sim::cursor(), (platform::Point{-300.5, 20}));
  EXPECT_TRUE(sim::posted().empty());
}

// ----- Pasteboard ---------------------------------------------------------------------------------

TEST_F(MacosBackend, ThePasteboardIsClearedThenGivenOnePlainString) {
  const std::vector<std::string> texts = {"C:/out/voice.wav", "", "a\xEF\xBF\xBD" "b ü"};
  for (const auto& text : texts) {
    sim::reset();
    applefake::reset();
    sim::setClipboard({{"public.html", "<b>old</b>"}, {"public.utf8-plain-text", "old"}});
    {
      Desktop desktop;
      putClipboardText(desktop, text);
    }
    EXPECT_EQ(applefake::calls(),
              (std::vector<std::string>{
                  "[NSPasteboard generalPasteboard]", "[NSPasteboard(general) clearContents]",
                  "[NSPasteboard generalPasteboard]",
                  "[NSPasteboard(general) setString:\"" + text +
                      "\" forType:NSPasteboardTypeString]"}))
        << text;
    EXPECT_EQ(sim::clipboard(),
              (std::vector<sim::ClipboardItem>{{"public.utf8-plain-text", text}}))
        << text;
    expectClean(text);
  }
}

TEST_F(MacosBackend, OtherPasteboardTypesAreMadeFromTheirNamesAndBadTextIsRefused) {
  Desktop desktop;
  EXPECT_TRUE(platform::setClipboardString(desktop.context(), "<i>", "public.html"));
  EXPECT_FALSE(platform::setClipboardString(desktop.context(), "\xFF", "public.utf8-plain-text"));
  EXPECT_EQ(applefake::calls(),
            (std::vector<std::string>{
                "[NSPasteboard generalPasteboard]",
                "[NSPasteboard(general) setString:\"<i>\" forType:\"public.html\"]"}));
}

// ----- Sleep and the context --------------------------------------------------------------------

TEST_F(MacosBackend, PausesSleepThroughNSThread) {
  {
    Desktop desktop;
    pause(desktop, 0.05);
    pause(desktop, 0.2);
  }
  EXPECT_EQ(applefake::calls(),
            (std::vector<std::string>{"[NSThread sleepForTimeInterval:0.05]",
                                      "[NSThread sleepForTimeInterval:0.2]"}));
  EXPECT_EQ(sim::now(), 250'000'000);
}

TEST_F(MacosBackend, EachCallHasOnePoolOfItsOwn) {
  {
    Desktop desktop;
    EXPECT_EQ(applefake::health().openPools, 1u);
    EXPECT_EQ(sim::openContexts(), 1u);
  }
  {
    Desktop desktop;
    EXPECT_EQ(applefake::health().openPools, 1u);
  }
  EXPECT_EQ(applefake::health().openPools, 0u);
}

TEST_F(MacosBackend, WithoutAContextWhatNeedsThePoolFailsSoftly) {
  setUpEditor();
  EXPECT_EQ(platform::runningApplication(nullptr, kEditorPid), std::nullopt);
  EXPECT_FALSE(platform::activateApplication(nullptr, platform::Application{kEditorPid}, 3));
  EXPECT_EQ(platform::mainScreenFrame(nullptr), std::nullopt);
  EXPECT_FALSE(platform::clearClipboard(nullptr));
  EXPECT_FALSE(platform::setClipboardString(nullptr, "x", platform::kPasteboardTypeString));
  platform::closeContext(nullptr);
  EXPECT_TRUE(applefake::calls().empty());
  EXPECT_EQ(applefake::health().unpooledAutoreleases, 0u);
}

}  // namespace
}  // namespace ttsremote
