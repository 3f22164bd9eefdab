// The Windows backend's own cases under Wine: the window list as another process's windows are,
// activation of a background editor, the keys of the key table, the clipboard across processes
// and held by another one, what a call leaves behind. The test program links the core and the
// backend itself; the stand-in editor is the observer in another process.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop.h"
#include "harness.h"
#include "input.h"
#include "platform.h"
#include "probe.h"
#include "whole_list.h"
#include "win32.h"

namespace ttsremote::wintest {
namespace {

constexpr EventFlags kCommand = platform::kEventFlagMaskCommand;
constexpr EventFlags kShift = platform::kEventFlagMaskShift;
constexpr EventFlags kOption = platform::kEventFlagMaskAlternate;
constexpr double kHold = 0.02;

std::optional<std::vector<platform::WindowEntry>> windowList() {
  auto* call = platform::openContext();
  auto list = platform::wholeWindowList(call, platform::kWindowListOptionOnScreenOnly);
  platform::closeContext(call);
  return list;
}

std::vector<platform::WindowEntry> entriesOf(DWORD pid) {
  std::vector<platform::WindowEntry> out;
  if (const auto list = windowList()) {
    for (const auto& entry : *list) {
      if (entry.ownerPID == platform::Value{std::int64_t{pid}}) out.push_back(entry);
    }
  }
  return out;
}

platform::BoundsValue boundsOf(const RECT& r) {
  return platform::BoundsDictionary{std::int64_t{r.left}, std::int64_t{r.top},
                                    std::int64_t{r.right - r.left}, std::int64_t{r.bottom - r.top}};
}

class BackendOnWine : public testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(nothingHeld()) << "a key or button was left down"; }
  Workspace workspace_;
};

// ----- The window list -----------------------------------------------------------------------------

struct OwnerCase {
  const char* name;
  const char* copiedAs;  // the executable's name; empty: the built program itself
  const char* program;
  const char* owner;     // as the entry shows it
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class OwnerNameOnWine : public BackendOnWine, public testing::WithParamInterface<OwnerCase> {};

// The owner name is the one Task Manager shows: FileDescription, else ProductName, else the
// executable's name without ".exe" (in any case), kept exactly. The entry's pid is the process's
// and its bounds the window rectangle, as another reader finds them.
TEST_P(OwnerNameOnWine, EntriesShowTheNameThePidAndTheRectangle) {
  const auto& c = GetParam();
  const auto editor = workspace_.startEditor(c.copiedAs, {L"--main", L"120,80,500,400"}, c.program);
  ASSERT_NE(editor.main, nullptr);

  const auto entries = entriesOf(editor.pid());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ownerName, platform::Value{std::string(c.owner)});
  EXPECT_EQ(entries[0].bounds, boundsOf(rectOf(editor.main)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerNameOnWine,
    testing::Values(
        OwnerCase{"file_description", "", WINDOWS_STANDIN_DESCRIBED, "VoiSona Talk"},
        OwnerCase{"product_name_without_a_description", "", WINDOWS_STANDIN_PRODUCT,
                  "MYukkuriVoice"},
        OwnerCase{"executable_name", "COEIROINK", WINDOWS_STANDIN_EDITOR, "COEIROINK"},
        OwnerCase{"executable_name_case_kept", "voicevox", WINDOWS_STANDIN_EDITOR, "voicevox"}),
    [](const auto& info) { return std::string(info.param.name); });

// A minimised window and a hidden one are not on screen: the list leaves them out until they are
// shown again.
TEST_F(BackendOnWine, MinimisedAndHiddenWindowsAreNotListed) {
  const auto editor = workspace_.startEditor("SHAREVOX");
  ASSERT_NE(editor.main, nullptr);
  ASSERT_EQ(entriesOf(editor.pid()).size(), 1u);
  for (const int hide : {SW_MINIMIZE, SW_HIDE}) {
    ShowWindow(editor.main, hide);
    EXPECT_TRUE(eventually([&] { return entriesOf(editor.pid()).empty(); })) << hide;
    ShowWindow(editor.main, SW_RESTORE);
    EXPECT_TRUE(eventually([&] { return entriesOf(editor.pid()).size() == 1; })) << hide;
  }
}

// A window that closes between the listing and the reading of its rectangle is no longer on
// screen: gone from the list, and no error.
TEST_F(BackendOnWine, AWindowThatClosesMidCallIsLeftOut) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"closing", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const auto listed = windows::listWindows();
  EXPECT_NE(std::find_if(listed.begin(), listed.end(),
                         [&](const auto& w) { return w.window == window; }),
            listed.end());
  DestroyWindow(window);
  EXPECT_FALSE(windows::boundsOf(window));
  EXPECT_TRUE(entriesOf(GetCurrentProcessId()).empty());
}

// ----- Activation ----------------------------------------------------------------------------------

// An editor behind another comes to the front with all its windows, in their order, and its front
// window becomes the foreground window.
TEST_F(BackendOnWine, ActivationRaisesEveryWindowOfTheProcessInItsOrder) {
  auto editor = workspace_.startEditor("VOICEVOX", {L"--main", L"100,100,500,400", L"--second",
                                                    L"200,200,400,300", L"--second-on", L"M"});
  ASSERT_NE(editor.main, nullptr);
  {
    Desktop desktop;
    keyPress(desktop, 0x2E, kCommand, kHold);  // Ctrl+M opens the second window
  }
  ASSERT_TRUE(editor.log->waitForEvent("map", "second"));
  ASSERT_TRUE(eventually([&] { return windowsOf(editor.pid()).size() == 2; }));
  const auto second = windowsOf(editor.pid()).front();
  const auto other = workspace_.startEditor("Other", {L"--main", L"50,50,700,500"});
  ASSERT_NE(other.main, nullptr);

  auto* call = platform::openContext();
  const auto application = platform::runningApplication(call, static_cast<std::int32_t>(editor.pid()));
  ASSERT_TRUE(application);
  EXPECT_TRUE(platform::activateApplication(
      call, *application, platform::kActivateAllWindows | platform::kActivateIgnoringOtherApps));
  platform::closeContext(call);

  std::vector<HWND> order;
  EXPECT_TRUE(eventually([&] {
    order.clear();
    for (const auto& listed : windows::listWindows()) {
      if (listed.window == editor.main || listed.window == second || listed.window == other.main) {
        order.push_back(listed.window);
      }
    }
    return order == std::vector{second, editor.main, other.main};
  }));
  // Wine hands the focus on through the window manager, a moment after the call.
  EXPECT_TRUE(eventually([&] {
    DWORD front = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &front);
    return front == editor.pid();
  }));
}

