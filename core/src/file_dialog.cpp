#include "sequences/file_dialog.h"

#include "clipboard.h"
#include "windows.h"

namespace ttsremote {

std::optional<std::int64_t> enterPathInFileDialog(Desktop& desktop,
                                                  const FileDialogSequence& sequence,
                                                  std::string_view path,
                                                  std::int64_t editorWindowCount) {
  putClipboardText(desktop, path);

  // The test first, then the limit, then the snapshot: at least one snapshot is always taken.
  std::int64_t currentWindowCount = 0;
  std::int64_t attempts = 0;
  while (currentWindowCount <= editorWindowCount) {
    if (attempts > sequence.dialogOpenLimit) return std::nullopt;
    const auto count = countTargetWindows(desktop, sequence.targetName);
    if (!count) return std::nullopt;  // no list: whether the dialog came cannot be known
    currentWindowCount = *count;
    ++attempts;
    pause(desktop, sequence.pauseDialogOpenPoll);
  }
  attempts = 0;
  pause(desktop, sequence.pauseBeforeGoToFolder);

  keyPress(desktop, sequence.goToFolderKey, sequence.goToFolderFlags, sequence.pauseKeyDownToUp);
  pause(desktop, sequence.pauseAfterGoToFolder);
  keyPress(desktop, sequence.pasteKey, sequence.pasteFlags, sequence.pauseKeyDownToUp);
  pause(desktop, sequence.pauseAfterPastePath);
  keyUp(desktop, sequence.commandKey);
  pause(desktop, sequence.pauseAfterCommandUp);
  keyPress(desktop, sequence.confirmKey, sequence.pauseKeyDownToUp);
  pause(desktop, sequence.pauseAfterConfirm);

  // Confirm again before every look, never after the last one, until the dialog has gone.
  while (currentWindowCount > editorWindowCount) {
    if (attempts > sequence.dialogCloseLimit) return std::nullopt;
    keyPress(desktop, sequence.confirmKey, sequence.pauseKeyDownToUp);
    const auto count = countTargetWindows(desktop, sequence.targetName);
    if (!count) return std::nullopt;  // no list is not the dialog gone
    currentWindowCount = *count;
    ++attempts;
    pause(desktop, sequence.pauseDialogClosePoll);
  }
  return currentWindowCount;
}

}  // namespace ttsremote
