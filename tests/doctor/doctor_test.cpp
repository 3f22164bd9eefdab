// The doctor's findings from the facts a desktop library gathers: which finding each fact gives,
// for which plug-ins, at which level, and that each is one line in text and in JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "doctor.h"

namespace ttsremote::test {
namespace {

using host::Finding;
using host::Level;

const host::PluginInfo& plugin(const char* name) { return *host::findPlugin(name); }

std::vector<const host::PluginInfo*> all() {
  std::vector<const host::PluginInfo*> chosen;
  for (const auto& p : host::plugins()) chosen.push_back(&p);
  return chosen;
}

doctor::Window window(std::string id, platform::Value owner, doctor::Presence presence,
                      std::optional<std::string> instance = std::nullopt) {
  doctor::Window w;
  w.id = std::move(id);
  w.ownerName = std::move(owner);
  w.ownerPID = std::int64_t{4242};
  w.bounds = platform::BoundsDictionary{std::int64_t{50}, std::int64_t{60}, std::int64_t{700},
                                        std::int64_t{500}};
  w.instance = std::move(instance);
  w.presence = presence;
  return w;
}

// An X server with a window manager that announces everything, a clipboard manager, XTest, and
// every key: nothing stands in the way but what a case adds.
doctor::Examination healthyX11() {
  doctor::Examination e;
  auto& x = e.x11.emplace();
  x.display = ":7";
  x.connected = true;
  x.xtest = true;
  x.windowManager = true;
  x.windowManagerName = "Openbox";
  x.activeWindow = true;
  x.clientListStacking = true;
  x.clipboardManager = "0x00600001";
  e.screen = platform::Rect{0, 0, 1280, 1024};
  return e;
}

std::vector<Finding> about(const std::vector<Finding>& findings, const std::string& topic) {
  std::vector<Finding> chosen;
  for (const auto& f : findings) {
    if (f.topic == topic) chosen.push_back(f);
  }
  return chosen;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ----- An editor's name, and the windows that come near it -----------------------------------

struct NameCase {
  const char* name;
  std::vector<doctor::Window> windows;
  bool named;                  // doctor PLUGIN
  Level level;
  std::vector<std::string> parts;  // in the finding's text
};

class EditorName : public testing::TestWithParam<NameCase> {};

TEST_P(EditorName, GivesOneFindingPerNearMissOrOneForTheEditor) {
  const auto& c = GetParam();
  auto examination = healthyX11();
  examination.windows = c.windows;
  // libCalvaro and libNettlin look for "VoiSona Talk".
  const auto findings = host::diagnose(examination, {&plugin("Calvaro"), &plugin("Nettlin")}, c.named);
  const auto editor = about(findings, "editor");
  ASSERT_EQ(editor.size(), 1u);
  EXPECT_EQ(editor[0].level, c.level);
  EXPECT_EQ(editor[0].plugins, (std::vector<std::string>{"libCalvaro", "libNettlin"}));
  for (const auto& part : c.parts) EXPECT_TRUE(has(editor[0].text, part)) << editor[0].text;
}

using P = doctor::Presence;

INSTANTIATE_TEST_SUITE_P(
    Doctor, EditorName,
    testing::Values(
        NameCase{"OnScreen", {window("0x1", "VoiSona Talk", P::onScreen)}, true, Level::ok,
                 {"\"VoiSona Talk\" is on screen: 1 window of pid 4242"}},
        NameCase{"OtherCase",
                 {window("0x2", "voisona talk", P::onScreen, "voisona")}, true, Level::problem,
                 {"window 0x2 of pid 4242 (on screen, WM_CLASS \"voisona\", \"voisona talk\")",
                  "its name \"voisona talk\" differs in case",
                  "libCalvaro and libNettlin look for \"VoiSona Talk\" exactly"}},
        NameCase{"AWordLess", {window("0x3", "VoiSona", P::onScreen)}, false, Level::problem,
                 {"its name \"VoiSona\" has a word less"}},
        NameCase{"AWordMore", {window("0x4", "VoiSona Talk Editor", P::onScreen)}, false,
                 Level::problem, {"its name \"VoiSona Talk Editor\" has a word more"}},
        NameCase{"Spacing", {window("0x5", "voisona-talk", P::onScreen)}, false, Level::problem,
                 {"differs in spacing"}},
        NameCase{"Minimised", {window("0x6", "VoiSona Talk", P::minimised)}, false,
                 Level::problem, {"(minimised", "it is minimised"}},
        NameCase{"NotMapped", {window("0x7", "VoiSona Talk", P::unmapped, "voisona")}, false,
                 Level::problem, {"(not mapped", "it is not mapped"}},
        NameCase{"OnlyTheInstanceMatches",
                 {window("0x8", "Electron", P::onScreen, "VoiSona Talk")}, false, Level::problem,
                 {"its WM_CLASS instance \"VoiSona Talk\" comes near, but the class is \"Electron\""}},
        NameCase{"OnlyTheExecutableMatches",
                 {[] {
                   auto w = window("0x0004002A", "Voice Synthesis Host", P::onScreen);
                   w.executable = "voisona talk.exe";
                   return w;
                 }()},
                 false, Level::problem,
                 {"(on screen, executable \"voisona talk.exe\", owner name \"Voice Synthesis Host\")",
                  "its executable \"voisona talk.exe\" comes near, but the owner name, from the "
                  "executable's FileDescription or ProductName, is \"Voice Synthesis Host\""}},
        NameCase{"NothingNearNamed", {window("0x9", "Voicepeak", P::onScreen)}, true,
                 Level::problem, {"is not on screen and no window comes near it"}},
        NameCase{"NothingNearAll", {window("0x9", "VoiSona Talks Loud", P::onScreen)}, false,
                 Level::warning, {"is not on screen and no window comes near it"}}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(Doctor, EachNearMissIsAFindingOfItsOwnAndTheExactNameSilencesThem) {
  auto examination = healthyX11();
  examination.windows = {window("0x1", "coeiroink", P::onScreen), window("0x2", "COEIROINK", P::unmapped),
                         window("0x3", "Coeiroink Engine", P::unmapped)};
  auto editor = about(host::diagnose(examination, {&plugin("Dravossi")}, true), "editor");
  EXPECT_EQ(editor.size(), 3u);
  examination.windows.push_back(window("0x4", "COEIROINK", P::onScreen));
  editor = about(host::diagnose(examination, {&plugin("Dravossi")}, true), "editor");
  ASSERT_EQ(editor.size(), 1u);
  EXPECT_EQ(editor[0].level, Level::ok);
}

TEST(Doctor, AnEditorWhoseFrontWindowCannotBeUsedIsAProblem) {
  auto examination = healthyX11();
  auto front = window("0x1", "COEIROINK", P::onScreen);
  front.bounds = platform::BoundsDictionary{std::int64_t{1}, 2.5, std::int64_t{3}, std::int64_t{4}};
  examination.windows = {front, window("0x2", "COEIROINK", P::onScreen)};
  auto editor = about(host::diagnose(examination, {&plugin("Dravossi")}, true), "editor");
  ASSERT_EQ(editor.size(), 1u);
  EXPECT_EQ(editor[0].level, Level::problem);
  EXPECT_TRUE(has(editor[0].text, "bounds that are not whole numbers, so libDravossi clicks nothing"));
  examination.windows[0] = window("0x1", "COEIROINK", P::onScreen);
  examination.windows[0].ownerPID = platform::Absent{};
  editor = about(host::diagnose(examination, {&plugin("Dravossi")}, true), "editor");
  EXPECT_TRUE(has(editor.at(0).text, "has no usable process id"));
}

// ----- The desktop ---------------------------------------------------------------------------

TEST(Doctor, WithoutADisplayTheOneFindingSaysSo) {
  for (const std::string display : {"", ":99"}) {
    doctor::Examination examination;
    examination.x11.emplace().display = display;
    const auto findings = host::diagnose(examination, all(), false);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].topic, "display");
    EXPECT_EQ(findings[0].level, Level::problem);
    EXPECT_TRUE(has(findings[0].text, display.empty() ? "DISPLAY is not set" : "\":99\" cannot be opened"));
  }
}

TEST(Doctor, TheClipboardManagerConcernsOnlyThePlugInsThatWriteTheClipboard) {
  auto examination = healthyX11();
  examination.x11->clipboardManager.reset();
  auto clipboard = about(host::diagnose(examination, all(), false), "clipboard-manager");
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_EQ(clipboard[0].level, Level::warning);
  EXPECT_EQ(clipboard[0].plugins, (std::vector<std::string>{"libBrennick", "libCalvaro"}));
  EXPECT_TRUE(has(clipboard[0].text, "no clipboard manager"));
  EXPECT_TRUE(about(host::diagnose(examination, {&plugin("Orrimel")}, true), "clipboard-manager").empty());
  examination.x11->clipboardManager = "0x00a00001";
  clipboard = about(host::diagnose(examination, {&plugin("Calvaro")}, true), "clipboard-manager");
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_EQ(clipboard[0].level, Level::ok);
  EXPECT_TRUE(has(clipboard[0].text, "0x00a00001"));
}

TEST(Doctor, WindowManagerFindingNamesWhatItDoesNotAnnounce) {
  auto examination = healthyX11();
  auto wm = about(host::diagnose(examination, all(), false), "window-manager");
  ASSERT_EQ(wm.size(), 1u);
  EXPECT_EQ(wm[0].level, Level::ok);
  EXPECT_TRUE(has(wm[0].text, "\"Openbox\""));
  examination.x11->activeWindow = false;
  wm = about(host::diagnose(examination, all(), false), "window-manager");
  EXPECT_EQ(wm.at(0).level, Level::warning);
  EXPECT_TRUE(has(wm[0].text, "does not announce _NET_ACTIVE_WINDOW"));
  EXPECT_FALSE(has(wm[0].text, "_NET_CLIENT_LIST_STACKING"));
  examination.x11->windowManager = false;
  wm = about(host::diagnose(examination, all(), false), "window-manager");
  EXPECT_TRUE(has(wm.at(0).text, "no window manager"));
}

TEST(Doctor, MissingXTestStopsThePlugInsThatPostButNotTheCursorOnes) {
  auto examination = healthyX11();
  examination.x11->xtest = false;
  const auto xtest = about(host::diagnose(examination, all(), false), "xtest");
  ASSERT_EQ(xtest.size(), 1u);
  EXPECT_EQ(xtest[0].level, Level::problem);
  const auto& names = xtest[0].plugins;
  EXPECT_EQ(std::count(names.begin(), names.end(), "libFandrel"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "libDravossi"), 1);
  EXPECT_TRUE(about(host::diagnose(examination, {&plugin("Gorvath")}, true), "xtest").empty());
}

TEST(Doctor, KeyboardGapsNameTheKeyAndWhoPressesIt) {
  auto examination = healthyX11();
  examination.missingKeys = {0x76, 0x69, 0x6B};  // F4, F13, F14
  const auto keys = about(host::diagnose(examination, all(), false), "keyboard-map");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].level, Level::problem);
  EXPECT_EQ(keys[0].plugins, (std::vector<std::string>{"libCalvaro"}));
  EXPECT_TRUE(has(keys[0].text, "no key for F4 (0x76, keysym 0xFFC1), so libCalvaro cannot press it"));
  EXPECT_EQ(keys[1].level, Level::warning);
  EXPECT_EQ(keys[1].plugins, (std::vector<std::string>{"libLunsett", "libMorvish"}));
  EXPECT_TRUE(has(keys[1].text, "F13 (0x69, keysym 0xFFCA) and F14 (0x6B, keysym 0xFFCB)"));
}

TEST(Doctor, RequestAsksForEveryKeyOnlyWhenAPlugInPressesANamedOne) {
  EXPECT_EQ(host::requestFor({&plugin("Orrimel")}).keys, (std::vector<std::uint16_t>{0x0B, 0x37}));
  EXPECT_TRUE(host::requestFor({&plugin("Dravossi")}).keys.empty());
  EXPECT_GT(host::requestFor({&plugin("Lunsett")}).keys.size(), 100u);
}

TEST(Doctor, OnMacOSAccessibilityAndOwnerNamesAreFindings) {
  doctor::Examination examination;
  examination.macos.emplace().windowList = true;
  examination.windows = {window("1", platform::Absent{}, P::onScreen),
                         window("2", platform::Absent{}, P::onScreen)};
  const auto findings = host::diagnose(examination, all(), false);
  const auto trust = about(findings, "accessibility");
  ASSERT_EQ(trust.size(), 1u);
  EXPECT_EQ(trust[0].level, Level::problem);
  EXPECT_TRUE(has(trust[0].text, "AXIsProcessTrusted"));
  const auto list = about(findings, "window-list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].level, Level::problem);
  EXPECT_TRUE(has(list[0].text, "2 windows but no owner names"));
  EXPECT_TRUE(about(findings, "screen").size() == 1 && about(findings, "screen")[0].level == Level::warning);
  EXPECT_TRUE(about(findings, "keyboard-map").empty());
}

// A server that stopped answering part-way: the look says it was cut short, and nothing it found
// reads as fine (an empty list of missing keys, say, is only what was not read).
TEST(Doctor, ALookCutShortIsAWarningAndNothingAfterItIsOk) {
  auto examination = healthyX11();
  examination.windows = {window("0x4", "COEIROINK", P::onScreen)};
  examination.cutShort = "the X server stopped answering";
  const auto findings = host::diagnose(examination, all(), false);
  const auto look = about(findings, "look");
  ASSERT_EQ(look.size(), 1u);
  EXPECT_EQ(look[0].level, Level::warning);
  EXPECT_TRUE(has(look[0].text, "cut short (the X server stopped answering)"));
  for (const auto& f : findings) {
    if (f.topic != "display") EXPECT_NE(f.level, Level::ok) << f.text;
  }
  ASSERT_FALSE(about(findings, "keyboard-map").empty());
  EXPECT_EQ(about(findings, "keyboard-map")[0].level, Level::warning);
}

TEST(Doctor, OnWindowsTheInputDesktopAndTheKeysAreFindings) {
  doctor::Examination examination;
  examination.win32.emplace().inputDesktop = true;
  examination.screen = platform::Rect{0, 0, 1920, 1080};
  auto findings = host::diagnose(examination, all(), false);
  auto desktop = about(findings, "input-desktop");
  ASSERT_EQ(desktop.size(), 1u);
  EXPECT_EQ(desktop[0].level, Level::ok);
  EXPECT_FALSE(about(findings, "keyboard-map").empty());
  for (const auto& f : findings) EXPECT_FALSE(has(f.text, "WM_CLASS")) << f.text;

  examination.win32->inputDesktop = false;
  examination.win32->noInputDesktop = "the desktop that takes input cannot be opened";
  findings = host::diagnose(examination, {&plugin("Orrimel")}, true);
  desktop = about(findings, "input-desktop");
  ASSERT_EQ(desktop.size(), 1u);
  EXPECT_EQ(desktop[0].level, Level::problem);
  EXPECT_TRUE(has(desktop[0].text, "cannot be opened, so the plug-ins' keys and clicks go nowhere"))
      << desktop[0].text;
}

// ----- One line each -------------------------------------------------------------------------

// Names reach the terminal through the host's one escaping rule, as `snapshot` shows them:
// bidirectional overrides, C1 controls, DEL and line separators as escapes, never raw.
TEST(Doctor, NamesAreEscapedAsSnapshotEscapesThem) {
  auto examination = healthyX11();
  examination.x11->windowManagerName = "Open\xE2\x80\xAE" "box\xC2\x9B\x7F\xE2\x80\xA8";
  examination.windows = {window("0x1", "Voicepeak \xE2\x80\xAE", P::onScreen)};
  std::string all_text;
  for (const auto& f : host::diagnose(examination, {&plugin("Orrimel")}, false)) {
    all_text += host::findingLine(f) + "\n";
  }
  EXPECT_TRUE(has(all_text, "Open\\u202Ebox\\u009B\\x7F\\u2028")) << all_text;
  EXPECT_TRUE(has(all_text, "\"Voicepeak \\u202E\"")) << all_text;
  for (const char* raw : {"\xE2\x80\xAE", "\xC2\x9B", "\x7F", "\xE2\x80\xA8"}) {
    EXPECT_FALSE(has(all_text, raw)) << all_text;
  }
}


TEST(Doctor, EveryFindingIsOneLineInTextAndInJson) {
  auto examination = healthyX11();
  examination.x11->windowManagerName = "Evil\nWM\r";
  examination.x11->clipboardManager.reset();
  examination.windows = {window("0x1", "voicepeak\n\xFF", P::onScreen, "line\nbreak"),
                         window("0x2", platform::Absent{}, P::onScreen)};
  for (const auto& f : host::diagnose(examination, all(), false)) {
    const auto line = host::findingLine(f);
    const auto json = host::findingJson(f);
    for (const auto& text : {line, json}) {
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
      EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    }
    EXPECT_EQ(line.rfind(f.level == Level::ok ? "ok " : f.level == Level::warning ? "warning " : "problem ", 0), 0u);
    const auto record = nlohmann::json::parse(json);
    EXPECT_EQ(record["topic"], f.topic);
    EXPECT_EQ(record["text"], f.text);
    EXPECT_EQ(record["plugins"].size(), f.plugins.size());
  }
}

}  // namespace
}  // namespace ttsremote::test
