#include "standin.h"

#include <string>
#include <utility>

#include "support/plugin.h"

namespace ttsremote::test {
namespace {

constexpr std::uint16_t kKeyM = 0x2E;
constexpr std::uint16_t kKeyKeypadEnter = 0x4C;

sim::Reaction opens(sim::Trigger on, sim::Nanoseconds after, sim::Window window) {
  sim::Reaction reaction;
  reaction.on = on;
  reaction.after = after;
  reaction.open = std::move(window);
  return reaction;
}

sim::Reaction closes(sim::Trigger on, sim::Nanoseconds after, std::string id) {
  sim::Reaction reaction;
  reaction.on = on;
  reaction.after = after;
  reaction.close = std::move(id);
  return reaction;
}

// The dialog: opened by a click released on a button of a window, closed by keypad Enter.
void addDialog(const std::string& owner, const std::string& buttonWindow, platform::Rect button,
               std::optional<sim::Nanoseconds> opensAfter,
               std::optional<sim::Nanoseconds> closesAfter) {
  if (opensAfter) {
    auto open = opens(sim::Trigger::mouseUp, *opensAfter,
                      window("dialog", owner, kEditorPid, 360, 180, 720, 480));
    open.in = buttonWindow;
    open.at = button;
    sim::addReaction(open);
  }
  if (closesAfter) {
    auto close = closes(sim::Trigger::keyDown, *closesAfter, "dialog");
    close.key = kKeyKeypadEnter;
    sim::addReaction(close);
  }
}

}  // namespace

void installVoicepeak(const VoicepeakStandIn& standIn) {
  auto open = opens(sim::Trigger::keyDown, standIn.exportWindowOpensAfter,
                    window("export", "Voicepeak", kEditorPid, 300, 250, 640, 420));
  open.key = kKeyM;
  sim::addReaction(open);
  addDialog("Voicepeak", "export", {680, 630, 30, 30}, standIn.dialogOpensAfter,
            standIn.dialogClosesAfter);
  if (standIn.exportWindowClosesAfter) {
    auto close = closes(sim::Trigger::windowClose, *standIn.exportWindowClosesAfter, "export");
    close.of = "dialog";
    sim::addReaction(close);
  }
}

void installVoiSonaTalk(const VoiSonaTalkStandIn& standIn) {
  addDialog("VoiSona Talk", "main", {480, 770, 40, 20}, standIn.dialogOpensAfter,
            standIn.dialogClosesAfter);
}

}  // namespace ttsremote::test
