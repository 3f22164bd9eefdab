/*
 * Finds a plug-in by the name a person typed and builds the texts that describe one. Everything
 * comes from the descriptors plugins() hands out, and no state is kept here. Names are compared
 * through lowered(); signature() takes its type words from typeName(), cSignature() from
 * cTypeName().
 */
#include "plugins.h"

#include <algorithm>
#include <cctype>

namespace ttsremote::host {

std::string lowered(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // UTF-8 bytes can be where char is signed.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

const PluginInfo* findPlugin(std::string_view written) {
  std::string name = lowered(written);
  // Lowering comes first, so "LIBOrrimel" becomes "liborrimel" and then "orrimel"; one leading
  // "lib" is cut, no more.
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  for (const auto& plugin : plugins()) {
    if (lowered(plugin.module) == name) return &plugin;
  }
  return nullptr;
}

std::string libraryName(const PluginInfo& plugin) { return "lib" + std::string(plugin.module); }

std::string_view typeName(ArgumentType type) {
  switch (type) {
    case ArgumentType::integer: return "int64";
    case ArgumentType::keyCode: return "uint16";
    case ArgumentType::text: return "text";
  }
  return "?";
}

std::string_view cTypeName(ArgumentType type) {
  switch (type) {
    case ArgumentType::integer: return "int64_t";
    case ArgumentType::keyCode: return "uint16_t";
    case ArgumentType::text: return "const char*";
  }
  return "?";
}

std::string cSignature(const PluginInfo& plugin) {
  std::string list;
  for (const auto& parameter : plugin.parameters) {
    if (!list.empty()) list += ", ";
    list += std::string(cTypeName(parameter.type)) + " " + std::string(parameter.name);
  }
  // Before C23, empty parentheses in C leave the arguments unspecified, hence the explicit void.
  return "int64_t execute(" + (list.empty() ? std::string("void") : list) + ")";
}

std::string signature(const PluginInfo& plugin) {
  std::string text = libraryName(plugin);
  if (plugin.parameters.empty()) return text + " (no arguments)";
  for (const auto& parameter : plugin.parameters) {
    text += " " + std::string(parameter.name) + ":" + std::string(typeName(parameter.type));
  }
  return text;
}

std::string pluginNames() {
  std::string text;
  for (const auto& plugin : plugins()) {
    if (!text.empty()) text += ", ";
    text += libraryName(plugin);
  }
  return text;
}

}  // namespace ttsremote::host
