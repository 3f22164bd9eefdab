// The exit statuses of `ttsremote`, which scripts that call it test.
#pragma once

namespace ttsremote::host {

inline constexpr int kExitDone = 0;       // the plug-in returned 1 (or the command did its job)
inline constexpr int kExitFailed = 1;     // the plug-in returned -1 (or anything but 1)
inline constexpr int kExitUsage = 2;      // a mistake on the command line or in a desktop file
inline constexpr int kExitNotLoaded = 3;  // the plug-in (or the real desktop) is not there
inline constexpr int kExitBroken = 4;     // the host itself failed (out of memory, say)
inline constexpr int kExitNoEditor = 5;   // run --require-editor: the editor is not on screen

}  // namespace ttsremote::host
