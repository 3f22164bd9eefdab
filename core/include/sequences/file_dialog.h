// The file dialog of the two export plug-ins that wait for their editor: the dialog is one more
// window of the editor. First the clicks that ask for it, in the editor's first window, and the
// count of the editor's windows that the waits are measured against; then put the path on the
// clipboard, wait for the dialog, type the path into its go-to-folder field and confirm until the
// dialog has gone. Each plug-in passes its own steps and constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop.h"
#include "input.h"
#include "windows.h"

namespace ttsremote {

// One snapshot: at the editor's first window, its bounds (all four keys) go to `act`, the plug-in's
// own steps there, taken while the snapshot is held; then the editor's windows in the snapshot
// are counted. Returns the count (0 without a window, when nothing is done), or nullopt when the
// first window's bounds cannot be read: there is nowhere to click and the export cannot go on.
// A template, since `act` is the plug-in's step table and stays in the plug-in's file.
template <typename Act>
std::optional<std::int64_t> actInFirstWindowThenCount(Desktop& desktop, std::string_view targetName,
                                                      Act&& act) {
  const TargetWindows windows = scanTargetWindows(desktop, targetName);
  if (const auto first = windows.firstMatch()) {
    const auto window = readTargetWindow(*first, kAllBounds);
    if (!window) return std::nullopt;
    act(*window);
  }
  return windows.count();
}

struct FileDialogSequence {
  std::string_view targetName;
  KeyCode goToFolderKey;
  EventFlags goToFolderFlags;
  KeyCode pasteKey;
  EventFlags pasteFlags;
  KeyCode commandKey;  // released alone after the paste, so that no Command is left held
  KeyCode confirmKey;
  Seconds pauseKeyDownToUp;
  Seconds pauseDialogOpenPoll;
  Seconds pauseBeforeGoToFolder;
  Seconds pauseAfterGoToFolder;
  Seconds pauseAfterPastePath;
  Seconds pauseAfterCommandUp;
  Seconds pauseAfterConfirm;
  Seconds pauseDialogClosePoll;
  std::int64_t dialogOpenLimit;   // at most limit + 1 snapshots
  std::int64_t dialogCloseLimit;  // at most limit + 1 presses of the confirm key and snapshots
};

// In order: the path onto the clipboard (replacing what the user had there, for good); the
// dialog-open wait (while the count is not above editorWindowCount: give up past the limit, count,
// pause); a pause; the go-to-folder press, a pause; the paste press, a pause; the lone Command
// release, a pause; the confirm press, a pause; the dialog-close wait (while the count is above
// editorWindowCount: give up past the limit, confirm press, count, pause).
// Returns the last count, at most editorWindowCount, or nullopt when a wait ran out or a look
// found no window list (a lost desktop: the dialog's state cannot be known).
std::optional<std::int64_t> enterPathInFileDialog(Desktop& desktop,
                                                  const FileDialogSequence& sequence,
                                                  std::string_view path,
                                                  std::int64_t editorWindowCount);

}  // namespace ttsremote