TEST_F(BackendOnWine, NoApplicationForAProcessThatIsGone) {
  auto* call = platform::openContext();
  DWORD pid = 0;
  {
    const auto editor = workspace_.startEditor("Gone");
    ASSERT_NE(editor.main, nullptr);
    pid = editor.pid();
    EXPECT_TRUE(platform::runningApplication(call, static_cast<std::int32_t>(pid)));
  }
  EXPECT_FALSE(platform::runningApplication(call, static_cast<std::int32_t>(pid)));
  EXPECT_FALSE(platform::activateApplication(call, platform::Application{static_cast<std::int32_t>(pid)},
                                             platform::kActivateAllWindows));
  platform::closeContext(call);
}

// ----- Keys ----------------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::vector<std::uint16_t> codes;
  EventFlags flags;
  // What arrives, in order: "0x0D/1" is Return with the extended-key flag; the modifiers as
  // "ctrl", "shift", "alt" after it.
  std::vector<std::string> arrived;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTableOnWine : public BackendOnWine, public testing::WithParamInterface<KeyCase> {};

std::string arrivedAs(const Record& r) {
  std::string text = r["vk"] + "/" + r["extended"];
  if (r["ctrl"] == "1") text += " ctrl";
  if (r["shift"] == "1") text += " shift";
  if (r["alt"] == "1") text += " alt";
  return text;
}

bool isModifier(long vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= VK_LSHIFT && vk <= VK_RMENU);
}

