#include "desktops.h"

#include <cstdint>
#include <string>

#include "arguments.h"

namespace ttsremote::host {
namespace {

constexpr sim::Box kHostWindow{0, 0, 400, 300};
constexpr sim::Box kEditorWindow{100, 200, 800, 600};
constexpr platform::Rect kMainScreen{0, 0, 1440, 900};
constexpr platform::Point kCursor{720, 450};

}  // namespace

const std::vector<Scenario>& scenariosOf(const PluginInfo& plugin) {
  return sim::scenariosOf(plugin.standIn);
}

sim::DesktopState builtInDesktop(const PluginInfo& plugin, bool withEditor,
                                 std::string_view scenario) {
  const auto& scenarios = scenariosOf(plugin);
  if (!scenario.empty()) {
    bool known = false;
    std::string names;
    for (const auto& s : scenarios) {
      known = known || s.name == scenario;
      names += (names.empty() ? "" : ", ") + std::string(s.name);
    }
    if (!known) {
      throw UsageError(scenarios.empty()
                           ? libraryName(plugin) + " has no scenarios, only its plain desktop"
                           : "unknown scenario \"" + std::string(scenario) + "\" for " +
                                 libraryName(plugin) + " (scenarios: " + names + ")");
    }
    if (!withEditor) throw UsageError("--scenario needs the editor: leave out --no-editor");
  }

  sim::DesktopState state;
  state.windows.push_back(sim::standInWindow("host", "ttsremote", kHostPid, kHostWindow));
  if (withEditor) {
    const auto main = sim::mainWindowOf(plugin.standIn);
    state.windows.push_back(
        sim::standInWindow("main", plugin.editor, kEditorPid, main.value_or(kEditorWindow)));
    state.reactions = sim::scenarioReactions(plugin.standIn, plugin.editor, scenario);
  }
  state.applications = sim::applicationsOf(state.windows);
  state.front = kHostPid;
  state.cursor = kCursor;
  state.mainScreen = kMainScreen;
  return state;
}

}  // namespace ttsremote::host
