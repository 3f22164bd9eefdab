#include "desktops.h"

#include <cstdint>
#include <string>

#include "arguments.h"

namespace ttsremote::host {
namespace {

using platform::Point;
using platform::Rect;

struct Bounds {
  std::int64_t x, y, width, height;
};

constexpr Bounds kHostWindow{0, 0, 400, 300};
constexpr Bounds kEditorWindow{100, 200, 800, 600};
constexpr platform::Rect kMainScreen{0, 0, 1440, 900};
constexpr platform::Point kCursor{720, 450};

constexpr std::string_view kDefault = "default";
constexpr std::string_view kNoDialog = "no-dialog";
constexpr std::string_view kDialogStays = "dialog-stays";
constexpr std::string_view kExportStays = "export-stays";

constexpr std::uint16_t kKeypadEnter = 0x4C;
constexpr std::uint64_t kCommand = platform::kEventFlagMaskCommand;
constexpr std::uint64_t kCommandShift = platform::kEventFlagMaskCommand | platform::kEventFlagMaskShift;

// A rectangle around a point, for a reaction that answers one button of a window and no other.
constexpr double kButtonHalfWidth = 10;

sim::Window window(std::string id, std::string_view owner, std::int32_t pid, Bounds b) {
  return {std::move(id),
          {std::string(owner), std::int64_t{pid}, platform::BoundsDictionary{b.x, b.y, b.width, b.height}}};
}

sim::Nanoseconds seconds(double value) { return sim::toNanoseconds(value); }

// ----- Voicepeak, as libBrennick drives it ---------------------------------------------------------
//
// Command+M (or Command+Shift+M) opens the export window in front, before the shortcut's key up,
// since the plug-in lists the windows right after it. A click at the export window's second point
// opens the file dialog; keypad Enter closes it; the export window closes by itself a little later,
// when the file is written.
namespace voicepeak {

constexpr std::uint16_t kKeyM = 0x2E;
constexpr Bounds kExportWindow{300, 250, 640, 420};
constexpr Bounds kFileDialog{370, 160, 700, 480};
constexpr double kExportOpens = 0.05;   // inside the shortcut's 0.1 s press
constexpr double kDialogOpens = 0.4;
constexpr double kDialogCloses = 0.05;
constexpr double kExportCloses = 0.5;   // after the dialog: the writing of the file

// Where the plug-in clicks to open the file dialog: five eighths across, fifteen sixteenths down,
// each term halved on its own.
Point secondPoint(Bounds b) {
  const std::int64_t halfWidth = b.width / 2;
  const std::int64_t x = b.x + halfWidth + halfWidth / 2 / 2;
  const std::int64_t h2 = b.height / 2, h4 = h2 / 2, h8 = h4 / 2, h16 = h8 / 2;
  return {static_cast<double>(x), static_cast<double>(b.y + h2 + h4 + h8 + h16)};
}

void addStandIn(sim::DesktopState& state, std::string_view owner, std::string_view scenario) {
  for (const auto flags : {kCommand, kCommandShift}) {
    sim::Reaction opens;
    opens.on = sim::Trigger::keyDown;
    opens.key = kKeyM;
    opens.flags = flags;
    opens.after = seconds(kExportOpens);
    opens.open = window("export", owner, kEditorPid, kExportWindow);
    state.reactions.push_back(opens);
  }
  if (scenario != kNoDialog) {
    const Point button = secondPoint(kExportWindow);
    sim::Reaction dialog;
    dialog.on = sim::Trigger::mouseUp;
    dialog.in = "export";
    dialog.at = Rect{button.x - kButtonHalfWidth, button.y - kButtonHalfWidth,
                     2 * kButtonHalfWidth, 2 * kButtonHalfWidth};
    dialog.after = seconds(kDialogOpens);
    dialog.open = window("dialog", owner, kEditorPid, kFileDialog);
    state.reactions.push_back(dialog);
  }
  if (scenario != kDialogStays) {
    sim::Reaction enter;
    enter.on = sim::Trigger::keyDown;
    enter.key = kKeypadEnter;
    enter.after = seconds(kDialogCloses);
    enter.repeat = true;  // the dialog closes under the first Enter that reaches it
    enter.close = "dialog";
    state.reactions.push_back(enter);
  }
  if (scenario != kExportStays) {
    sim::Reaction written;
    written.on = sim::Trigger::windowClose;
    written.of = "dialog";
    written.after = seconds(kExportCloses);
    written.close = "export";
    state.reactions.push_back(written);
  }
}

}  // namespace voicepeak

// ----- VoiSona Talk, as libCalvaro drives it -------------------------------------------------------
//
// A click at the export button near the bottom of the main window (thirty-one thirty-seconds down)
// opens the save dialog; keypad Enter closes it. The extra click a little higher does nothing.
namespace voisona {

constexpr Bounds kMainWindow{100, 50, 801, 600};
constexpr Bounds kSaveDialog{250, 150, 600, 400};
constexpr double kDialogOpens = 0.3;
constexpr double kDialogCloses = 0.05;
constexpr double kButtonHalfHeight = 4;  // the extra click lies 18 points higher

// Point B: the centre across, and the height halved five times over, the halves summed.
Point exportPoint(Bounds b) {
  const std::int64_t h1 = b.height / 2, h2 = h1 / 2, h3 = h2 / 2, h4 = h3 / 2, h5 = h4 / 2;
  return {static_cast<double>(b.x + b.width / 2), static_cast<double>(b.y + (h1 + h2 + h3 + h4 + h5))};
}

void addStandIn(sim::DesktopState& state, std::string_view owner, std::string_view scenario) {
  if (scenario != kNoDialog) {
    const Point button = exportPoint(kMainWindow);
    sim::Reaction dialog;
    dialog.on = sim::Trigger::mouseUp;
    dialog.in = "main";
    dialog.at = Rect{button.x - kButtonHalfWidth, button.y - kButtonHalfHeight,
                     2 * kButtonHalfWidth, 2 * kButtonHalfHeight};
    dialog.after = seconds(kDialogOpens);
    dialog.open = window("dialog", owner, kEditorPid, kSaveDialog);
    state.reactions.push_back(dialog);
  }
  if (scenario != kDialogStays) {
    sim::Reaction enter;
    enter.on = sim::Trigger::keyDown;
    enter.key = kKeypadEnter;
    enter.after = seconds(kDialogCloses);
    enter.repeat = true;
    enter.close = "dialog";
    state.reactions.push_back(enter);
  }
}

}  // namespace voisona

const std::vector<Scenario> kBrennickScenarios = {
    {kDefault, "the editor exports: the file dialog opens, closes under keypad Enter, and the "
               "export window closes after it"},
    {kNoDialog, "the file dialog never opens"},
    {kDialogStays, "the file dialog never closes under keypad Enter"},
    {kExportStays, "the export window never closes"},
};
const std::vector<Scenario> kCalvaroScenarios = {
    {kDefault, "the editor exports: the save dialog opens and closes under keypad Enter"},
    {kNoDialog, "the save dialog never opens"},
    {kDialogStays, "the save dialog never closes under keypad Enter"},
};
const std::vector<Scenario> kNoScenarios;

}  // namespace

const std::vector<Scenario>& scenariosOf(const PluginInfo& plugin) {
  if (plugin.module == "Brennick") return kBrennickScenarios;
  if (plugin.module == "Calvaro") return kCalvaroScenarios;
  return kNoScenarios;
}

sim::DesktopState builtInDesktop(const PluginInfo& plugin, bool withEditor,
                                 std::string_view scenario) {
  const auto& scenarios = scenariosOf(plugin);
  if (!scenario.empty()) {
    bool known = false;
    std::string names;
    for (const auto& s : scenarios) {
      known = known || s.name == scenario;
      names += (names.empty() ? "" : ", ") + std::string(s.name);
    }
    if (!known) {
      throw UsageError(scenarios.empty()
                           ? libraryName(plugin) + " has no scenarios, only its plain desktop"
                           : "unknown scenario \"" + std::string(scenario) + "\" for " +
                                 libraryName(plugin) + " (scenarios: " + names + ")");
    }
    if (!withEditor) throw UsageError("--scenario needs the editor: leave out --no-editor");
  }

  sim::DesktopState state;
  state.windows.push_back(window("host", "ttsremote", kHostPid, kHostWindow));
  if (withEditor) {
    const Bounds main = plugin.module == "Calvaro" ? voisona::kMainWindow : kEditorWindow;
    state.windows.push_back(window("main", plugin.editor, kEditorPid, main));
    if (plugin.module == "Brennick") voicepeak::addStandIn(state, plugin.editor, scenario);
    if (plugin.module == "Calvaro") voisona::addStandIn(state, plugin.editor, scenario);
  }
  state.applications = sim::applicationsOf(state.windows);
  state.front = kHostPid;
  state.cursor = kCursor;
  state.mainScreen = kMainScreen;
  return state;
}

}  // namespace ttsremote::host
