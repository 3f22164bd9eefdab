// `ttsremote doctor [PLUGIN] [--json]`: what stands between each plug-in and its editor on this
// desktop, one line per finding, as text or JSON Lines. The desktop library of the platform's
// backend gathers the facts (core/platform/doctor.h); what they mean for each plug-in is decided
// here, so that every backend's facts are read the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/platform/doctor.h"
#include "plugins.h"

namespace ttsremote::host {

// What a plug-in asks of the desktop beyond the window list, as its descriptor says; the doctor's
// tests hold it to what the plug-ins post on the simulated desktop.
using Demands = ttsremote::Demands;
const Demands& demandsOf(const PluginInfo& plugin);

enum class Level { ok, warning, problem };  // only a problem stands in a plug-in's way

struct Finding {
  Level level = Level::ok;
  std::string topic;                  // "display", "editor", "keyboard-map", ...
  std::vector<std::string> plugins;   // the plug-ins it concerns
  std::string text;                   // one line, without a line feed
  nlohmann::ordered_json details = nlohmann::ordered_json::object();  // JSON Lines only
};

// The keys to ask the desktop about for these plug-ins.
doctor::Request requestFor(const std::vector<const PluginInfo*>& plugins);

// The findings, in a fixed order: the desktop, then the keyboard map, then each editor. `named`:
// the person asked about these plug-ins, so an editor that is simply not running is a problem
// too (without it, only a near miss is).
std::vector<Finding> diagnose(const doctor::Examination& examination,
                              const std::vector<const PluginInfo*>& plugins, bool named);

// "problem  ..." / {"level":"problem","topic":...,"plugins":[...],"text":...,...}.
std::string findingLine(const Finding& finding);
std::string findingJson(const Finding& finding);

// Exit status: 0 when no finding is a problem, 1 when one is, 3 without a desktop library.
int doctorCommand(const std::vector<std::string>& words, bool json, std::ostream& out,
                  std::ostream& err);

}  // namespace ttsremote::host
