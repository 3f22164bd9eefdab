// What the host knows of each plug-in: its editor, its job, and the arguments of its `execute`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standins.h"

namespace ttsremote::host {

enum class ArgumentType {
  integer,  // std::int64_t
  keyCode,  // std::uint16_t, a macOS virtual key code
  text,     // const char*, a NUL-terminated byte string
};

struct Parameter {
  std::string_view name;  // as the plug-in's `execute` names it
  ArgumentType type;
  std::string_view meaning;
};

struct PluginInfo {
  std::string_view module;  // "Orrimel": the folder, the module, and libOrrimel
  std::string_view editor;  // the owner name of the editor's windows
  std::string_view job;
  std::vector<Parameter> parameters;  // in the order `execute` takes them
  // What stands in for the editor on the built-in desktop, where the plug-in waits for it.
  sim::StandIn standIn = sim::StandIn::none;
};

// All fifteen, in the order of their names.
const std::vector<PluginInfo>& plugins();

// The plug-in a person named: "libOrrimel", "Orrimel" or "orrimel" (any case, "lib" optional).
const PluginInfo* findPlugin(std::string_view written);

// "libOrrimel".
std::string libraryName(const PluginInfo& plugin);

// "libBrennick type:int64 cNow:text cPath:text", "libOrrimel (no arguments)".
std::string signature(const PluginInfo& plugin);

// "int64", "uint16", "text".
std::string_view typeName(ArgumentType type);

// "libBrennick, libCalvaro, ...".
std::string pluginNames();

}  // namespace ttsremote::host
