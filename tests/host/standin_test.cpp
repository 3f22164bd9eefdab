// The built-in desktops, and the stand-in editors of libBrennick and libCalvaro driven by a small
// driver of the core's own steps, the way the two plug-ins rely on their editors.

#include <gtest/gtest.h>

#include "arguments.h"
#include "automation.h"
#include "desktops.h"
#include "plugins.h"
#include "sim.h"

namespace ttsremote::host {
namespace {

constexpr KeyCode kKeyM = 0x2E;
constexpr KeyCode kKeypadEnter = 0x4C;

void setUp(const char* plugin, std::string_view scenario = "", bool withEditor = true) {
  sim::reset();
  sim::setDesktop(builtInDesktop(*findPlugin(plugin), withEditor, scenario));
}

std::vector<std::string> windowIds() {
  std::vector<std::string> ids;
  for (const auto& window : sim::windows()) ids.push_back(window.id);
  return ids;
}

TEST(BuiltInDesktop, PutsTheEditorBehindTheHostsWindow) {
  for (const auto& plugin : plugins()) {
    const auto state = builtInDesktop(plugin, true, "");
    ASSERT_EQ(state.windows.size(), 2u) << plugin.module;
    EXPECT_EQ(state.windows[0].entry.ownerName, platform::Value{std::string("ttsremote")});
    EXPECT_EQ(state.windows[0].entry.ownerPID, platform::Value{std::int64_t{kHostPid}});
    EXPECT_EQ(state.windows[1].entry.ownerName, platform::Value{std::string(plugin.editor)});
    EXPECT_EQ(state.windows[1].entry.ownerPID, platform::Value{std::int64_t{kEditorPid}});
    EXPECT_EQ(state.front, kHostPid);
    ASSERT_EQ(state.applications.size(), 2u);
    EXPECT_EQ(state.applications[1].name, plugin.editor);
    EXPECT_EQ(state.cursor, (platform::Point{720, 450}));
    EXPECT_EQ(state.mainScreen, (platform::Rect{0, 0, 1440, 900}));
  }
}

TEST(BuiltInDesktop, WithoutTheEditorHasOnlyTheHostAndNoStandIn) {
  const auto state = builtInDesktop(*findPlugin("libBrennick"), false, "");
  ASSERT_EQ(state.windows.size(), 1u);
  EXPECT_EQ(state.windows[0].id, "host");
  EXPECT_EQ(state.applications.size(), 1u);
  EXPECT_TRUE(state.reactions.empty());
}

// libBrennick's editor: the shortcut, two clicks in the export window, keypad Enter, and then the
// wait for the export window to close.
struct VoicepeakDriver {
  Desktop desktop;

  std::int64_t voicepeakWindows() { return countTargetWindows(desktop, "Voicepeak").value_or(-1); }

