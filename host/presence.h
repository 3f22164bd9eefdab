// Whether a plug-in's editor is on the real desktop's screen when `run` is about to call it.
//
// A plug-in that finds no window of its editor goes on with its sequence as it must, so its keys
// reach whatever application is in front, and its result says nothing of it. The host has the
// window list and says so, once, before the call; `run --require-editor` does not call then.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "plugins.h"
#include "probe.h"

namespace ttsremote::host {

// Whether the window lies wholly outside the main screen (false when either is not known): a
// window manager's helper parked at (-100, -100) is listed, as it is mapped, but shows nothing.
bool liesOffScreen(const probe::Window& window, const std::optional<platform::Rect>& screen);

// Nullopt when a window of the plug-in's editor is in the list; else one clause of why, and of
// which application is in front instead, as far as the list tells: the one the desktop calls
// active, else the frontmost window that lies on the screen.
// `no "MYukkuriVoice" window is on screen; "SHAREVOX" (window 0x00a00003) is in front`
std::optional<std::string> editorAbsence(const PluginInfo& plugin, const probe::Snapshot& desktop);

// Looks at the real desktop before `run` calls the plug-in, and says in at most one line on `err`
// what stands in the way: no usable display, or no window of the editor. Returns the exit status
// when the call must not go ahead (with `requireEditor` only), nullopt when it may.
std::optional<int> lookBeforeTheCall(const PluginInfo& plugin, bool requireEditor,
                                     std::ostream& err);

}  // namespace ttsremote::host
