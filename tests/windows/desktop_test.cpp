// Every plug-in DLL under Wine, on the tests' own X server with openbox, against the stand-in
// editor in another process, which logs what reaches it: the keys with the modifiers held at
// each, the clicks at their points, the pastes, the windows it opens and closes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace ttsremote::wintest {
namespace {

// What a key record shows: the virtual key and the modifiers down when it arrived.
struct Key {
  unsigned vk = 0;
  bool ctrl = false;
  bool shift = false;
  // Tells apart keys that share a virtual key: keypad Enter and Return are both VK_RETURN, and
  // only the first has this set.
  bool extended = false;
  // Compares all four fields, so the right key with a stray Ctrl or Shift does not match.
  friend bool operator==(const Key&, const Key&) = default;
};
// GoogleTest picks this up by its name and namespace and prints keys in words when a comparison
// fails: keypad Enter shows as "vk 0x0D extended".
void PrintTo(const Key& k, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "vk 0x%02X%s%s%s", k.vk, k.ctrl ? " ctrl" : "",
                k.shift ? " shift" : "", k.extended ? " extended" : "");
  *os << text;
}

// A letter's virtual key is its uppercase ASCII code, which is why the cases can write kCtrl('B')
// for 0x42 with Ctrl.
constexpr Key kCtrl(unsigned vk) { return {vk, true, false, false}; }
constexpr Key kPlain(unsigned vk) { return {vk, false, false, false}; }

// A modifier may be reported by its general code or by its left or right one; VK_LSHIFT to
// VK_RMENU is the unbroken run 0xA0 to 0xA5 of the sided codes.
bool isModifier(unsigned vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= VK_LSHIFT && vk <= VK_RMENU);
}

// The modifiers come from the key's own record, so nothing has to be pieced together from the
// modifier keys' records around it.
Key keyOf(const Record& r) {
  return {static_cast<unsigned>(r.number("vk")), r["ctrl"] == "1", r["shift"] == "1",
          r["extended"] == "1"};
}

// The keys other than modifiers, as they went down and as they came up.
std::vector<Key> keys(const Log& log, const std::string& event) {
  std::vector<Key> out;
  for (const auto& r : log.records(event)) {
    // Ctrl+B logs two keys going down, but only B is kept, with ctrl set. The log's order is kept
    // too, so comparing the result also checks the order of the keys.
    if (!isModifier(static_cast<unsigned>(r.number("vk")))) out.push_back(keyOf(r));
  }
  return out;
}

using Points = std::vector<std::pair<long, long>>;

// The points are compared with offsets from the editor's window rectangle, so x and y have to be
// screen coordinates.
Points clicks(const Log& log, const std::string& event) {
  Points out;
  for (const auto& r : log.records(event)) out.emplace_back(r.number("x"), r.number("y"));
  return out;
}

std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The byte is unsigned so that values from 0x80 up give a valid index after the shift: "ü", the
  // bytes C3 BC, becomes "c3bc".
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

class OnWine : public testing::Test {
 protected:
  // Runs after the test body's locals are gone, the Plugin among them, and also when an ASSERT
  // ended the body early. A key left down is thus reported by the test that caused it.
  void TearDown() override { EXPECT_TRUE(nothingHeld()) << "a key or button was left down"; }

  // The editor under the name the plug-in looks for, and in front of it a host window of the
  // host's own process name, as when a person runs a plug-in from a host.
  Editor startWithHost(const std::string& owner, std::vector<std::wstring> arguments = {}) {
    // The order matters: the host starts last and so lies in front. With the editor started last,
    // expectActivated would pass even for a plug-in that activates nothing.
    auto editor = workspace_.startEditor(owner, std::move(arguments));
    host_ = workspace_.startEditor("ttsremote", {L"--main", L"50,150,400,300"});
    return editor;
  }