  void shortcut(EventFlags flags) {
    activateTarget(desktop, kEditorPid);
    keyPress(desktop, kKeyM, flags, 0.1);
  }
  // The export window's points at X 300, Y 250, Width 640, Height 420.
  void clickFirstPoint() { click(desktop, {620, 390}, 0.01); }
  void clickSecondPoint() { click(desktop, {700, 643}, 0.01); }
  void enter() { keyPress(desktop, kKeypadEnter, 0.1); }
};

TEST(VoicepeakStandIn, OpensTheExportWindowInFrontBeforeTheShortcutsKeyUp) {
  for (const EventFlags flags : {kCommand, kCommandShift}) {
    setUp("libBrennick");
    VoicepeakDriver driver;
    driver.shortcut(flags);
    EXPECT_EQ(driver.voicepeakWindows(), 2);
    EXPECT_EQ(windowIds().front(), "export");
  }
}

TEST(VoicepeakStandIn, OpensTheDialogOnlyForTheSecondPointAndClosesBothInTurn) {
  setUp("libBrennick");
  VoicepeakDriver driver;
  driver.shortcut(kCommand);
  driver.clickFirstPoint();
  pause(driver.desktop, 1.0);
  EXPECT_EQ(driver.voicepeakWindows(), 2);

  driver.clickSecondPoint();
  const sim::Nanoseconds clicked = sim::now();
  pause(driver.desktop, 0.39);
  EXPECT_EQ(driver.voicepeakWindows(), 2);
  pause(driver.desktop, 0.01);
  EXPECT_EQ(driver.voicepeakWindows(), 3);
  EXPECT_EQ(sim::now() - clicked, 400'000'000);
  EXPECT_EQ(windowIds().front(), "dialog");

  driver.enter();
  EXPECT_EQ(driver.voicepeakWindows(), 2);
  pause(driver.desktop, 0.44);
  EXPECT_EQ(driver.voicepeakWindows(), 2);
  pause(driver.desktop, 0.01);
  EXPECT_EQ(driver.voicepeakWindows(), 1);
  EXPECT_EQ(windowIds(), (std::vector<std::string>{"main", "host"}));
}

struct ScenarioCase {
  const char* scenario;
  std::vector<std::string> windowsAfter;  // after the whole sequence and a long wait
};
void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.scenario; }

class VoicepeakScenarios : public testing::TestWithParam<ScenarioCase> {};

TEST_P(VoicepeakScenarios, LeaveTheWindowsThatNeverClose) {
  setUp("libBrennick", GetParam().scenario);
  VoicepeakDriver driver;
  driver.shortcut(kCommand);
  driver.clickFirstPoint();
  driver.clickSecondPoint();
  pause(driver.desktop, 5.0);
  for (int i = 0; i < 3; ++i) driver.enter();
  pause(driver.desktop, 70.0);
  EXPECT_EQ(windowIds(), GetParam().windowsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoicepeakScenarios,
    testing::Values(ScenarioCase{"default", {"main", "host"}},
                    ScenarioCase{"no-dialog", {"export", "main", "host"}},
                    ScenarioCase{"dialog-stays", {"dialog", "export", "main", "host"}},
                    ScenarioCase{"export-stays", {"export", "main", "host"}}),
    [](const auto& info) {
      std::string name = info.param.scenario;
      for (auto& c : name) c = c == '-' ? '_' : c;
      return name;
    });

// libCalvaro's editor: the main window at X 100, Y 50, Width 801, Height 600 gives the extra point
// (500, 612) and the export point (500, 630).
TEST(VoiSonaStandIn, OpensTheSaveDialogOnlyForTheExportPoint) {
  setUp("libCalvaro");
  Desktop desktop;
  activateTarget(desktop, kEditorPid);
  click(desktop, {500, 612}, 0.05);
  pause(desktop, 1.0);
  EXPECT_EQ(countTargetWindows(desktop, "VoiSona Talk"), 1);
  click(desktop, {500, 630}, 0.05);
  pause(desktop, 0.3);
  EXPECT_EQ(countTargetWindows(desktop, "VoiSona Talk"), 2);
  keyPress(desktop, kKeypadEnter, 0.1);
  EXPECT_EQ(countTargetWindows(desktop, "VoiSona Talk"), 1);
}

TEST(VoiSonaStandIn, ScenariosTakeAwayTheDialogOrItsClosing) {
  for (const auto& [scenario, windowsAfter] :
       std::vector<std::pair<const char*, std::int64_t>>{{"no-dialog", 1}, {"dialog-stays", 2}}) {
    setUp("libCalvaro", scenario);
    Desktop desktop;
    click(desktop, {500, 630}, 0.05);
    pause(desktop, 5.0);
    keyPress(desktop, kKeypadEnter, 0.1);
    pause(desktop, 1.0);
    EXPECT_EQ(countTargetWindows(desktop, "VoiSona Talk"), windowsAfter) << scenario;
  }
}

TEST(Scenarios, AreRefusedWhereTheyDoNotApply) {
  EXPECT_THROW(builtInDesktop(*findPlugin("libOrrimel"), true, "no-dialog"), UsageError);
  EXPECT_THROW(builtInDesktop(*findPlugin("libCalvaro"), true, "export-stays"), UsageError);
  EXPECT_THROW(builtInDesktop(*findPlugin("libBrennick"), false, "no-dialog"), UsageError);
  EXPECT_NO_THROW(builtInDesktop(*findPlugin("libBrennick"), true, "default"));
}

}  // namespace
}  // namespace ttsremote::host
