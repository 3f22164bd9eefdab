// Desktop files: what they describe, the window list's anomalies, reactions, and the refusal of
// malformed files with the place of the fault.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_file.h"
#include "standins.h"
#include "sim.h"

namespace ttsremote::sim {
namespace {

using platform::Absent;
using platform::BoundsDictionary;
using platform::Other;
using platform::Value;

// The trailing slash lets a test append a file name directly. Messages quote the path as it was
// passed in, so the expected texts are built from this same string.
const std::string kDesktops = std::string(TTSREMOTE_SOURCE_DIR) + "/tests/desktops/";

// The second argument is the name put in front of error messages, which is why the expected texts
// below begin with "test.json: " although no such file is opened.
DesktopState parsed(const std::string& text) { return parseDesktopFile(text, "test.json"); }

// Returns a reference into the given state, so that state has to outlive the result. An unknown id
// throws, which fails the calling test with the id in the message.
const Window& windowWithId(const DesktopState& state, const std::string& id) {
  for (const auto& window : state.windows) {
    if (window.id == id) return window;
  }
  throw std::runtime_error("no window " + id);
}

TEST(DesktopFile, ReadsEveryKeyOfTheExample) {
  const DesktopState state = loadDesktopFile(kDesktops + "voicepeak.json");
  // Stops the test before the next line dereferences an empty optional.
  ASSERT_TRUE(state.mainScreen);
  EXPECT_EQ(*state.mainScreen, (platform::Rect{0, 0, 1440, 900}));
  EXPECT_EQ(state.cursor, (platform::Point{720, 450}));
  EXPECT_EQ(state.front, 100);
  // The size is asserted, not just expected, because the lines after it index element 1.
  ASSERT_EQ(state.applications.size(), 2u);
  EXPECT_EQ(state.applications[1].pid, 501);
  EXPECT_EQ(state.applications[1].name, "Voicepeak");
  EXPECT_EQ(state.clipboard, (std::vector<ClipboardItem>{{"public.utf8-plain-text", "old"},
                                                         {"public.html", "<b>x</b>"}}));
  ASSERT_EQ(state.windows.size(), 2u);
  EXPECT_EQ(state.windows[1].id, "main");
  // The numbers are spelled std::int64_t because an entry keeps whole numbers apart from
  // fractional ones such as 501.5; the expected value has to hold the same alternative as the
  // parsed one. The bounds are in the order X, Y, Width, Height.
  EXPECT_EQ(state.windows[1].entry,
            (platform::WindowEntry{std::string("Voicepeak"), std::int64_t{501},
                                   BoundsDictionary{std::int64_t{100}, std::int64_t{200},
                                                    std::int64_t{800}, std::int64_t{600}}}));
  EXPECT_TRUE(state.reactions.empty());
}

// Leaving a key out yields a default computed from the rest of the file, unlike an explicit null,
// which the null test below covers.
TEST(DesktopFile, FillsInWhatIsLeftOut) {
  const DesktopState state = parsed(R"({"windows": [
      {"owner": "ttsremote", "pid": 100},
      {"owner": "Voicepeak", "pid": 501},
      {"owner": "Voicepeak", "pid": 501}]})");
  EXPECT_EQ(*state.mainScreen, (platform::Rect{0, 0, 1440, 900}));
  // The default cursor is the middle of the screen: 1440 / 2 = 720 and 900 / 2 = 450.
  EXPECT_EQ(state.cursor, (platform::Point{720, 450}));
  EXPECT_EQ(state.front, 100);  // the first window's
  ASSERT_EQ(state.applications.size(), 2u);  // one per pid, named after the owner
  EXPECT_EQ(state.applications[0].name, "ttsremote");
  EXPECT_EQ(state.applications[1].name, "Voicepeak");
  // A window without an id is named by its position counted from one, so index 2 becomes
  // "window-3".
  EXPECT_EQ(state.windows[2].id, "window-3");
  EXPECT_TRUE(state.clipboard.empty());
}

// The screen takes a window's bounds' spelling too, since the two sit side by side in a file.
TEST(DesktopFile, TheScreenTakesEitherSpellingOfItsKeys) {
  // A negative x is a legitimate place for a screen and has to come through with its sign.
  const platform::Rect expected{-1440, 10, 1440, 900};
  // The optional is compared with the rectangle directly: an empty one counts as unequal, so a
  // missing screen fails the check without being dereferenced.
  EXPECT_EQ(parsed(R"({"screen": {"width": 1440, "height": 900, "x": -1440, "y": 10}, "windows": []})")
                .mainScreen,
            expected);
  EXPECT_EQ(parsed(R"({"screen": {"Width": 1440, "Height": 900, "X": -1440, "Y": 10}, "windows": []})")
                .mainScreen,
            expected);
}

