// macOS virtual key codes: one table, with each key's name as the host shows it and its X keysym
// on the US ANSI layout. Codes without a key on that layout (ISO and JIS extras, Fn, the media
// keys) have no keysym and post nothing on X11.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ttsremote::platform {

struct KeyCodeEntry {
  std::uint16_t code;
  const char* name;       // as a timeline shows it
  std::uint32_t keysym;   // 0: none on X11
};

inline constexpr KeyCodeEntry kKeyCodes[] = {
    {0x00, "A", 0x0061},  // a
    {0x01, "S", 0x0073},  // s
    {0x02, "D", 0x0064},  // d
    {0x03, "F", 0x0066},  // f
    {0x04, "H", 0x0068},  // h
    {0x05, "G", 0x0067},  // g
    {0x06, "Z", 0x007A},  // z
    {0x07, "X", 0x0078},  // x
    {0x08, "C", 0x0063},  // c
    {0x09, "V", 0x0076},  // v
    {0x0A, "Section", 0},
    {0x0B, "B", 0x0062},  // b
    {0x0C, "Q", 0x0071},  // q
    {0x0D, "W", 0x0077},  // w
    {0x0E, "E", 0x0065},  // e
    {0x0F, "R", 0x0072},  // r
    {0x10, "Y", 0x0079},  // y
    {0x11, "T", 0x0074},  // t
    {0x12, "1", 0x0031},  // 1
    {0x13, "2", 0x0032},  // 2
    {0x14, "3", 0x0033},  // 3
    {0x15, "4", 0x0034},  // 4
    {0x16, "6", 0x0036},  // 6
    {0x17, "5", 0x0035},  // 5
    {0x18, "=", 0x003D},  // equal
    {0x19, "9", 0x0039},  // 9
    {0x1A, "7", 0x0037},  // 7
    {0x1B, "-", 0x002D},  // minus
    {0x1C, "8", 0x0038},  // 8
    {0x1D, "0", 0x0030},  // 0
    {0x1E, "]", 0x005D},  // bracketright
    {0x1F, "O", 0x006F},  // o
    {0x20, "U", 0x0075},  // u
    {0x21, "[", 0x005B},  // bracketleft
    {0x22, "I", 0x0069},  // i
    {0x23, "P", 0x0070},  // p
    {0x24, "Return", 0xFF0D},  // Return
    {0x25, "L", 0x006C},  // l
    {0x26, "J", 0x006A},  // j
    {0x27, "'", 0x0027},  // apostrophe
    {0x28, "K", 0x006B},  // k
    {0x29, ";", 0x003B},  // semicolon
    {0x2A, "\\", 0x005C},  // backslash
    {0x2B, ",", 0x002C},  // comma
    {0x2C, "/", 0x002F},  // slash
    {0x2D, "N", 0x006E},  // n
    {0x2E, "M", 0x006D},  // m
    {0x2F, ".", 0x002E},  // period
    {0x30, "Tab", 0xFF09},  // Tab
    {0x31, "Space", 0x0020},  // space
    {0x32, "`", 0x0060},  // grave
    {0x33, "Delete", 0xFF08},  // Delete: BackSpace
    {0x35, "Escape", 0xFF1B},  // Escape
    {0x36, "right Command", 0xFFE4},  // right Command: Control_R
    {0x37, "Command", 0xFFE3},  // Command: Control_L
    {0x38, "Shift", 0xFFE1},  // Shift_L
    {0x39, "Caps Lock", 0xFFE5},  // Caps_Lock
    {0x3A, "Option", 0xFFE9},  // Option: Alt_L
    {0x3B, "Control", 0xFFE3},  // Control_L
    {0x3C, "right Shift", 0xFFE2},  // Shift_R
    {0x3D, "right Option", 0xFFEA},  // right Option: Alt_R
    {0x3E, "right Control", 0xFFE4},  // Control_R
    {0x3F, "Function", 0},
    {0x40, "F17", 0xFFCE},  // F17
    {0x41, "keypad .", 0xFFAE},  // KP_Decimal
    {0x43, "keypad *", 0xFFAA},  // KP_Multiply
    {0x45, "keypad +", 0xFFAB},  // KP_Add
    {0x47, "keypad Clear", 0xFF0B},  // keypad Clear
    {0x48, "Volume Up", 0x1008FF13},  // volume up: XF86AudioRaiseVolume
    {0x49, "Volume Down", 0x1008FF11},  // volume down: XF86AudioLowerVolume
    {0x4A, "Mute", 0x1008FF12},  // mute: XF86AudioMute
    {0x4B, "keypad /", 0xFFAF},  // KP_Divide
    {0x4C, "keypad Enter", 0xFF8D},  // KP_Enter
    {0x4E, "keypad -", 0xFFAD},  // KP_Subtract
    {0x4F, "F18", 0xFFCF},  // F18
    {0x50, "F19", 0xFFD0},  // F19
    {0x51, "keypad =", 0xFFBD},  // KP_Equal
    {0x52, "keypad 0", 0xFFB0},  // KP_0
    {0x53, "keypad 1", 0xFFB1},  // KP_1
    {0x54, "keypad 2", 0xFFB2},  // KP_2
    {0x55, "keypad 3", 0xFFB3},  // KP_3
    {0x56, "keypad 4", 0xFFB4},  // KP_4
    {0x57, "keypad 5", 0xFFB5},  // KP_5
    {0x58, "keypad 6", 0xFFB6},  // KP_6
    {0x59, "keypad 7", 0xFFB7},  // KP_7
    {0x5A, "F20", 0xFFD1},  // F20
    {0x5B, "keypad 8", 0xFFB8},  // KP_8
    {0x5C, "keypad 9", 0xFFB9},  // KP_9
    {0x5D, "Yen", 0},
    {0x5E, "JIS Underscore", 0},
    {0x5F, "JIS keypad ,", 0},
    {0x60, "F5", 0xFFC2},  // F5
    {0x61, "F6", 0xFFC3},  // F6
    {0x62, "F7", 0xFFC4},  // F7
    {0x63, "F3", 0xFFC0},  // F3
    {0x64, "F8", 0xFFC5},  // F8
    {0x65, "F9", 0xFFC6},  // F9
    {0x66, "Eisu", 0},
    {0x67, "F11", 0xFFC8},  // F11
    {0x68, "Kana", 0},
    {0x69, "F13", 0xFFCA},  // F13
    {0x6A, "F16", 0xFFCD},  // F16
    {0x6B, "F14", 0xFFCB},  // F14
    {0x6D, "F10", 0xFFC7},  // F10
    {0x6F, "F12", 0xFFC9},  // F12
    {0x71, "F15", 0xFFCC},  // F15
    {0x72, "Help", 0xFF63},  // Help, where PC keyboards have Insert
    {0x73, "Home", 0xFF50},  // Home
    {0x74, "Page Up", 0xFF55},  // Page_Up
    {0x75, "Forward Delete", 0xFFFF},  // forward Delete
    {0x76, "F4", 0xFFC1},  // F4
    {0x77, "End", 0xFF57},  // End
    {0x78, "F2", 0xFFBF},  // F2
    {0x79, "Page Down", 0xFF56},  // Page_Down
    {0x7A, "F1", 0xFFBE},  // F1
    {0x7B, "Left Arrow", 0xFF51},  // Left
    {0x7C, "Right Arrow", 0xFF53},  // Right
    {0x7D, "Down Arrow", 0xFF54},  // Down
    {0x7E, "Up Arrow", 0xFF52},  // Up
};

constexpr const KeyCodeEntry* keyCodeEntry(std::uint16_t code) noexcept {
  for (const auto& entry : kKeyCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

constexpr bool keyCodesAreUnique() noexcept {
  for (std::size_t i = 0; i < std::size(kKeyCodes); ++i) {
    for (std::size_t k = i + 1; k < std::size(kKeyCodes); ++k) {
      if (kKeyCodes[i].code == kKeyCodes[k].code) return false;
    }
  }
  return true;
}
static_assert(keyCodesAreUnique(), "one entry per key code");

}  // namespace ttsremote::platform
