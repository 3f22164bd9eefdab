#include "standin.h"

#include "standins.h"
#include "support/plugin.h"

namespace ttsremote::test {
namespace {

// The dialogs of the usual editor desktop in the export tests.
constexpr sim::Box kDialog{360, 180, 720, 480};
constexpr sim::Box kEditorMainWindow{100, 200, 800, 600};

void addReactions(const std::vector<sim::Reaction>& reactions) {
  for (const auto& reaction : reactions) sim::addReaction(reaction);
}

}  // namespace

void installVoicepeak(const VoicepeakStandIn& standIn) {
  sim::VoicepeakExport editor;
  editor.pid = kEditorPid;
  editor.fileDialog = kDialog;
  editor.exportOpensAfter = standIn.exportWindowOpensAfter;
  editor.dialogOpensAfter = standIn.dialogOpensAfter;
  editor.dialogClosesAfter = standIn.dialogClosesAfter;
  editor.exportClosesAfter = standIn.exportWindowClosesAfter;
  addReactions(sim::standInReactions(editor));
}

void installVoiSonaTalk(const VoiSonaTalkStandIn& standIn) {
  sim::VoiSonaTalkExport editor;
  editor.pid = kEditorPid;
  editor.mainWindow = kEditorMainWindow;
  editor.saveDialog = kDialog;
  editor.dialogOpensAfter = standIn.dialogOpensAfter;
  editor.dialogClosesAfter = standIn.dialogClosesAfter;
  addReactions(sim::standInReactions(editor));
}

}  // namespace ttsremote::test