// An explicit null overrides the default that leaving the key out would give. The clipboard given
// as a bare text is shorthand for a list with one plain-text item.
TEST(DesktopFile, NullScreenAndNullFrontMeanNone) {
  const DesktopState state = parsed(R"({"screen": null, "front": null, "clipboard": "old",
                                        "windows": [{"owner": "Voicepeak", "pid": 501}]})");
  EXPECT_FALSE(state.mainScreen);
  // The window with pid 501 would have supplied the default front process, had the key been left
  // out.
  EXPECT_FALSE(state.front);
  // Without a screen there is no middle to take, so the default cursor falls back to the origin.
  EXPECT_EQ(state.cursor, (platform::Point{0, 0}));
  EXPECT_EQ(state.clipboard, (std::vector<ClipboardItem>{{"public.utf8-plain-text", "old"}}));
}

// The id has two uses: it picks the window in anomalies.json, and with its hyphens replaced it
// becomes the name of the test case.
struct AnomalyCase {
  const char* id;
  platform::WindowEntry entry;
};
// GoogleTest finds this function by argument-dependent lookup and prints the id in failure output
// where it would otherwise dump the bytes of the struct.
void PrintTo(const AnomalyCase& c, std::ostream* os) { *os << c.id; }

class WindowAnomalies : public testing::TestWithParam<AnomalyCase> {};

TEST_P(WindowAnomalies, ReachTheWindowListAsTheyStand) {
  // Static, so the file is loaded on the first case and shared by the later ones, and the
  // reference from windowWithId stays valid. If loading throws, the initialisation counts as not
  // done and the next case tries again.
  static const DesktopState state = loadDesktopFile(kDesktops + "anomalies.json");
  EXPECT_EQ(windowWithId(state, GetParam().id).entry, GetParam().entry);
}

const BoundsDictionary kSmall{std::int64_t{0}, std::int64_t{0}, std::int64_t{10}, std::int64_t{10}};

// A key that is left out is expected as Absent, a value of an unusable kind as Other, and a number
// of an unusual kind or size unchanged, so none of these windows makes the file fail. The large
// pid is chosen with care: 4294967797 is 2^32 + 501, so cutting it to 32 bits would turn it into
// the valid pid 501 and hide the anomaly.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowAnomalies,
    testing::Values(
        AnomalyCase{"no-owner", {Absent{}, std::int64_t{300}, kSmall}},
        AnomalyCase{"null-owner", {Other{}, std::int64_t{301}, Absent{}}},
        AnomalyCase{"number-owner", {std::int64_t{7}, std::int64_t{302}, Absent{}}},
        AnomalyCase{"no-pid", {std::string("COEIROINK"), Absent{}, Absent{}}},
        AnomalyCase{"fractional-pid", {std::string("COEIROINK"), 501.5, Absent{}}},
        AnomalyCase{"pid-beyond-32-bits", {std::string("COEIROINK"), std::int64_t{4294967797}, Absent{}}},
        AnomalyCase{"bounds-not-an-object", {std::string("COEIROINK"), std::int64_t{501}, Other{}}},
        AnomalyCase{"no-height",
                    {std::string("COEIROINK"), std::int64_t{501},
                     BoundsDictionary{std::int64_t{0}, std::int64_t{0}, std::int64_t{10}, Absent{}}}},
        AnomalyCase{"fractional-x",
                    {std::string("COEIROINK"), std::int64_t{501},
                     BoundsDictionary{0.5, std::int64_t{0}, std::int64_t{10}, std::int64_t{10}}}}),
    [](const auto& info) {
      std::string name = info.param.id;
      // GoogleTest accepts letters, digits and underscores in a case name, so "no-owner" has to
      // become "no_owner".
      for (auto& c : name) c = c == '-' ? '_' : c;
      return name;
    });

// An application needs an owner that is a text and a pid that is a whole number of 32 bits. Of the
// cases above, pids 300 to 302 lack a text as owner, and the missing, fractional and oversized
// pids drop out too. The windows that share pid 501 collapse into one application.
TEST(DesktopFile, DefaultApplicationsSkipUnusableOwnersAndPids) {
  const DesktopState state = loadDesktopFile(kDesktops + "anomalies.json");
  ASSERT_EQ(state.applications.size(), 1u);
  EXPECT_EQ(state.applications[0].pid, 501);
  EXPECT_EQ(state.applications[0].name, "COEIROINK");
}

