#include "plugins.h"

#include <algorithm>
#include <cctype>

namespace ttsremote::host {
namespace {

constexpr ArgumentType kInteger = ArgumentType::integer;
constexpr ArgumentType kKeyCode = ArgumentType::keyCode;
constexpr ArgumentType kText = ArgumentType::text;

const Parameter kMoveX{"moveX", kInteger, "points right of the window's left edge"};
const Parameter kMoveY{"moveY", kInteger, "points up from the window's bottom edge"};
const Parameter kSaveX{"saveX", kInteger, "points right of the window's left edge, both points"};
const Parameter kSaveY1{"saveY1", kInteger, "points down from the window's top edge, first point"};
const Parameter kSaveY2{"saveY2", kInteger, "points down from the window's top edge, second point"};
const Parameter kMode{"mode", kInteger,
                      "1: put the cursor on the first point; else click it and show the second"};
const Parameter kMod{"mod", kInteger,
                     "0: the key alone; 1: with Command; else nothing is sent (prints \"Nothing\")"};
const Parameter kCharr{"charr", kKeyCode, "the shortcut's virtual key code, 0 to 65535"};

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

const std::vector<PluginInfo>& plugins() {
  static const std::vector<PluginInfo> table = {
      {"Brennick", "Voicepeak", "export a text to a file",
       {{"type", kInteger, "1: open the export with Command+Shift+M; else Command+M"},
        {"cNow", kText, "the text to speak, pasted into the export window"},
        {"cPath", kText, "the file to write, pasted into the file dialog"}},
       sim::StandIn::voicepeakExport},
      {"Calvaro", "VoiSona Talk", "export to a file",
       {{"saveText", kInteger, "1: click at 15/16 of the window's height, then at 31/32; else only at 31/32"},
        {"cPath", kText, "the file to write, pasted into the save dialog"}},
       sim::StandIn::voiSonaTalkExport},
      {"Dravossi", "COEIROINK", "play: click at an offset from the left and bottom edges",
       {kMoveX, kMoveY}},
      {"Esquavel", "VOICEVOX", "play: click at an offset from the left and bottom edges",
       {kMoveX, kMoveY}},
      {"Fandrel", "SHAREVOX", "check: put the cursor on the play point", {kMoveX, kMoveY}},
      {"Gorvath", "COEIROINK", "check: put the cursor on the play point", {kMoveX, kMoveY}},
      {"Halvenor", "SHAREVOX", "check: show the two export points",
       {kSaveX, kSaveY1, kSaveY2, kMode}},
      {"Istrel", "COEIROINK", "check: show the two export points",
       {kSaveX, kSaveY1, kSaveY2, kMode}},
      {"Jorvane", "COEIROINK", "export: two clicks from the top-left corner",
       {kSaveX, kSaveY1, kSaveY2}},
      {"Kellimar", "VOICEVOX", "export: two clicks from the top-left corner",
       {kSaveX, kSaveY1, kSaveY2}},
      {"Lunsett", "COEIROINK", "export: Escape, then a shortcut", {kMod, kCharr}},
      {"Morvish", "SHAREVOX", "export: Escape, then a shortcut", {kMod, kCharr}},
      {"Nettlin", "VoiSona Talk", "play: Space or Shift+Space",
       {{"playType", kInteger, "1: Space; else Shift+Space"}}},
      {"Orrimel", "Voicepeak", "play: Command+B", {}},
      {"Pastoval", "MYukkuriVoice", "play: Command+P", {}},
  };
  return table;
}

const PluginInfo* findPlugin(std::string_view written) {
  std::string name = lowered(written);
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
