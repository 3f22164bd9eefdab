// libBrennick: makes Voicepeak export a text to a file. Opens Voicepeak's export window with a
// shortcut, pastes the text into it, asks for the file dialog, enters the path there and confirms
// it, then waits until the dialog and the export window have closed again.

#include <cstdint>
#include <string>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/file_dialog.h"

namespace Brennick {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr KeyCode kKeyM = 0x2E;              // with Command (and Shift): opens the export window
constexpr KeyCode kKeyA = 0x00;              // with Command: select all
constexpr KeyCode kKeyV = 0x09;              // with Command: paste
constexpr std::int64_t kTypeWithShift = 1;   // the one `type` that opens with Command+Shift+M
constexpr EventFlags kOpenWithShiftFlags = kCommandShift;
constexpr EventFlags kOpenFlags = kCommand;
constexpr EventFlags kSelectAllFlags = kCommand;
constexpr EventFlags kPasteFlags = kCommand;
constexpr Seconds kPauseAfterScan = 0.01;
constexpr Seconds kPauseKeyDownToUp = 0.1;
constexpr Seconds kPauseButtonDownToUp = 0.01;
constexpr Seconds kPauseAfterSelectAll = 0.1;
constexpr Seconds kPauseExportPoll = 0.1;
constexpr std::int64_t kExportSnapshots = 600;    // 60 s, 0.1 s apart: a long export takes a while
constexpr std::int64_t kDone = 1;
constexpr std::int64_t kFailed = -1;

// The file dialog's steps, in order: enterPathInFileDialog in sequences/file_dialog.h.
constexpr FileDialogSequence kFileDialog{
    .targetName = kTargetName,
    .goToFolderKey = 0x05,               // G: the dialog's folder field
    .goToFolderFlags = kCommandShift,
    .pasteKey = kKeyV,
    .pasteFlags = kPasteFlags,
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
    .dialogCloseLimit = 40,              // at most 41 passes of keypad Enter and snapshot
};

struct ClickPoints {
  platform::Point point1;  // the text field: the middle, a third of the way down
  platform::Point point2;  // what asks for the file dialog: about 5/8 across, 15/16 down
};

// Each term is a truncated halving of its own, so point 2's y is not Height * 15 / 16 in general.
// Sums saturate, so bounds at the ends of the range give a point at the edge, never overflow.
ClickPoints clickPoints(const TargetWindow& window) noexcept {
  const std::int64_t halfWidth = window.width / 2;
  const std::int64_t eighthWidth = halfWidth / 2 / 2;
  const std::int64_t halfHeight = window.height / 2;
  const std::int64_t quarterHeight = halfHeight / 2;
  const std::int64_t eighthHeight = quarterHeight / 2;
  const std::int64_t sixteenthHeight = eighthHeight / 2;
  const std::int64_t centreX = saturatingAdd(window.x, halfWidth);
  std::int64_t point2Y = saturatingAdd(window.y, halfHeight);
  point2Y = saturatingAdd(point2Y, quarterHeight);
  point2Y = saturatingAdd(point2Y, eighthHeight);
  point2Y = saturatingAdd(point2Y, sixteenthHeight);
  return {pointAt(centreX, saturatingAdd(window.y, window.height / 3)),
          pointAt(saturatingAdd(centreX, eighthWidth), point2Y)};
}

std::int64_t save(std::int64_t type, const std::string& now, const std::string& path) {
  Desktop desktop;
  const SavedCursor savedCursor = saveCursor(desktop);

  // The first "Voicepeak" window's process comes to the front; without one, nothing does and the
  // shortcut goes to whatever is in front.
  activateFirstMatch(desktop, scanTargetWindows(desktop, kTargetName));
  pause(desktop, kPauseAfterScan);
  keyPress(desktop, kKeyM, type == kTypeWithShift ? kOpenWithShiftFlags : kOpenFlags,
           kPauseKeyDownToUp);
  putClipboardText(desktop, now);

  // The export window is listed first by now: the text goes into it, and its button asks for the
  // file dialog. Every Voicepeak window counted then is the reference of the waits below.
  const auto editorWindowCount =
      actInFirstWindowThenCount(desktop, kTargetName, [&](const TargetWindow& window) {
        const ClickPoints points = clickPoints(window);
        click(desktop, points.point1, kPauseButtonDownToUp);
        keyPress(desktop, kKeyA, kSelectAllFlags, kPauseKeyDownToUp);
        pause(desktop, kPauseAfterSelectAll);
        keyPress(desktop, kKeyV, kPasteFlags, kPauseKeyDownToUp);
        click(desktop, points.point2, kPauseButtonDownToUp);
      });
  if (!editorWindowCount) return kFailed;  // nowhere to click: the export cannot go on

  // The path replaces the user's clipboard for good: the host relies on it holding the path
  // afterwards.
  const auto countAfterDialog =
      enterPathInFileDialog(desktop, kFileDialog, path, *editorWindowCount);
  if (!countAfterDialog) return kFailed;
  restoreCursor(desktop, savedCursor);

  // The export window closes by itself once the file is written. Bounded, so that an editor
  // whose export window never closes cannot hold the host forever.
  std::int64_t currentWindowCount = *countAfterDialog;
  std::int64_t attempts = 0;
  while (currentWindowCount >= *editorWindowCount) {
    if (attempts >= kExportSnapshots) return kFailed;
    const auto count = countTargetWindows(desktop, kTargetName);
    if (!count) return kFailed;  // no list is not the export window gone
    currentWindowCount = *count;
    ++attempts;
    pause(desktop, kPauseExportPoll);
  }
  return kDone;
}

std::int64_t execute(std::int64_t type, const char* cNow, const char* cPath) {
  // Two statements: the text is decoded before the path.
  const std::string now = textArgument(cNow);
  const std::string path = textArgument(cPath);
  return save(type, now, path);
}

}  // namespace Brennick

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t type, const char* cNow,
                                                 const char* cPath) {
  return ttsremote::guardedCall([&] { return Brennick::execute(type, cNow, cPath); });
}
