// The desktops that `simulate` sets up by itself: the host's own window "ttsremote" in front, the
// plug-in's editor behind it, the cursor in the middle of a 1440 x 900 main screen. For the two
// export plug-ins, which wait for the editor's windows, the editor is stood in for by reactions
// that open and close its windows as the real one would, in a few scenarios.
#pragma once

#include <string_view>
#include <vector>

#include "plugins.h"
#include "sim.h"
#include "standins.h"

namespace ttsremote::host {

inline constexpr std::int32_t kHostPid = 100;
inline constexpr std::int32_t kEditorPid = sim::kStandInPid;

using sim::Scenario;

// The scenarios of a plug-in's built-in desktop, the default first; empty when its editor does
// nothing that the plug-in waits for.
const std::vector<Scenario>& scenariosOf(const PluginInfo& plugin);

// The built-in desktop. Without the editor: only the host's window. `scenario` empty: the default.
// Throws UsageError for a scenario the plug-in does not have.
sim::DesktopState builtInDesktop(const PluginInfo& plugin, bool withEditor,
                                 std::string_view scenario);

}  // namespace ttsremote::host