TEST(DesktopFile, ReadsReactionsIntoTheirTriggersAndActions) {
  // The ids in "in", "of" and "close" may name a window that some reaction opens: "export" is not
  // in the window list and exists just through the first reaction. Key codes and flags are given
  // both as hexadecimal texts and as plain numbers, and both forms have to be accepted.
  const DesktopState state = parsed(R"({
    "windows": [{"id": "main", "owner": "Voicepeak", "pid": 501}],
    "reactions": [
      {"on": "key-down", "key": "0x2E", "flags": "0x120000", "after": 0.05,
       "open": {"id": "export", "owner": "Voicepeak", "pid": 501,
                "bounds": {"X": 300, "Y": 250, "Width": 640, "Height": 420}}},
      {"on": "mouse-up", "in": "export", "at": {"X": 680, "Y": 630, "Width": 30, "Height": 30},
       "after": 0.4, "repeat": true, "close": "main"},
      {"on": "close", "of": "export", "close": "main"},
      {"on": "key-up", "key": 76, "flags": 0, "close": "export"}
    ]})");
  ASSERT_EQ(state.reactions.size(), 4u);
  const Reaction& opens = state.reactions[0];
  EXPECT_EQ(opens.on, Trigger::keyDown);
  EXPECT_EQ(opens.key, 0x2E);
  EXPECT_EQ(opens.flags, 0x120000u);
  // The file gives delays in seconds and the state holds nanoseconds: 0.05 s is 50,000,000 ns, and
  // the 0.4 s further down is 400,000,000 ns.
  EXPECT_EQ(opens.after, 50'000'000);
  EXPECT_FALSE(opens.repeat);
  // Asserted because the next lines read through the optional.
  ASSERT_TRUE(opens.open);
  EXPECT_EQ(opens.open->id, "export");
  // The expected dictionary is wrapped in BoundsValue to match the member's type, since the bounds
  // of an entry can also be Absent or Other.
  EXPECT_EQ(opens.open->entry.bounds,
            (platform::BoundsValue{BoundsDictionary{std::int64_t{300}, std::int64_t{250},
                                                    std::int64_t{640}, std::int64_t{420}}}));
  EXPECT_FALSE(opens.close);

  const Reaction& click = state.reactions[1];
  EXPECT_EQ(click.on, Trigger::mouseUp);
  EXPECT_EQ(click.in, "export");
  EXPECT_EQ(click.at, (platform::Rect{680, 630, 30, 30}));
  EXPECT_EQ(click.after, 400'000'000);
  EXPECT_TRUE(click.repeat);
  EXPECT_EQ(click.close, "main");

  EXPECT_EQ(state.reactions[2].on, Trigger::windowClose);
  EXPECT_EQ(state.reactions[2].of, "export");
  // This reaction gives no "after", so it is due with no delay.
  EXPECT_EQ(state.reactions[2].after, 0);
  EXPECT_EQ(state.reactions[3].on, Trigger::keyUp);
  EXPECT_EQ(state.reactions[3].flags, 0u);
}

// A reaction read from a file acts on the simulated desktop like one added through the control API.
TEST(DesktopFile, ReactionsFromAFileOpenWindowsAtTheirTime) {
  // The simulated desktop, its clock and its record are shared by the whole process, so what an
  // earlier test left behind has to go first. The exact time checked at the end depends on it.
  reset();
  DesktopState state;
  state.windows.push_back(standInWindow("main", "Voicepeak", 501, {100, 200, 800, 600}));
  state.reactions = standInReactions(VoicepeakExport{});
  // The state makes a detour through its text form on purpose: handing it to setDesktop directly
  // would leave the writer and the parser out of the test.
  setDesktop(parseDesktopFile(desktopFileText(state), "stand-in.json"));
  auto* context = platform::openContext();
  const auto event = platform::createKeyboardEvent(context, platform::SourceRef::none, 0x2E, true);
  // The flags are set before the event is posted, so that the desktop sees them together with the
  // key code when it looks for a matching reaction.
  platform::setEventFlags(context, event, platform::kEventFlagMaskCommand);
  platform::postEvent(context, platform::kHIDEventTap, event);
  platform::releaseEvent(context, event);
  // The sleep lasts 0.1 s, longer than the 0.05 s delay of the reaction, so the opening falls due
  // within it. With a shorter sleep than the delay the record would hold no opening yet.
  platform::sleepForTimeInterval(context, 0.1);
  platform::closeContext(context);
  // Keeps the openings from the record in their order. The lambda is called on the spot, so the
  // result can be const.
  const auto opened = [] {
    std::vector<Record> result;
    for (const auto& r : record()) {
      if (r.op == Op::windowOpen) result.push_back(r);
    }
    return result;
  }();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].windowId, "export");
  // An exact match is possible because the time is simulated: the key goes down at 0 and the
  // window opens 50,000,000 ns later, not when the sleep ends.
  EXPECT_EQ(opened[0].t, 50'000'000);
  // Windows are listed front to back, so the newly opened one has to come first.
  EXPECT_EQ(windows().front().id, "export");
}

