// What the host knows of each plug-in: its editor, its job, and the arguments of its `execute`,
// all from the plug-in's descriptor.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "descriptor.h"

namespace ttsremote::host {

// Each plug-in as its descriptor (NAME/plugin.h) says.
using PluginInfo = PluginDescriptor;
using ArgumentType = ParameterType;
using Parameter = ttsremote::Parameter;

// The most arguments an `execute` may take: the host can call every signature up to it.
inline constexpr std::size_t kMaxArguments = 4;

// Every plug-in the build makes, in the order of their names: the catalogue, which the build
// writes from the one list of plug-ins by including each one's plugin.h
// (ttsremote_write_catalogue, cmake/TtsremotePlugin.cmake).
std::span<const PluginInfo> plugins();

// The plug-in a person named: "libOrrimel", "Orrimel" or "orrimel" (any case, "lib" optional).
const PluginInfo* findPlugin(std::string_view written);

// "libOrrimel".
std::string libraryName(const PluginInfo& plugin);

// "libBrennick type:int64 cNow:text cPath:text", "libOrrimel (no arguments)".
std::string signature(const PluginInfo& plugin);

// "int64", "uint16", "text".
std::string_view typeName(ArgumentType type);

// "int64_t", "uint16_t", "const char*": the type in C of an argument of `execute`.
std::string_view cTypeName(ArgumentType type);

// "int64_t execute(int64_t type, const char* cNow, const char* cPath)", "int64_t execute(void)".
std::string cSignature(const PluginInfo& plugin);

// "libBrennick, libCalvaro, ...".
std::string pluginNames();

// The text with ASCII letters in lower case: how names are compared regardless of case.
std::string lowered(std::string_view text);

}  // namespace ttsremote::host