// The key table's Windows column: each code arrives as its virtual key, the keys a PC keyboard
// has twice with the extended-key flag, the flags as the modifiers held; a code without a key
// sends nothing.
TEST_P(KeyTableOnWine, CodesArriveAsTheirVirtualKeys) {
  const auto editor = workspace_.startEditor("Keys");
  ASSERT_NE(editor.main, nullptr);
  {
    Desktop desktop;
    for (const auto code : GetParam().codes) keyPress(desktop, code, GetParam().flags, kHold);
    keyPress(desktop, 0x00, kHold);  // "A": the end of the case
  }
  ASSERT_TRUE(editor.log->waitFor([](const Record& r) { return r.event == "key-up" && r["vk"] == "0x41"; }));
  std::vector<std::string> arrived;
  for (const auto& r : editor.log->records("key-down")) {
    if (!isModifier(r.number("vk")) && r["vk"] != "0x41") arrived.push_back(arrivedAs(r));
  }
  EXPECT_EQ(arrived, GetParam().arrived);
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTableOnWine,
    testing::Values(
        KeyCase{"letters_and_digits", {0x06, 0x0B, 0x2E, 0x12, 0x1D}, 0,
                {"0x5A/0", "0x42/0", "0x4D/0", "0x31/0", "0x30/0"}},
        KeyCase{"punctuation", {0x18, 0x1B, 0x21, 0x1E, 0x27, 0x29, 0x2A, 0x2B, 0x2C, 0x2F, 0x32}, 0,
                {"0xBB/0", "0xBD/0", "0xDB/0", "0xDD/0", "0xDE/0", "0xBA/0", "0xDC/0", "0xBC/0",
                 "0xBF/0", "0xBE/0", "0xC0/0"}},
        KeyCase{"return_and_keypad_enter", {0x24, 0x4C}, 0, {"0x0D/0", "0x0D/1"}},
        KeyCase{"editing_keys", {0x30, 0x31, 0x33, 0x35, 0x75}, 0,
                {"0x09/0", "0x20/0", "0x08/0", "0x1B/0", "0x2E/1"}},
        KeyCase{"navigation_is_extended", {0x7B, 0x7C, 0x7D, 0x7E, 0x73, 0x77, 0x74, 0x79}, 0,
                {"0x25/1", "0x27/1", "0x28/1", "0x26/1", "0x24/1", "0x23/1", "0x21/1", "0x22/1"}},
        KeyCase{"function_keys", {0x7A, 0x78, 0x63, 0x76, 0x60, 0x6F}, 0,
                {"0x70/0", "0x71/0", "0x72/0", "0x73/0", "0x74/0", "0x7B/0"}},
        KeyCase{"code_without_key_sends_nothing", {0x0A, 0x66, 0x3F}, 0, {}},
        KeyCase{"command_is_ctrl", {0x09}, kCommand, {"0x56/0 ctrl"}},
        KeyCase{"command_shift", {0x05}, kCommand | kShift, {"0x47/0 ctrl shift"}},
        KeyCase{"option_is_alt", {0x01}, kOption, {"0x53/0 alt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A call that ends with a key still down leaves nothing held: the context releases the key and
// its modifiers.
TEST_F(BackendOnWine, WhatACallLeavesDownIsReleasedWhenItEnds) {
  const auto editor = workspace_.startEditor("Keys");
  ASSERT_NE(editor.main, nullptr);
  {
    Desktop desktop;
    keyDown(desktop, 0x0B, kCommand | kShift);  // Ctrl+Shift+B down, and never up
    leftClickDown(desktop, platform::Point{300, 400});
  }
  EXPECT_TRUE(eventually([] { return nothingHeld(); }));
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
  EXPECT_TRUE(editor.log->waitForEvent("button-up"));
}

// ----- The clipboard -------------------------------------------------------------------------------

std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

// The text crosses to another process intact, and stays after the call that set it.
TEST_F(BackendOnWine, TheClipboardTextReachesAnotherProcessAndOutlivesTheCall) {
  const auto editor = workspace_.startEditor("Paste");
  ASSERT_NE(editor.main, nullptr);
  const std::string text = "café /home/user/日本.wav 🎙";
  {
    auto* call = platform::openContext();
    EXPECT_TRUE(platform::clearClipboard(call));
    EXPECT_TRUE(platform::setClipboardString(call, text, platform::kPasteboardTypeString));
    platform::closeContext(call);
  }
  {
    Desktop desktop;
    keyPress(desktop, 0x09, kCommand, kHold);  // Ctrl+V
  }
  const auto pasted = editor.log->waitForEvent("paste");
  ASSERT_TRUE(pasted);
  EXPECT_EQ((*pasted)["text"], hexOf(text));
}

TEST_F(BackendOnWine, TextThatIsNotUtf8OrAnotherTypeIsRefused) {
  auto* call = platform::openContext();
  EXPECT_FALSE(platform::setClipboardString(call, "bad \xC3\x28", platform::kPasteboardTypeString));
  EXPECT_FALSE(platform::setClipboardString(call, "text", "public.html"));
  platform::closeContext(call);
}

// While another program holds the clipboard open, setting it fails softly; once it lets go, it
// succeeds.
TEST_F(BackendOnWine, AClipboardHeldByAnotherProcessFailsSoftly) {
  const auto holder = workspace_.startEditor("Holder", {L"--hold-clipboard", L"3000"});
  ASSERT_TRUE(holder.log->waitForEvent("clipboard-held"));
  auto* call = platform::openContext();
  const bool set = platform::setClipboardString(call, "while held", platform::kPasteboardTypeString);
  const bool cleared = platform::clearClipboard(call);
  // Both give up within a fraction of the hold; only a machine stalled for seconds lets it end.
  if (holder.log->records("clipboard-released").empty()) {
    EXPECT_FALSE(set);
    EXPECT_FALSE(cleared);
  }
  ASSERT_TRUE(holder.log->waitForEvent("clipboard-released"));
  EXPECT_TRUE(platform::setClipboardString(call, "after", platform::kPasteboardTypeString));
  platform::closeContext(call);
}

// ----- The desktop library ------------------------------------------------------------------------

class DesktopLibrary {
 public:
  DesktopLibrary() : module_(LoadLibraryW(widen(WINDOWS_DESKTOP_PROBE).c_str())) {}
  ~DesktopLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  template <typename Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

// What `snapshot` prints: every window the plug-ins read, with its handle, the foreground one
// marked, the primary monitor and the cursor.
TEST_F(BackendOnWine, TheProbeListsTheWindowsByHandleWithTheForegroundOne) {
  const auto editor = workspace_.startEditor("Voicepeak", {L"--main", L"120,80,500,400"});
  ASSERT_NE(editor.main, nullptr);
  SetCursorPos(200, 300);
  ASSERT_TRUE(eventually([] { const auto at = cursor(); return at && at->x == 200 && at->y == 300; }));
  const DesktopLibrary library;
  const auto snapshot = library.function<probe::SnapshotFunction>(probe::kSnapshotSymbol);
  const auto display = library.function<probe::DisplayFunction>(probe::kDisplaySymbol);
  ASSERT_NE(snapshot, nullptr);
  ASSERT_NE(display, nullptr);

  probe::Snapshot result;
  std::string problem;
  ASSERT_TRUE(snapshot(&result, &problem)) << problem;
  char id[16];
  std::snprintf(id, sizeof id, "0x%08lX",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(editor.main)));
  const auto found = std::find_if(result.windows.begin(), result.windows.end(),
                                  [&](const auto& w) { return w.id == id; });
  ASSERT_NE(found, result.windows.end()) << id;
  EXPECT_EQ(found->entry.ownerName, platform::Value{std::string("Voicepeak")});
  EXPECT_EQ(found->entry.ownerPID, platform::Value{std::int64_t{editor.pid()}});
  EXPECT_EQ(found->entry.bounds, boundsOf(rectOf(editor.main)));
  ASSERT_TRUE(result.active);
  EXPECT_EQ(*result.active, static_cast<std::size_t>(found - result.windows.begin()));
  EXPECT_EQ(result.screen, (platform::Rect{0, 0, 1280, 1024}));
  EXPECT_EQ(result.cursor, (platform::Point{200, 300}));
  EXPECT_TRUE(display(&problem)) << problem;
}

// What an interrupted `run` calls: a button pressed and never released (as by a call stopped
// midway) comes up, and the editor in front sees it come up. Keys cannot be shown under Wine: it
// takes the key state that GetAsyncKeyState reads from the X server, where synthetic keys are
// never down.
TEST_F(BackendOnWine, TheDesktopLibraryReleasesAButtonLeftDown) {
  const auto editor = workspace_.startEditor("Voicepeak", {L"--main", L"120,80,500,400"});
  ASSERT_NE(editor.main, nullptr);
  const RECT rect = rectOf(editor.main);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  INPUT press{};
  press.type = INPUT_MOUSE;
  press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  ASSERT_EQ(SendInput(1, &press, sizeof press), 1u);
  ASSERT_TRUE(eventually([&] { return !editor.log->records("button-down").empty(); }));
  ASSERT_FALSE(nothingHeld());
  const DesktopLibrary library;
  const auto release = library.function<probe::ReleaseFunction>(probe::kReleaseSymbol);
  ASSERT_NE(release, nullptr);

  std::string problem;
  EXPECT_TRUE(release(&problem)) << problem;

  EXPECT_TRUE(eventually(nothingHeld));
  EXPECT_TRUE(eventually([&] { return !editor.log->records("button-up").empty(); }));
  EXPECT_TRUE(release(&problem)) << "nothing held is nothing to release: " << problem;
}

// ----- Coordinates ---------------------------------------------------------------------------------

// SendInput's absolute coordinates land on pixel dx * width / 65536: every pixel of a screen
// comes back as itself, also left of the primary monitor, and a point off the screen is held at
// its edge.
TEST(NormalisedCoordinate, EveryPixelLandsOnItself) {
  for (const std::int64_t width : {640, 1024, 1280, 1366, 1920, 2560, 3840, 5120, 7680}) {
    for (std::int64_t x = 0; x < width; ++x) {
      const auto dx = windows::normalisedCoordinate(x, 0, width);
      ASSERT_EQ(dx * width / 65536, x) << "width " << width;
    }
  }
  EXPECT_EQ(windows::normalisedCoordinate(-1920, -1920, 3840), 0);
  EXPECT_EQ(windows::normalisedCoordinate(0, -1920, 3840) * 3840 / 65536 - 1920, 0);
  EXPECT_EQ(windows::normalisedCoordinate(-5000, -1920, 3840), 0);
  EXPECT_EQ(windows::normalisedCoordinate(9000, 0, 1920) * 1920 / 65536, 1919);
  EXPECT_EQ(windows::normalisedCoordinate(5, 0, 0), 0);
}

}  // namespace
}  // namespace ttsremote::wintest
