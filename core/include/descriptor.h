// What a plug-in is, said once, in its folder's plugin.h: the editor it drives and the owner name
// it looks for, its job, the arguments of its `execute`, what it returns, what it asks of the
// desktop, its stand-in on the simulated desktop and the oldest macOS it runs on. The plug-in takes
// its target name from it; the host's catalogue, its argument parsing and the doctor's questions
// are built from every plug-in's descriptor. Constant data only: nothing here runs in a plug-in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ttsremote {

enum class ParameterType {
  integer,  // std::int64_t
  keyCode,  // std::uint16_t, a macOS virtual key code
  text,     // const char*, a NUL-terminated byte string
};

struct Parameter {
  std::string_view name;  // as the plug-in's `execute` names it
  ParameterType type;
  std::string_view meaning;
};

struct ResultValue {
  std::int64_t value;
  std::string_view meaning;
};

// What a plug-in asks of the desktop beyond the window list: the keys it presses (modifiers as
// the keys that hold them: Command 0x37, Shift 0x38), whether it also presses a key its caller
// names, and whether it clicks, moves the cursor or writes the clipboard.
struct Demands {
  std::span<const std::uint16_t> keys = {};
  bool namedKey = false;
  bool clicks = false;
  bool cursor = false;
  bool clipboard = false;
};

// What stands in for the editor on the built-in simulated desktop, where the plug-in waits for it.
enum class StandIn { none, voicepeakExport, voiSonaTalkExport };

struct PluginDescriptor {
  std::string_view module;      // "Orrimel": the folder, the module, and libOrrimel
  std::string_view editor;      // the editor, as a person names it
  std::string_view targetName;  // the owner name of the editor's windows, compared exactly
  std::string_view job;
  std::span<const Parameter> parameters = {};  // in the order `execute` takes them
  std::span<const ResultValue> results;
  Demands demands;
  StandIn standIn = StandIn::none;
  // The major version; the build reads it from the line `.macosMinimum = N,` of plugin.h.
  int macosMinimum = 0;
};

// ----- Said once for the families that share them -----------------------------------------------

inline constexpr Parameter kMoveX{"moveX", ParameterType::integer,
                                  "points right of the window's left edge"};
inline constexpr Parameter kMoveY{"moveY", ParameterType::integer,
                                  "points up from the window's bottom edge"};
inline constexpr Parameter kOffsetFromBottomLeft[] = {kMoveX, kMoveY};

inline constexpr Parameter kSaveX{"saveX", ParameterType::integer,
                                  "points right of the window's left edge, both points"};
inline constexpr Parameter kSaveY1{"saveY1", ParameterType::integer,
                                   "points down from the window's top edge, first point"};
inline constexpr Parameter kSaveY2{"saveY2", ParameterType::integer,
                                   "points down from the window's top edge, second point"};
inline constexpr Parameter kTwoPointsFromTopLeft[] = {kSaveX, kSaveY1, kSaveY2};
inline constexpr Parameter kTwoPointsAndMode[] = {
    kSaveX, kSaveY1, kSaveY2,
    {"mode", ParameterType::integer,
     "1: put the cursor on the first point; else click it and show the second"}};

inline constexpr Parameter kShortcutChoice[] = {
    {"mod", ParameterType::integer,
     "0: the key alone; 1: with Command; else nothing is sent (prints \"Nothing\")"},
    {"charr", ParameterType::keyCode, "the shortcut's virtual key code, 0 to 65535"}};

inline constexpr ResultValue kRanToItsEnd{1, "the sequence ran to its end (also when the editor "
                                             "was not found)"};
inline constexpr ResultValue kAlwaysRunsToItsEnd[] = {kRanToItsEnd};
inline constexpr ResultValue kRunsToItsEndOrGivesUp[] = {
    kRanToItsEnd,
    {-1, "a bounded wait for the editor's windows ran out, or the bounds of the window to click "
         "could not be read"}};

}  // namespace ttsremote