// The text is a C string and so ends at its first NUL byte; input that contains a NUL needs a test
// of its own, which follows the table.
struct ErrorCase {
  const char* name;
  const char* text;
  const char* message;  // the whole message, after "test.json: "
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MalformedDesktops : public testing::TestWithParam<ErrorCase> {};

// Compares the complete message, so a change of wording in the parser has to be matched in the
// tables. An exception of another type is not caught here and fails the test as well.
TEST_P(MalformedDesktops, AreRefusedWithThePlaceAndWhatWasExpected) {
  try {
    parsed(GetParam().text);
    ADD_FAILURE() << "accepted";
  } catch (const DesktopFileError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("test.json: ") + GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Content, MalformedDesktops,
    testing::Values(
        ErrorCase{"not_an_object", "[]", "the top level: expected an object, found a list"},
        ErrorCase{"no_windows", "{}",
                  "the top level: missing key \"windows\" (a list of windows, front to back)"},
        ErrorCase{"unknown_top_key", R"({"windows": [], "window": []})",
                  "the top level: unknown key \"window\" (known keys: screen, cursor, front, apps, "
                  "clipboard, windows, reactions, faults)"},
        ErrorCase{"windows_not_a_list", R"({"windows": {}})",
                  "windows: expected a list of windows, front to back, found an object"},
        ErrorCase{"unknown_window_key", R"({"windows": [{"id": "a", "titel": "x"}]})",
                  "windows[0]: unknown key \"titel\" (known keys: id, owner, pid, bounds)"},
        ErrorCase{"lower_case_bounds_key", R"({"windows": [{}, {"bounds": {"x": 1}}]})",
                  "windows[1].bounds: unknown key \"x\" (known keys: X, Y, Width, Height)"},
        ErrorCase{"id_not_text", R"({"windows": [{"id": 5}]})",
                  "windows[0].id: expected a window id (a text), found 5"},
        ErrorCase{"id_twice", R"({"windows": [{"id": "a"}, {"id": "a"}]})",
                  "windows[1]: the window id \"a\" is used twice"},
        ErrorCase{"key_twice", R"({"windows": [], "windows": []})", "windows: the key appears twice"},
        ErrorCase{"nested_key_twice", R"({"windows": [{}, {"pid": 1, "pid": 2}]})",
                  "windows[1].pid: the key appears twice"},
        ErrorCase{"screen_size_not_a_number",
                  R"({"screen": {"width": "wide", "height": 900}, "windows": []})",
                  "screen.width: expected a number, found the text \"wide\""},
        ErrorCase{"screen_without_height", R"({"screen": {"width": 1440}, "windows": []})",
                  "screen: missing key \"height\""},
        ErrorCase{"screen_key_in_both_spellings",
                  R"({"screen": {"width": 1440, "Width": 1440, "height": 900}, "windows": []})",
                  "screen: \"width\" and \"Width\" are one key; give one"},
        ErrorCase{"cursor_one_number", R"({"cursor": [1], "windows": []})",
                  "cursor: expected a point [x, y], found a list"},
        ErrorCase{"front_beyond_32_bits", R"({"front": 10000000000, "windows": []})",
                  "front: expected a process id (a whole number of 32 bits), found 10000000000"},
        ErrorCase{"application_without_name", R"({"apps": [{"pid": 1}], "windows": []})",
                  "apps[0]: missing key \"name\""},
        ErrorCase{"application_twice",
                  R"({"apps": [{"pid": 1, "name": "a"}, {"pid": 1, "name": "b"}], "windows": []})",
                  "apps[1].pid: process id 1 is listed twice"},
        ErrorCase{"clipboard_data_not_text",
                  R"({"clipboard": [{"type": "public.utf8-plain-text", "data": 5}], "windows": []})",
                  "clipboard[0].data: expected a text, found 5"},
        ErrorCase{"unknown_fault", R"({"faults": {"noScreen": true}, "windows": []})",
                  "faults: unknown key \"noScreen\" (known keys: noWindowList, noSource, noEvent, "
                  "noMainScreen, noApplication)"},
        ErrorCase{"fault_not_a_flag", R"({"faults": {"noSource": 1}, "windows": []})",
                  "faults.noSource: expected true or false, found 1"},
        ErrorCase{"number_beyond_a_double", R"({"windows": [{"id": "a", "bounds": {"X": 1e400}}]})",
                  "windows[0].bounds.X: the number 1e400 is beyond the range of a double (line 1, "
                  "column 42)"},
        ErrorCase{"negative_number_beyond_a_double", R"({"cursor": [1, -1e400], "windows": []})",
                  "cursor[1]: the number -1e400 is beyond the range of a double (line 1, column 16)"},
        ErrorCase{"key_twice_after_a_line", "{\"windows\": [],\n \"windows\": []}",
                  "windows: the key appears twice"},
        // What the file holds is echoed escaped: a message stays one line.
        ErrorCase{"unknown_key_with_controls", R"({"windows": [{"id": "a", "ti\u001btle\n": 1}]})",
                  "windows[0]: unknown key \"ti\\x1Btle\\n\" (known keys: id, owner, pid, bounds)"},
        ErrorCase{"id_twice_with_a_line_feed", R"({"windows": [{"id": "a\nb"}, {"id": "a\nb"}]})",
                  "windows[1]: the window id \"a\\nb\" is used twice"},
        ErrorCase{"unknown_event_with_a_c1_control",
                  R"({"windows": [], "reactions": [{"on": "\u009b31m", "close": "x"}]})",
                  "reactions[0].on: unknown event \"\\u009B31m\" (expected key-down, key-up, "
                  "mouse-down, mouse-up, open or close)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedDesktops, ANulByteIsRefusedNotTakenForTheEnd) {
  const std::string text("{\"windows\": []}\n\0{\"windows\": [{\"id\": \"hidden\"}]}", 42);
  try {
    parsed(text);
    ADD_FAILURE() << "accepted";
  } catch (const DesktopFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "test.json: not valid JSON: line 2, column 1: a NUL byte (a desktop file is text)");
  }
}

TEST(MalformedDesktops, NestingDeeperThanAnyDesktopIsRefusedWhereItGoesTooDeep) {
  constexpr int kLevels = 100;
  // The brackets are balanced, so the text is valid JSON and depth is the sole reason to refuse
  // it.
  const std::string text = R"({"windows": [{"owner": )" + std::string(kLevels, '[') +
                           std::string(kLevels, ']') + "}]}";
  try {
    parsed(text);
    ADD_FAILURE() << "accepted";
  } catch (const DesktopFileError& e) {
    // The top level, the list, the window and 61 lists: the 65th level is one too many.
    std::string place = "windows[0].owner";
    // The first list sits at windows[0].owner itself and each further one adds a "[0]", so the
    // 62nd list, which is level 3 + 62 = 65, is reached after 61 steps.
    for (int i = 0; i < 61; ++i) place += "[0]";
    EXPECT_EQ(std::string(e.what()), "test.json: " + place + ": nested deeper than 64 levels");
  }
  // A nested list is odd as an owner but still allowed, as the anomalies are; this keeps the depth
  // limit from being mistaken for a ban on lists.
  EXPECT_NO_THROW(parsed(R"({"windows": [{"owner": [[[[[[[[[[1]]]]]]]]]]}]})"));
}

// A value of any size is echoed cut short, and a syntax error's quote of the text too.
TEST(MalformedDesktops, EchoWhatTheyHoldWithinABound) {
  const std::string huge(1'000'000, 'k');
  // Each text leads to a different kind of message, since the cut has to be made wherever content
  // is quoted. The number is 400 nines with an exponent on top, far beyond a double, so it is
  // refused and its digits are echoed.
  const std::string cases[] = {
      R"({"windows": [], ")" + huge + R"(": 1})",                 // an unknown key
      R"({"windows": [{"id": ")" + huge + R"("}, {"id": ")" + huge + R"("}]})",  // an id twice
      R"({"windows": [], "cursor": [1, )" + std::string(400, '9') + "e999]}",  // a long number
      R"({"windows": [], "x": ")" + huge,                          // a text that never ends
  };
  for (const auto& text : cases) {
    try {
      parsed(text);
      ADD_FAILURE() << "accepted";
    } catch (const DesktopFileError& e) {
      const std::string what = e.what();
      // The limit of 1000 bytes leaves room for the fixed wording around the quoted part. On
      // failure just the first 100 characters are printed, or the report itself could run to a
      // megabyte.
      EXPECT_LT(what.size(), 1000u) << what.substr(0, 100);
      // The bytes are the UTF-8 form of the ellipsis character. Looking for it makes sure that the
      // reader can see that something was left out.
      EXPECT_NE(what.find("\xE2\x80\xA6"), std::string::npos) << what;  // where it was cut
    }
  }
}

// A fragment without the outer braces, to be spliced into a larger object. It gives the reactions
// one existing window, "main", to refer to.
constexpr const char* kOneWindow = R"("windows": [{"id": "main", "owner": "Voicepeak", "pid": 501}])";

// The given reaction is the sole element of the list, hence "reactions[0]" at the start of each
// expected place.
std::string withReaction(const std::string& reaction) {
  return std::string("{") + kOneWindow + R"(, "reactions": [)" + reaction + "]}";
}

// The reaction holds the JSON of one reaction object; withReaction supplies the rest of the file,
// so a refusal can be traced to the reaction.
struct ReactionErrorCase {
  const char* name;
  const char* reaction;
  const char* message;
};
void PrintTo(const ReactionErrorCase& c, std::ostream* os) { *os << c.name; }

class MalformedReactions : public testing::TestWithParam<ReactionErrorCase> {};

TEST_P(MalformedReactions, AreRefusedLikeOtherContent) {
  try {
    parsed(withReaction(GetParam().reaction));
    ADD_FAILURE() << "accepted";
  } catch (const DesktopFileError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("test.json: ") + GetParam().message);
  }
}

// A condition has to suit its trigger: "key" goes with key events, "in" with mouse events and "of"
// with window events, and a mismatch is refused, not ignored. A reaction has exactly one action,
// "open" or "close". The number cases sit just outside their ranges: 65536 is one more than the
// largest key code, and -1 is the first whole number below zero for flags and delay.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedReactions,
    testing::Values(
        ReactionErrorCase{"no_trigger", R"({"close": "main"})",
                          "reactions[0]: missing key \"on\" (key-down, key-up, mouse-down, "
                          "mouse-up, open or close)"},
        ReactionErrorCase{"unknown_trigger", R"({"on": "click", "close": "main"})",
                          "reactions[0].on: unknown event \"click\" (expected key-down, key-up, "
                          "mouse-down, mouse-up, open or close)"},
        ReactionErrorCase{"no_action", R"({"on": "key-down"})",
                          "reactions[0]: needs an action: \"open\" (a window) or \"close\" (a "
                          "window id)"},
        ReactionErrorCase{"two_actions",
                          R"({"on": "key-down", "close": "main", "open": {"id": "x"}})",
                          "reactions[0]: has both \"open\" and \"close\"; a reaction does one of "
                          "them"},
        ReactionErrorCase{"key_on_a_click", R"({"on": "mouse-up", "key": 46, "close": "main"})",
                          "reactions[0].key: applies to key-down and key-up reactions only"},
        ReactionErrorCase{"point_on_a_key", R"({"on": "key-down", "in": "main", "close": "main"})",
                          "reactions[0].in: applies to mouse-down and mouse-up reactions only"},
        ReactionErrorCase{"window_on_a_key", R"({"on": "key-up", "of": "main", "close": "main"})",
                          "reactions[0].of: applies to open and close reactions only"},
        ReactionErrorCase{"key_out_of_range", R"({"on": "key-down", "key": 65536, "close": "main"})",
                          "reactions[0].key: expected a key code from 0 to 65535 (or \"0x..\"), "
                          "found 65536"},
        ReactionErrorCase{"negative_flags", R"({"on": "key-down", "flags": -1, "close": "main"})",
                          "reactions[0].flags: expected a flag mask, 0 or more (or \"0x..\"), "
                          "found -1"},
        ReactionErrorCase{"negative_delay", R"({"on": "key-down", "after": -1, "close": "main"})",
                          "reactions[0].after: expected a number of seconds, 0 or more, found -1"},
        ReactionErrorCase{"repeat_not_a_flag",
                          R"({"on": "key-down", "repeat": "yes", "close": "main"})",
                          "reactions[0].repeat: expected true or false, found the text \"yes\""},
        ReactionErrorCase{"rectangle_without_height",
                          R"({"on": "mouse-up", "at": {"X": 1, "Y": 1, "Width": 2}, "close": "main"})",
                          "reactions[0].at: missing key \"Height\""},
        ReactionErrorCase{"opened_window_without_id",
                          R"({"on": "key-down", "open": {"owner": "Voicepeak"}})",
                          "reactions[0].open: missing key \"id\" (a window that a reaction opens "
                          "needs one)"},
        ReactionErrorCase{"closes_an_unknown_window", R"({"on": "key-down", "close": "dialog"})",
                          "reactions[0].close: no window has the id \"dialog\""},
        ReactionErrorCase{"unknown_key", R"({"on": "key-down", "delay": 1, "close": "main"})",
                          "reactions[0]: unknown key \"delay\" (known keys: on, key, flags, in, at, "
                          "of, after, repeat, open, close)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is relative to kDesktops, so "bad" alone names the directory that holds the faulty
// files.
struct FileErrorCase {
  const char* file;
  const char* message;  // after the file's path
};
void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.file; }

class MalformedDesktopFiles : public testing::TestWithParam<FileErrorCase> {};

TEST_P(MalformedDesktopFiles, NameTheFileAndThePlace) {
  const std::string path = kDesktops + GetParam().file;
  try {
    loadDesktopFile(path);
    ADD_FAILURE() << "accepted";
  } catch (const DesktopFileError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": " + GetParam().message);
  }
}

// Faults inside a file and faults of the file itself share one exception type and one message
// form. The directory and the missing file fail before there is anything to parse, so their
// messages carry no place. The misspelt id in the reaction case is intended: it shows that "in" is
// checked against the known windows just as "close" is.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedDesktopFiles,
    testing::Values(
        FileErrorCase{"bad/syntax.json",
                      "not valid JSON: line 4, column 5: syntax error while parsing array - "
                      "unexpected '{'; expected ']'"},
        FileErrorCase{"bad/unknown-key.json",
                      "windows[0].bounds: unknown key \"height\" (known keys: X, Y, Width, Height)"},
        FileErrorCase{"bad/duplicate-key.json", "windows[0].owner: the key appears twice"},
        FileErrorCase{"bad/reaction-unknown-window.json",
                      "reactions[1].in: no window has the id \"exprot\""},
        FileErrorCase{"bad/number-beyond-double.json",
                      "windows[0].bounds.Y: the number -1e400 is beyond the range of a double "
                      "(line 4, column 32)"},
        FileErrorCase{"bad/nul-byte.json",
                      "not valid JSON: line 1, column 16: a NUL byte (a desktop file is text)"},
        FileErrorCase{"bad", "a directory, not a regular file; a desktop file is a JSON file"},
        FileErrorCase{"missing.json", "cannot be read (No such file or directory)"}),
    [](const auto& info) {
      std::string name = info.param.file;
      // Paths contain slashes, dots and hyphens, so "bad/syntax.json" becomes "bad_syntax_json".
      // The cast is needed because std::isalnum has undefined behaviour for negative values, which
      // a plain char can hold.
      for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// What is not a regular file, or is too big for one, is refused before it is read: a device
// would be read until memory runs out, a pipe without a writer would be waited for.
class FileKinds : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ttsremote-kinds-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the directory, so it needs a
    // writable buffer, and the pattern holds the real name just after the call succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Turns the outcome into a text: the message of the refusal, or "accepted" if loading succeeds.
  // The tests can then compare strings without a try block of their own.
  std::string refusal(const std::string& path) {
    try {
      loadDesktopFile(path);
    } catch (const DesktopFileError& e) {
      return e.what();
    }
    return "accepted";
  }

  std::filesystem::path directory_;
};

TEST_F(FileKinds, ADeviceAndAPipeAreNotRegularFiles) {
  EXPECT_EQ(refusal("/dev/zero"),
            "/dev/zero: a character device, not a regular file; a desktop file is a JSON file");
  const std::string pipe = (directory_ / "pipe").string();
  // No process opens this pipe for writing, so a loader that opened it to read before checking its
  // kind would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(refusal(pipe), pipe + ": a pipe, not a regular file; a desktop file is a JSON file");
}

TEST_F(FileKinds, AFileBeyondTheLimitIsNotRead) {
  const auto path = directory_ / "big.json";
  {
    // The inner scope closes the stream before the file is resized; otherwise the buffered text
    // might be written after the resize.
    std::ofstream file(path);
    file << R"({"windows": []})";
  }
  // Sparse: the size is what counts, not what is on the disk.
  std::filesystem::resize_file(path, kMaxDesktopFileBytes + 1);
  EXPECT_EQ(refusal(path.string()), path.string() + ": larger than a desktop file may be (64 MiB)");
  // The limit is inclusive: one byte more is refused by size, while a file of exactly this size is
  // read. The part added by resizing reads as zero bytes, so the parser meets a NUL right after
  // the valid JSON.
  std::filesystem::resize_file(path, kMaxDesktopFileBytes);
  EXPECT_NE(refusal(path.string()).find("a NUL byte"), std::string::npos);  // read, then refused
}

// The writer's file reads back as the same desktop: for `snapshot --json` and --print-desktop.
TEST(DesktopFileText, ReadsBackAsTheSameDesktop) {
  DesktopState state;
  // Together these windows cover the kinds of value an entry can hold: missing, unusable, text,
  // whole and fractional. An empty BoundsDictionary differs from absent bounds, and the text "501"
  // differs from the number 501; the file has to keep both distinctions.
  state.windows = {
      {"odd", {Other{}, 501.5, BoundsDictionary{0.5, Absent{}, std::int64_t{-3}, Other{}}}},
      {"bare", {Absent{}, Absent{}, Absent{}}},
      {"main", {std::string("VoiSona Talk"), std::int64_t{501}, Other{}}},
      {"text", {std::string("caf\xC3\xA9"), std::string("501"), BoundsDictionary{}}},
  };
  state.applications = {{501, "VoiSona Talk"}};
  // The writer has to put an explicit null for a missing front process, and likewise for the
  // missing screen below. If it left the keys out, the parser would fill in its defaults and the
  // desktop would come back changed.
  state.front = std::nullopt;
  state.cursor = {-1200.5, 30};
  state.mainScreen = std::nullopt;
  state.clipboard = {{"public.html", "<b>x</b>"}};
  state.faults.noSource = true;
  Reaction reaction;
  reaction.on = Trigger::mouseDown;
  reaction.in = "main";
  reaction.at = platform::Rect{1, 2, 3, 4};
  // Has digits down to the last nanosecond. The file holds seconds, so the conversion there and
  // back, by way of 0.123456789, has to lose nothing.
  reaction.after = 123'456'789;
  reaction.repeat = true;
  reaction.open = Window{"dialog", {std::string("VoiSona Talk"), std::int64_t{501}, Absent{}}};
  state.reactions = {reaction};

  const std::string text = desktopFileText(state);
  const DesktopState back = parseDesktopFile(text, "written");
  // Writing the parsed state again and comparing the texts also covers fields that are not
  // compared one by one below, such as the applications.
  EXPECT_EQ(desktopFileText(back), text);
  ASSERT_EQ(back.windows.size(), 4u);
  for (std::size_t i = 0; i < state.windows.size(); ++i) {
    EXPECT_EQ(back.windows[i].id, state.windows[i].id);
    // Comparing the texts alone would miss a distinction that the writer drops, since both texts
    // would then agree; the entries themselves have to be equal too. The id is printed to tell
    // which window differs.
    EXPECT_EQ(back.windows[i].entry, state.windows[i].entry) << state.windows[i].id;
  }
  EXPECT_FALSE(back.front);
  EXPECT_FALSE(back.mainScreen);
  EXPECT_EQ(back.cursor, state.cursor);
  EXPECT_EQ(back.clipboard, state.clipboard);
  EXPECT_TRUE(back.faults.noSource);
  ASSERT_EQ(back.reactions.size(), 1u);
  EXPECT_EQ(back.reactions[0].after, 123'456'789);
  EXPECT_EQ(back.reactions[0].at, reaction.at);
  EXPECT_TRUE(back.reactions[0].repeat);
  EXPECT_EQ(back.reactions[0].open->entry, reaction.open->entry);
}

// A name the X11 window manager reports in Latin-1 is not UTF-8; the writer must not fail on it.
TEST(DesktopFileText, WritesIllFormedTextWithReplacementCharacters) {
  DesktopState state;
  // The byte E9 is an accented e in Latin-1. In UTF-8 it would begin a sequence of three bytes,
  // and here none follow.
  state.windows = {{"w", {std::string("caf\xE9"), std::int64_t{1}, Absent{}}}};
  const DesktopState back = parseDesktopFile(desktopFileText(state), "written");
  // The stray byte comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD,
  // while the letters before it survive. For such text the round trip is not exact, but the file
  // stays valid and can be read.
  EXPECT_EQ(back.windows[0].entry.ownerName, Value{std::string("caf\xEF\xBF\xBD")});
}

}  // namespace
}  // namespace ttsremote::sim
