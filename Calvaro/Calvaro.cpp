// libCalvaro: makes VoiSona Talk export its speech to a file. Presses F4, clicks near the bottom
// centre of the editor's front window (once or twice), waits for the save dialog, enters the path
// there and confirms it until the dialog has closed.

#include <cstdint>
#include <string>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/file_dialog.h"

namespace Calvaro {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr KeyCode kKeyF4 = 0x76;
constexpr KeyCode kKeyG = 0x05;              // with Command+Shift: the save dialog's folder field
constexpr KeyCode kKeyV = 0x09;              // with Command: paste
constexpr KeyCode kKeyLeftCommand = 0x37;
constexpr KeyCode kKeyKeypadEnter = 0x4C;
constexpr std::int64_t kSaveTextClick = 1;   // the one `saveText` that adds the click at point A
constexpr EventFlags kGoToFolderFlags = kCommandShift;
constexpr EventFlags kPasteFlags = kCommand;
constexpr Seconds kPauseAfterScan = 0.01;
constexpr Seconds kPauseKeyDownToUp = 0.1;
constexpr Seconds kPauseButtonDownToUp = 0.05;
constexpr Seconds kPauseDialogOpenPoll = 0.05;
constexpr Seconds kPauseBeforeGoToFolder = 0.1;
constexpr Seconds kPauseAfterGoToFolder = 0.1;
constexpr Seconds kPauseAfterPastePath = 0.05;
constexpr Seconds kPauseAfterCommandUp = 0.05;
constexpr Seconds kPauseAfterEnter = 0.1;
constexpr Seconds kPauseDialogClosePoll = 0.05;
constexpr std::int64_t kDialogOpenLimit = 80;     // at most 81 snapshots, 0.05 s apart
constexpr std::int64_t kDialogCloseLimit = 40;    // at most 41 presses of keypad Enter
constexpr std::int64_t kDone = 1;
constexpr std::int64_t kFailed = -1;

// The steps, in order: enterPathInFileDialog in sequences/file_dialog.h, with these constants.
constexpr FileDialogSequence kFileDialog{
    .targetName = kTargetName,
    .goToFolderKey = kKeyG,
    .goToFolderFlags = kGoToFolderFlags,
    .pasteKey = kKeyV,
    .pasteFlags = kPasteFlags,
    .commandKey = kKeyLeftCommand,
    .confirmKey = kKeyKeypadEnter,
    .pauseKeyDownToUp = kPauseKeyDownToUp,
    .pauseDialogOpenPoll = kPauseDialogOpenPoll,
    .pauseBeforeGoToFolder = kPauseBeforeGoToFolder,
    .pauseAfterGoToFolder = kPauseAfterGoToFolder,
    .pauseAfterPastePath = kPauseAfterPastePath,
    .pauseAfterCommandUp = kPauseAfterCommandUp,
    .pauseAfterConfirm = kPauseAfterEnter,
    .pauseDialogClosePoll = kPauseDialogClosePoll,
    .dialogOpenLimit = kDialogOpenLimit,
    .dialogCloseLimit = kDialogCloseLimit,
};

struct ClickPoints {
  platform::Point pointA;  // about 15/16 down the middle
  platform::Point pointB;  // about 31/32 down the middle
};

// The height is halved one step after another, each step truncated, so the offsets are not
// Height * 15 / 16 and Height * 31 / 32 in general. Sums saturate, so bounds at the ends of the
// range give a point at the edge, never overflow.
ClickPoints clickPoints(const TargetWindow& window) noexcept {
  const std::int64_t h1 = window.height / 2;
  const std::int64_t h2 = h1 / 2;
  const std::int64_t h3 = h2 / 2;
  const std::int64_t h4 = h3 / 2;
  const std::int64_t h5 = h4 / 2;
  const std::int64_t cx = saturatingAdd(window.x, window.width / 2);
  const std::int64_t offsetA = saturatingAdd(saturatingAdd(saturatingAdd(h1, h2), h3), h4);
  const std::int64_t offsetB = saturatingAdd(offsetA, h5);
  return {pointAt(cx, saturatingAdd(window.y, offsetA)),
          pointAt(cx, saturatingAdd(window.y, offsetB))};
}

std::int64_t save(std::int64_t saveText, const std::string& path) {
  Desktop desktop;
  const SavedCursor savedCursor = saveCursor(desktop);

  // The first "VoiSona Talk" window's process comes to the front; without one, nothing does and
  // F4 goes to whatever is in front.
  activateFirstMatch(desktop, scanTargetWindows(desktop, kTargetName));
  pause(desktop, kPauseAfterScan);
  keyPress(desktop, kKeyF4, kPauseKeyDownToUp);

  // Only the front window is clicked; every editor window counted here is the reference of the
  // waits below.
  std::int64_t editorWindowCount = 0;
  {
    const TargetWindows windows = scanTargetWindows(desktop, kTargetName);
    if (const auto first = windows.firstMatch()) {
      const auto window = readTargetWindow(*first, kAllBounds);
      if (!window) return kFailed;  // nowhere to click: the export cannot go on
      const ClickPoints points = clickPoints(*window);
      if (saveText == kSaveTextClick) click(desktop, points.pointA, kPauseButtonDownToUp);
      click(desktop, points.pointB, kPauseButtonDownToUp);
    }
    editorWindowCount = windows.count();
  }
  // The path replaces the user's clipboard for good: the host relies on it holding the path
  // afterwards.
  const auto currentWindowCount =
      enterPathInFileDialog(desktop, kFileDialog, path, editorWindowCount);
  if (!currentWindowCount) return kFailed;
  restoreCursor(desktop, savedCursor);
  return kDone;
}

std::int64_t execute(std::int64_t saveText, const char* cPath) {
  return save(saveText, textArgument(cPath));
}

}  // namespace Calvaro

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t saveText, const char* cPath) {
  return ttsremote::guardedCall([&] { return Calvaro::execute(saveText, cPath); });
}
