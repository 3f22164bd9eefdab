#include "sequences/shortcut_export.h"

#include <cstdio>

#include "windows.h"

namespace ttsremote {
namespace {

// One call of fwrite, so that the line is not split by another thread's output on the stream;
// the answer is not looked at (a closed standard output costs the host nothing).
void writeLine(std::string_view line) noexcept {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void pressEscapeThenShortcut(Desktop& desktop, const ShortcutExport& sequence, Shortcut shortcut,
                             KeyCode key) {
  // Without a match nothing is activated, and the keys go to whatever is in front.
  activateFirstMatch(desktop, scanTargetWindows(desktop, sequence.targetName));
  pause(desktop, sequence.pauseAfterScan);
  suppressedKeyPress(desktop, sequence.escape, sequence.pauseEscapeDownToUp);
  if (sequence.pauseAfterEscape) pause(desktop, *sequence.pauseAfterEscape);
  switch (shortcut) {
    case Shortcut::kKeyAlone:
      suppressedKeyPress(desktop, key, sequence.pauseShortcutDownToUp);
      break;
    case Shortcut::kWithCommand:
      keyPress(desktop, key, sequence.commandFlags, sequence.pauseShortcutDownToUp);
      break;
    case Shortcut::kNothing:
      writeLine(sequence.nothingLine);
      break;
  }
}

}  // namespace ttsremote
