#include "standins.h"

#include <utility>

namespace ttsremote::sim {
namespace {

constexpr std::uint16_t kKeyM = 0x2E;
constexpr std::uint16_t kKeyKeypadEnter = 0x4C;
constexpr std::uint64_t kCommand = platform::kEventFlagMaskCommand;
constexpr std::uint64_t kCommandShift = kCommand | platform::kEventFlagMaskShift;

// A rectangle around a point, for a reaction that answers one button of a window and no other.
constexpr double kButtonHalfWidth = 10;
constexpr double kVoicepeakButtonHalfHeight = 10;
constexpr double kVoiSonaButtonHalfHeight = 4;  // the extra click lies 18 points higher

constexpr std::string_view kDefault = "default";
constexpr std::string_view kNoDialog = "no-dialog";
constexpr std::string_view kDialogStays = "dialog-stays";
constexpr std::string_view kExportStays = "export-stays";

const std::string kDialogId = "dialog";

platform::Rect around(platform::Point point, double halfWidth, double halfHeight) {
  return {point.x - halfWidth, point.y - halfHeight, 2 * halfWidth, 2 * halfHeight};
}

platform::Point voicepeakButton(Box b) {
  const std::int64_t halfWidth = b.width / 2;
  const std::int64_t x = b.x + halfWidth + halfWidth / 2 / 2;
  const std::int64_t h2 = b.height / 2, h4 = h2 / 2, h8 = h4 / 2, h16 = h8 / 2;
  return {static_cast<double>(x), static_cast<double>(b.y + h2 + h4 + h8 + h16)};
}

platform::Point voiSonaButton(Box b) {
  const std::int64_t h1 = b.height / 2, h2 = h1 / 2, h3 = h2 / 2, h4 = h3 / 2, h5 = h4 / 2;
  return {static_cast<double>(b.x + b.width / 2),
          static_cast<double>(b.y + (h1 + h2 + h3 + h4 + h5))};
}

// The dialog closes under the first keypad Enter that reaches it.
Reaction closesOnKeypadEnter(Nanoseconds after) {
  Reaction enter;
  enter.on = Trigger::keyDown;
  enter.key = kKeyKeypadEnter;
  enter.after = after;
  enter.repeat = true;
  enter.close = kDialogId;
  return enter;
}

const std::vector<Scenario> kVoicepeakScenarios = {
    {kDefault, "the editor exports: the file dialog opens, closes under keypad Enter, and the "
               "export window closes after it"},
    {kNoDialog, "the file dialog never opens"},
    {kDialogStays, "the file dialog never closes under keypad Enter"},
    {kExportStays, "the export window never closes"},
};
const std::vector<Scenario> kVoiSonaScenarios = {
    {kDefault, "the editor exports: the save dialog opens and closes under keypad Enter"},
    {kNoDialog, "the save dialog never opens"},
    {kDialogStays, "the save dialog never closes under keypad Enter"},
};
const std::vector<Scenario> kNoScenarios;

}  // namespace

Window standInWindow(std::string id, std::string_view owner, std::int32_t pid, Box b) {
  return {std::move(id),
          {std::string(owner), std::int64_t{pid},
           platform::BoundsDictionary{b.x, b.y, b.width, b.height}}};
}

std::vector<Reaction> standInReactions(const VoicepeakExport& editor) {
  std::vector<Reaction> reactions;
  for (const auto flags : {kCommand, kCommandShift}) {
    Reaction opens;
    opens.on = Trigger::keyDown;
    opens.key = kKeyM;
    opens.flags = flags;
    opens.after = editor.exportOpensAfter;
    opens.open = standInWindow(editor.exportId, editor.owner, editor.pid, editor.exportWindow);
    reactions.push_back(opens);
  }
  if (editor.dialogOpensAfter) {
    Reaction dialog;
    dialog.on = Trigger::mouseUp;
    dialog.in = editor.exportId;
    dialog.at = around(voicepeakButton(editor.exportWindow), kButtonHalfWidth,
                       kVoicepeakButtonHalfHeight);
    dialog.after = *editor.dialogOpensAfter;
    dialog.open = standInWindow(kDialogId, editor.owner, editor.pid, editor.fileDialog);
    reactions.push_back(dialog);
  }
  if (editor.dialogClosesAfter) reactions.push_back(closesOnKeypadEnter(*editor.dialogClosesAfter));
  if (editor.exportClosesAfter) {
    Reaction written;
    written.on = Trigger::windowClose;
    written.of = kDialogId;
    written.after = *editor.exportClosesAfter;
    written.close = editor.exportId;
    reactions.push_back(written);
  }
  return reactions;
}

std::vector<Reaction> standInReactions(const VoiSonaTalkExport& editor) {
  std::vector<Reaction> reactions;
  if (editor.dialogOpensAfter) {
    Reaction dialog;
    dialog.on = Trigger::mouseUp;
    dialog.in = editor.mainId;
    dialog.at =
        around(voiSonaButton(editor.mainWindow), kButtonHalfWidth, kVoiSonaButtonHalfHeight);
    dialog.after = *editor.dialogOpensAfter;
    dialog.open = standInWindow(kDialogId, editor.owner, editor.pid, editor.saveDialog);
    reactions.push_back(dialog);
  }
  if (editor.dialogClosesAfter) reactions.push_back(closesOnKeypadEnter(*editor.dialogClosesAfter));
  return reactions;
}

const std::vector<Scenario>& scenariosOf(StandIn standIn) {
  switch (standIn) {
    case StandIn::voicepeakExport: return kVoicepeakScenarios;
    case StandIn::voiSonaTalkExport: return kVoiSonaScenarios;
    case StandIn::none: break;
  }
  return kNoScenarios;
}

std::optional<Box> mainWindowOf(StandIn standIn) {
  if (standIn == StandIn::voiSonaTalkExport) return VoiSonaTalkExport{}.mainWindow;
  return std::nullopt;
}

std::vector<Reaction> scenarioReactions(StandIn standIn, std::string_view owner,
                                        std::string_view scenario) {
  switch (standIn) {
    case StandIn::voicepeakExport: {
      VoicepeakExport editor;
      editor.owner = std::string(owner);
      if (scenario == kNoDialog) editor.dialogOpensAfter.reset();
      if (scenario == kDialogStays) editor.dialogClosesAfter.reset();
      if (scenario == kExportStays) editor.exportClosesAfter.reset();
      return standInReactions(editor);
    }
    case StandIn::voiSonaTalkExport: {
      VoiSonaTalkExport editor;
      editor.owner = std::string(owner);
      if (scenario == kNoDialog) editor.dialogOpensAfter.reset();
      if (scenario == kDialogStays) editor.dialogClosesAfter.reset();
      return standInReactions(editor);
    }
    case StandIn::none: break;
  }
  return {};
}

}  // namespace ttsremote::sim