  // The editor's process owns the foreground window, and its window is in front of the host's.
  void expectActivated(const Editor& editor) {
    // Polled, because the focus may arrive a moment after the plug-in's call has returned. With no
    // foreground window front stays 0, which is not the editor's process, and the wait goes on.
    EXPECT_TRUE(eventually([&] {
      DWORD front = 0;
      GetWindowThreadProcessId(GetForegroundWindow(), &front);
      return front == editor.pid();
    }));
    std::vector<HWND> order;
    // EnumWindows goes through the top-level windows from the front to the back, so a smaller
    // index means nearer to the front. The callback captures nothing, as a C function pointer
    // requires, and gets the vector through its LPARAM; returning TRUE keeps the listing going.
    EnumWindows(
        [](HWND window, LPARAM list) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    // If the editor's window is not in the list, this is end(), which is less than no other
    // position, and the check below fails.
    const auto editorAt = std::find(order.begin(), order.end(), editor.main);
    const auto hostAt = std::find(order.begin(), order.end(), host_.main);
    EXPECT_LT(editorAt, hostAt) << "the editor's window in front of the host's";
  }

  // Declared before host_, so it is destroyed after the Editor it handed out.
  Workspace workspace_;
  // Filled by startWithHost, or by the test itself. Its log is the counter-check: input meant for
  // the editor must not show up here.
  Editor host_;
};

// ----- Keys ----------------------------------------------------------------------------------------

struct KeysCase {
  const char* name;
  const char* plugin;
  const char* owner;
  // Holds the call with its arguments, since the plug-ins' execute functions differ in signature;
  // the test only sees the result.
  std::function<std::int64_t(const Plugin&)> call;
  std::vector<Key> expected;  // down and up alike: the modifiers are held at both
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class KeysOnWine : public OnWine, public testing::WithParamInterface<KeysCase> {};

TEST_P(KeysOnWine, TheShortcutReachesTheEditorWithItsModifiers) {
  const auto& c = GetParam();
  Plugin plugin(c.plugin);
  ASSERT_TRUE(plugin.loaded());
  const auto editor = startWithHost(c.owner);
  ASSERT_NE(editor.main, nullptr);
  ASSERT_NE(host_.main, nullptr);

  EXPECT_EQ(c.call(plugin), 1);

  // The editor logs in its own process, so the records can lag behind the call. Waiting for at
  // least the expected number lets a surplus key through to the comparisons below, where it is
  // shown, instead of ending in a timeout.
  ASSERT_TRUE(eventually([&] { return keys(*editor.log, "key-up").size() >= c.expected.size(); }));
  // keys() leaves the modifiers out, so their release needs this check of its own.
  ASSERT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
  EXPECT_EQ(keys(*editor.log, "key-down"), c.expected);
  EXPECT_EQ(keys(*editor.log, "key-up"), c.expected);
  // The host was in front when the call began; a shortcut sent before the editor was activated
  // would have landed here.
  EXPECT_TRUE(host_.log->records("key-down").empty());
  expectActivated(editor);
}

// The template argument of execute gives the signature, the first parentheses fetch the function
// and the second ones call it.
std::int64_t none(const Plugin& p) { return p.execute<std::int64_t()>()(); }

INSTANTIATE_TEST_SUITE_P(
    Plugins, KeysOnWine,
    testing::Values(
        KeysCase{"Orrimel_ctrl_b", "Orrimel", "Voicepeak", none, {kCtrl('B')}},
        KeysCase{"Pastoval_ctrl_p", "Pastoval", "MYukkuriVoice", none, {kCtrl('P')}},
        KeysCase{"Nettlin_space", "Nettlin", "VoiSona Talk",
                 [](const Plugin& p) { return p.execute<std::int64_t(std::int64_t)>()(1); },
                 {kPlain(VK_SPACE)}},
        KeysCase{"Nettlin_shift_space", "Nettlin", "VoiSona Talk",
                 [](const Plugin& p) { return p.execute<std::int64_t(std::int64_t)>()(2); },
                 {Key{VK_SPACE, false, true, false}}},
        KeysCase{"Lunsett_escape_then_s", "Lunsett", "COEIROINK",
                 [](const Plugin& p) {
                   // The second argument is a code of the key table, not a virtual key: 0x01
                   // arrives as S. The first one chooses the modifier, and 0 means the bare key.
                   return p.execute<std::int64_t(std::int64_t, std::uint16_t)>()(0, 0x01);
                 },
                 {kPlain(VK_ESCAPE), kPlain('S')}},
        KeysCase{"Lunsett_escape_then_ctrl_s", "Lunsett", "COEIROINK",
                 [](const Plugin& p) {
                   // With 1 the Ctrl belongs to S alone; the Escape before it must still arrive
                   // plain.
                   return p.execute<std::int64_t(std::int64_t, std::uint16_t)>()(1, 0x01);
                 },
                 {kPlain(VK_ESCAPE), kCtrl('S')}},
        KeysCase{"Morvish_escape_then_e", "Morvish", "SHAREVOX",
                 [](const Plugin& p) {
                   // The same two arguments as for Lunsett, with 0x0E as the key table's code for
                   // E.
                   return p.execute<std::int64_t(std::int64_t, std::uint16_t)>()(0, 0x0E);
                 },
                 {kPlain(VK_ESCAPE), kPlain('E')}},
        KeysCase{"Morvish_escape_then_ctrl_e", "Morvish", "SHAREVOX",
                 [](const Plugin& p) {
                   return p.execute<std::int64_t(std::int64_t, std::uint16_t)>()(1, 0x0E);
                 },
                 {kPlain(VK_ESCAPE), kCtrl('E')}}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- The mouse and the cursor ------------------------------------------------------------------

struct PointerCase {
  const char* name;
  const char* plugin;
  const char* owner;
  std::function<std::int64_t(const Plugin&)> call;
  // From the editor's window rectangle: where the clicks land, and where the cursor ends (nullopt:
  // where it was before the call).
  std::function<Points(const RECT&)> clicks;
  std::function<std::optional<std::pair<long, long>>(const RECT&)> cursor;
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class PointerOnWine : public OnWine, public testing::WithParamInterface<PointerCase> {};

// A known starting place to the left of and above the host window, which is asked for at 50,150. A
// case whose cursor function gives nullopt expects the cursor here again at the end.
constexpr POINT kCursorBefore{30, 40};

TEST_P(PointerOnWine, ClicksLandOnTheirPointsAndTheCursorEndsWhereItShould) {
  const auto& c = GetParam();
  Plugin plugin(c.plugin);
  ASSERT_TRUE(plugin.loaded());
  const auto editor = startWithHost(c.owner);
  ASSERT_NE(editor.main, nullptr);
  // No rectangle is asked for in these cases, so the expected points are worked out from where the
  // window really is. They hold only as long as the window stays there during the call.
  const RECT rect = rectOf(editor.main);
  SetCursorPos(kCursorBefore.x, kCursorBefore.y);
  // The move has to have taken effect before the call: a plug-in that puts the cursor back would
  // otherwise remember an older position.
  ASSERT_TRUE(eventually([] {
    const auto at = cursor();
    return at && at->x == kCursorBefore.x && at->y == kCursorBefore.y;
  }));

  EXPECT_EQ(c.call(plugin), 1);

  const auto expected = c.clicks(rect);
  // The release is the last event of a click, so once enough of them are logged the presses are
  // there as well.
  ASSERT_TRUE(eventually([&] { return clicks(*editor.log, "button-up").size() >= expected.size(); }));
  EXPECT_EQ(clicks(*editor.log, "button-down"), expected);
  EXPECT_EQ(clicks(*editor.log, "button-up"), expected);
  // For a case using unchanged, this is 30,40; for atTheSecondPoint with a window at 200,100 it is
  // 300,220.
  const auto end = c.cursor(rect).value_or(std::pair<long, long>{kCursorBefore.x, kCursorBefore.y});
  EXPECT_TRUE(eventually([&] {
    const auto at = cursor();
    return at && at->x == end.first && at->y == end.second;
  })) << "the cursor at " << cursor()->x << "," << cursor()->y << ", not " << end.first << ","
      << end.second;
  EXPECT_TRUE(host_.log->records("button-down").empty());
  expectActivated(editor);
}

std::int64_t twoArguments(const Plugin& p, std::int64_t a, std::int64_t b) {
  return p.execute<std::int64_t(std::int64_t, std::int64_t)>()(a, b);
}
// One x and two y values: the points are 100,50 and 100,120 from the window's top-left corner, as
// bothPoints expects them.
std::int64_t threeArguments(const Plugin& p) {
  return p.execute<std::int64_t(std::int64_t, std::int64_t, std::int64_t)>()(100, 50, 120);
}
// The same two points with a mode: by the cases below, 1 only moves the cursor to the first point,
// and 2 clicks the first and leaves the cursor on the second.
std::int64_t fourArguments(const Plugin& p, std::int64_t mode) {
  return p.execute<std::int64_t(std::int64_t, std::int64_t, std::int64_t, std::int64_t)>()(
      100, 50, 120, mode);
}
// The empty list is a demand too: the comparisons in the test then allow no button record at all.
Points noClicks(const RECT&) { return {}; }
// moveX, moveY from the window's bottom-left corner.
std::pair<long, long> fromBottomLeft(const RECT& r, long x, long y) { return {r.left + x, r.bottom - y}; }
// Here y counts down from the top edge, unlike in fromBottomLeft, where it counts up from the
// bottom. Keep the offsets in step with the arguments in threeArguments and fourArguments.
Points bothPoints(const RECT& r) { return {{r.left + 100, r.top + 50}, {r.left + 100, r.top + 120}}; }
// For plug-ins that click and then put the cursor back where they found it.
std::optional<std::pair<long, long>> unchanged(const RECT&) { return std::nullopt; }
// Two clicks leave the cursor where the second one was: nothing puts it back.
std::optional<std::pair<long, long>> atTheSecondPoint(const RECT& r) {
  return std::pair{r.left + 100, r.top + 120};
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PointerOnWine,
    testing::Values(
        PointerCase{"Dravossi_clicks_from_the_bottom_left", "Dravossi", "COEIROINK",
                    [](const Plugin& p) { return twoArguments(p, 40, 30); },
                    [](const RECT& r) { return Points{fromBottomLeft(r, 40, 30)}; }, unchanged},
        PointerCase{"Esquavel_clicks_from_the_bottom_left", "Esquavel", "VOICEVOX",
                    [](const Plugin& p) { return twoArguments(p, 40, 30); },
                    [](const RECT& r) { return Points{fromBottomLeft(r, 40, 30)}; }, unchanged},
        PointerCase{"Fandrel_shows_the_point", "Fandrel", "SHAREVOX",
                    [](const Plugin& p) { return twoArguments(p, 50, 60); }, noClicks,
                    [](const RECT& r) { return std::optional{fromBottomLeft(r, 50, 60)}; }},
        PointerCase{"Gorvath_shows_the_point", "Gorvath", "COEIROINK",
                    [](const Plugin& p) { return twoArguments(p, 50, 60); }, noClicks,
                    [](const RECT& r) { return std::optional{fromBottomLeft(r, 50, 60)}; }},
        PointerCase{"Jorvane_clicks_two_points", "Jorvane", "COEIROINK", threeArguments,
                    bothPoints, atTheSecondPoint},
        PointerCase{"Kellimar_clicks_two_points", "Kellimar", "VOICEVOX", threeArguments,
                    bothPoints, atTheSecondPoint},
        PointerCase{"Halvenor_shows_the_first_point", "Halvenor", "SHAREVOX",
                    [](const Plugin& p) { return fourArguments(p, 1); }, noClicks,
                    [](const RECT& r) { return std::optional{std::pair{r.left + 100, r.top + 50}}; }},
        PointerCase{"Halvenor_clicks_the_first_and_shows_the_second", "Halvenor", "SHAREVOX",
                    [](const Plugin& p) { return fourArguments(p, 2); },
                    [](const RECT& r) { return Points{{r.left + 100, r.top + 50}}; },
                    [](const RECT& r) { return std::optional{std::pair{r.left + 100, r.top + 120}}; }},
        PointerCase{"Istrel_shows_the_first_point", "Istrel", "COEIROINK",
                    [](const Plugin& p) { return fourArguments(p, 1); }, noClicks,
                    [](const RECT& r) { return std::optional{std::pair{r.left + 100, r.top + 50}}; }},
        PointerCase{"Istrel_clicks_the_first_and_shows_the_second", "Istrel", "COEIROINK",
                    [](const Plugin& p) { return fourArguments(p, 2); },
                    [](const RECT& r) { return Points{{r.left + 100, r.top + 50}}; },
                    [](const RECT& r) { return std::optional{std::pair{r.left + 100, r.top + 120}}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- The whole export ----------------------------------------------------------------------------

std::vector<std::string> pastes(const Log& log) {
  // The texts stay in hex as the editor logs them; the tests encode what they expect with hexOf,
  // so a comparison is byte for byte.
  std::vector<std::string> out;
  for (const auto& r : log.records("paste")) out.push_back(r["text"]);
  return out;
}

// Gives the windows' names in the order they closed, which lets a test check that the dialog went
// before the window that opened it.
std::vector<std::string> closed(const Log& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records("close")) out.push_back(r["window"]);
  return out;
}

TEST_F(OnWine, BrennickExportsThroughTheClipboardAndTheDialog) {
  Plugin brennick("Brennick");
  ASSERT_TRUE(brennick.loaded());
  // Each window opens only on its trigger, so the plug-in has to go through the steps in turn. The
  // dialog's trigger area, taken from the second window's corner, is the full-width strip at its
  // bottom: that window is 640 by 420, and 300 + 120 = 420.
  const auto editor = startWithHost(
      "Voicepeak", {L"--main", L"100,100,800,600", L"--second", L"300,250,640,420", L"--second-on",
                    L"M", L"--dialog", L"400,300,400,200", L"--dialog-on", L"second:0,300,640,120",
                    L"--second-closes-after", L"300"});
  ASSERT_NE(editor.main, nullptr);
  SetCursorPos(kCursorBefore.x, kCursorBefore.y);
  // Characters of two and three bytes in UTF-8, so that a conversion on the way that loses or
  // changes one shows in the hex.
  const std::string now = "Grüße, 世界";
  const std::string path = "C:\\Users\\user\\exports\\out.wav";

  EXPECT_EQ((brennick.execute<std::int64_t(std::int64_t, const char*, const char*)>()(
                0, now.c_str(), path.c_str())),
            1);

  // The text has to be pasted before the path. The parentheses around the vector keep the comma
  // inside its braces from splitting the macro's arguments.
  EXPECT_EQ(pastes(*editor.log), (std::vector{hexOf(now), hexOf(path)}));
  EXPECT_EQ(editor.log->records("map").size(), 3u);  // main, the export window, the dialog
  // The log is read once here, without polling, so the call may return only after the second
  // window has closed as well, 300 ms after its cue being the delay asked for.
  EXPECT_EQ(closed(*editor.log), (std::vector<std::string>{"dialog", "second"}));
  // The dialog was confirmed with keypad Enter: Return with the extended-key flag.
  const auto downs = keys(*editor.log, "key-down");
  // Only the presence of this key is required; the other keys and their order are left open.
  EXPECT_NE(std::find(downs.begin(), downs.end(), Key{VK_RETURN, false, false, true}), downs.end());
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
  // Whatever the export did with the mouse, the cursor has to end at its starting place.
  EXPECT_TRUE(eventually([] {
    const auto at = cursor();
    return at && at->x == kCursorBefore.x && at->y == kCursorBefore.y;
  }));
}

struct CalvaroCase {
  const char* name;
  // Passed on as the first argument of execute: 0 leads to one click and 1 to two.
  std::int64_t saveText;
  std::size_t clicks;  // point A and B, or B alone
};
void PrintTo(const CalvaroCase& c, std::ostream* os) { *os << c.name; }

class CalvaroOnWine : public OnWine, public testing::WithParamInterface<CalvaroCase> {};

TEST_P(CalvaroOnWine, ExportsThroughTheSaveDialog) {
  Plugin calvaro("Calvaro");
  ASSERT_TRUE(calvaro.loaded());
  // Here the second window opens on F4, and the dialog again from the strip at the second window's
  // bottom.
  const auto editor = startWithHost(
      "VoiSona Talk", {L"--main", L"100,100,800,600", L"--second", L"300,250,640,420",
                       L"--second-on", L"F4", L"--dialog", L"400,300,400,200", L"--dialog-on",
                       L"second:0,300,640,120"});
  ASSERT_NE(editor.main, nullptr);
  // The space and the non-ASCII folder name must come through in a single paste, unquoted and
  // unsplit.
  const std::string path = "Z:\\tmp\\日本\\take 1.wav";

  EXPECT_EQ((calvaro.execute<std::int64_t(std::int64_t, const char*)>()(GetParam().saveText,
                                                                        path.c_str())),
            1);

  // Only the number of clicks is checked, not where they landed.
  EXPECT_EQ(clicks(*editor.log, "button-up").size(), GetParam().clicks);
  EXPECT_EQ(pastes(*editor.log), (std::vector{hexOf(path)}));
  // No --second-closes-after is given in this test, so the dialog is the only window expected to
  // close.
  EXPECT_EQ(closed(*editor.log), (std::vector<std::string>{"dialog"}));
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, CalvaroOnWine,
                         testing::Values(CalvaroCase{"point_b_alone", 0, 1},
                                         CalvaroCase{"points_a_and_b", 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- No editor -----------------------------------------------------------------------------------

TEST_F(OnWine, WithoutTheEditorTheShortcutGoesToTheFrontAndNothingIsClicked) {
  Plugin orrimel("Orrimel");
  Plugin dravossi("Dravossi");
  ASSERT_TRUE(orrimel.loaded() && dravossi.loaded());
  // Set directly, since startWithHost would start an editor too. Neither plug-in finds the name it
  // looks for, and this window is the one in front.
  host_ = workspace_.startEditor("ttsremote", {L"--main", L"50,150,400,300"});
  ASSERT_NE(host_.main, nullptr);
  SetCursorPos(kCursorBefore.x, kCursorBefore.y);

  // Both calls return 1 although there is no editor, so the result does not tell a caller whether
  // one was found.
  EXPECT_EQ(orrimel.execute<std::int64_t()>()(), 1);
  EXPECT_EQ((dravossi.execute<std::int64_t(std::int64_t, std::int64_t)>()(40, 30)), 1);

  // Comparing the whole list requires Ctrl+B to be the one key that arrives, with nothing added by
  // the second plug-in up to that moment.
  EXPECT_TRUE(eventually([&] { return keys(*host_.log, "key-up") == std::vector{kCtrl('B')}; }));
  EXPECT_TRUE(host_.log->records("button-down").empty());
}

}  // namespace
}  // namespace ttsremote::wintest
