// The shortcut-export sequence: the editor's first window activated, Escape, then one shortcut
// that the host chooses. Every plain key event goes through the suppression form; a shortcut with
// Command goes through the ordinary flagged form. Each member passes its own constants.
#pragma once

#include <optional>
#include <string_view>

#include "desktop.h"
#include "input.h"

namespace ttsremote {

struct ShortcutExport {
  std::string_view targetName;
  Seconds pauseAfterScan;
  KeyCode escape;
  Seconds pauseEscapeDownToUp;
  std::optional<Seconds> pauseAfterEscape;  // none: the shortcut follows Escape's release at once
  Seconds pauseShortcutDownToUp;
  EventFlags commandFlags;
  std::string_view nothingLine;  // written, as it stands, in place of a shortcut
};

enum class Shortcut {
  kKeyAlone,     // the key through the suppression form, no flags
  kWithCommand,  // the key with the Command flags, ordinary form
  kNothing       // no shortcut; the sequence's line goes to standard output
};

// Scan and activate the first match (activation only, no bounds); pause; Escape; the pause after
// it, if any; then the shortcut, or the line on standard output, flushed before this returns so
// that it reaches the host's output in order.
void pressEscapeThenShortcut(Desktop& desktop, const ShortcutExport& sequence, Shortcut shortcut,
                             KeyCode key);

}  // namespace ttsremote
