// The file dialog of the two export plug-ins that wait for their editor: the dialog is one more
// window of the editor. Put the path on the clipboard, wait for the dialog, type the path into
// its go-to-folder field and confirm until the dialog has gone. Each plug-in passes its own
// constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop.h"
#include "input.h"

namespace ttsremote {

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
