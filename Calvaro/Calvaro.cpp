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
constexpr std::int64_t kSaveTextClick = 1;   // the one `saveText` that adds the click at point A
constexpr Seconds kPauseAfterScan = 0.01;
constexpr Seconds kPauseKeyDownToUp = 0.1;
constexpr Seconds kPauseButtonDownToUp = 0.05;
constexpr std::int64_t kDone = 1;
constexpr std::int64_t kFailed = -1;

// The save dialog's steps, in order: enterPathInFileDialog in sequences/file_dialog.h.
constexpr FileDialogSequence kFileDialog{
    .targetName = kTargetName,
    .goToFolderKey = 0x05,               // G: the dialog's folder field
    .goToFolderFlags = kCommandShift,
    .pasteKey = 0x09,                    // V
    .pasteFlags = kCommand,
    .commandKey = 0x37,                  // left Command
    .confirmKey = 0x4C,                  // keypad Enter
    .pauseKeyDownToUp = kPauseKeyDownToUp,
    .pauseDialogOpenPoll = 0.05,
    .pauseBeforeGoToFolder = 0.1,
    .pauseAfterGoToFolder = 0.1,
    .pauseAfterPastePath = 0.05,
    .pauseAfterCommandUp = 0.05,
    .pauseAfterConfirm = 0.1,
    .pauseDialogClosePoll = 0.05,
    .dialogOpenLimit = 80,               // at most 81 snapshots, 0.05 s apart
    .dialogCloseLimit = 40,              // at most 41 presses of keypad Enter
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

  // Only the front window is clicked; every editor window counted then is the reference of the
  // waits below.
  const auto editorWindowCount =
      actInFirstWindowThenCount(desktop, kTargetName, [&](const TargetWindow& window) {
        const ClickPoints points = clickPoints(window);
        if (saveText == kSaveTextClick) click(desktop, points.pointA, kPauseButtonDownToUp);
        click(desktop, points.pointB, kPauseButtonDownToUp);
      });
  if (!editorWindowCount) return kFailed;  // nowhere to click: the export cannot go on

  // The path replaces the user's clipboard for good: the host relies on it holding the path
  // afterwards.
  const auto currentWindowCount =
      enterPathInFileDialog(desktop, kFileDialog, path, *editorWindowCount);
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
