// macOS virtual key codes: one table, with each key's name as the host shows it, its X keysym and
// its Windows virtual key on the US ANSI layout. Codes without a key on that layout (ISO and JIS
// extras, Fn, and on X11 the media keys) have none and post nothing there. Command is Control on
// both: the shortcuts a Mac editor takes with Command, its other versions take with Ctrl.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ttsremote::platform {

// A Windows virtual key that is sent with KEYEVENTF_EXTENDEDKEY: the keys that a PC keyboard has
// twice (keypad Enter beside Return, the arrows and the navigation block beside the keypad's,
// the right Control and Alt). Without the flag, Windows takes them for the other one.
inline constexpr std::uint16_t kExtended = 0x100;

struct KeyCodeEntry {
  std::uint16_t code;
  const char* name;       // as a timeline shows it
  std::uint32_t keysym;   // 0: none on X11
  std::uint16_t virtualKey;  // VK_ code, | kExtended; 0: none on Windows
};

inline constexpr KeyCodeEntry kKeyCodes[] = {
    {0x00, "A", 0x0061, 0x41},  // a
    {0x01, "S", 0x0073, 0x53},  // s
    {0x02, "D", 0x0064, 0x44},  // d
    {0x03, "F", 0x0066, 0x46},  // f
    {0x04, "H", 0x0068, 0x48},  // h
    {0x05, "G", 0x0067, 0x47},  // g
    {0x06, "Z", 0x007A, 0x5A},  // z
    {0x07, "X", 0x0078, 0x58},  // x
    {0x08, "C", 0x0063, 0x43},  // c
    {0x09, "V", 0x0076, 0x56},  // v
    {0x0A, "Section", 0, 0},
    {0x0B, "B", 0x0062, 0x42},  // b
    {0x0C, "Q", 0x0071, 0x51},  // q
    {0x0D, "W", 0x0077, 0x57},  // w
    {0x0E, "E", 0x0065, 0x45},  // e
    {0x0F, "R", 0x0072, 0x52},  // r
    {0x10, "Y", 0x0079, 0x59},  // y
    {0x11, "T", 0x0074, 0x54},  // t
    {0x12, "1", 0x0031, 0x31},  // 1
    {0x13, "2", 0x0032, 0x32},  // 2
    {0x14, "3", 0x0033, 0x33},  // 3
    {0x15, "4", 0x0034, 0x34},  // 4
    {0x16, "6", 0x0036, 0x36},  // 6
    {0x17, "5", 0x0035, 0x35},  // 5
    {0x18, "=", 0x003D, 0xBB},  // equal
    {0x19, "9", 0x0039, 0x39},  // 9
    {0x1A, "7", 0x0037, 0x37},  // 7
    {0x1B, "-", 0x002D, 0xBD},  // minus
    {0x1C, "8", 0x0038, 0x38},  // 8
    {0x1D, "0", 0x0030, 0x30},  // 0
    {0x1E, "]", 0x005D, 0xDD},  // bracketright
    {0x1F, "O", 0x006F, 0x4F},  // o
    {0x20, "U", 0x0075, 0x55},  // u
    {0x21, "[", 0x005B, 0xDB},  // bracketleft
    {0x22, "I", 0x0069, 0x49},  // i
    {0x23, "P", 0x0070, 0x50},  // p
    {0x24, "Return", 0xFF0D, 0x0D},  // Return
    {0x25, "L", 0x006C, 0x4C},  // l
    {0x26, "J", 0x006A, 0x4A},  // j
    {0x27, "'", 0x0027, 0xDE},  // apostrophe
    {0x28, "K", 0x006B, 0x4B},  // k
    {0x29, ";", 0x003B, 0xBA},  // semicolon
    {0x2A, "\\", 0x005C, 0xDC},  // backslash
    {0x2B, ",", 0x002C, 0xBC},  // comma
    {0x2C, "/", 0x002F, 0xBF},  // slash
    {0x2D, "N", 0x006E, 0x4E},  // n
    {0x2E, "M", 0x006D, 0x4D},  // m
    {0x2F, ".", 0x002E, 0xBE},  // period
    {0x30, "Tab", 0xFF09, 0x09},  // Tab
    {0x31, "Space", 0x0020, 0x20},  // space
    {0x32, "`", 0x0060, 0xC0},  // grave
    {0x33, "Delete", 0xFF08, 0x08},  // Delete: BackSpace
    {0x35, "Escape", 0xFF1B, 0x1B},  // Escape
    {0x36, "right Command", 0xFFE4, kExtended | 0xA3},  // right Command: Control_R
    {0x37, "Command", 0xFFE3, 0xA2},  // Command: Control_L
    {0x38, "Shift", 0xFFE1, 0xA0},  // Shift_L
    {0x39, "Caps Lock", 0xFFE5, 0x14},  // Caps_Lock
    {0x3A, "Option", 0xFFE9, 0xA4},  // Option: Alt_L
    {0x3B, "Control", 0xFFE3, 0xA2},  // Control_L
    {0x3C, "right Shift", 0xFFE2, 0xA1},  // Shift_R
    {0x3D, "right Option", 0xFFEA, kExtended | 0xA5},  // right Option: Alt_R
    {0x3E, "right Control", 0xFFE4, kExtended | 0xA3},  // Control_R
    {0x3F, "Function", 0, 0},
    {0x40, "F17", 0xFFCE, 0x80},  // F17
    {0x41, "keypad .", 0xFFAE, 0x6E},  // KP_Decimal
    {0x43, "keypad *", 0xFFAA, 0x6A},  // KP_Multiply
    {0x45, "keypad +", 0xFFAB, 0x6B},  // KP_Add
    {0x47, "keypad Clear", 0xFF0B, 0x0C},  // keypad Clear
    {0x48, "Volume Up", 0x1008FF13, kExtended | 0xAF},  // volume up: XF86AudioRaiseVolume
    {0x49, "Volume Down", 0x1008FF11, kExtended | 0xAE},  // volume down: XF86AudioLowerVolume
    {0x4A, "Mute", 0x1008FF12, kExtended | 0xAD},  // mute: XF86AudioMute
    {0x4B, "keypad /", 0xFFAF, kExtended | 0x6F},  // KP_Divide
    {0x4C, "keypad Enter", 0xFF8D, kExtended | 0x0D},  // KP_Enter
    {0x4E, "keypad -", 0xFFAD, 0x6D},  // KP_Subtract
    {0x4F, "F18", 0xFFCF, 0x81},  // F18
    {0x50, "F19", 0xFFD0, 0x82},  // F19
    {0x51, "keypad =", 0xFFBD, 0},  // KP_Equal
    {0x52, "keypad 0", 0xFFB0, 0x60},  // KP_0
    {0x53, "keypad 1", 0xFFB1, 0x61},  // KP_1
    {0x54, "keypad 2", 0xFFB2, 0x62},  // KP_2
    {0x55, "keypad 3", 0xFFB3, 0x63},  // KP_3
    {0x56, "keypad 4", 0xFFB4, 0x64},  // KP_4
    {0x57, "keypad 5", 0xFFB5, 0x65},  // KP_5
    {0x58, "keypad 6", 0xFFB6, 0x66},  // KP_6
    {0x59, "keypad 7", 0xFFB7, 0x67},  // KP_7
    {0x5A, "F20", 0xFFD1, 0x83},  // F20
    {0x5B, "keypad 8", 0xFFB8, 0x68},  // KP_8
    {0x5C, "keypad 9", 0xFFB9, 0x69},  // KP_9
    {0x5D, "Yen", 0, 0},
    {0x5E, "JIS Underscore", 0, 0},
    {0x5F, "JIS keypad ,", 0, 0},
    {0x60, "F5", 0xFFC2, 0x74},  // F5
    {0x61, "F6", 0xFFC3, 0x75},  // F6
    {0x62, "F7", 0xFFC4, 0x76},  // F7
    {0x63, "F3", 0xFFC0, 0x72},  // F3
    {0x64, "F8", 0xFFC5, 0x77},  // F8
    {0x65, "F9", 0xFFC6, 0x78},  // F9
    {0x66, "Eisu", 0, 0},
    {0x67, "F11", 0xFFC8, 0x7A},  // F11
    {0x68, "Kana", 0, 0},
    {0x69, "F13", 0xFFCA, 0x7C},  // F13
    {0x6A, "F16", 0xFFCD, 0x7F},  // F16
    {0x6B, "F14", 0xFFCB, 0x7D},  // F14
    {0x6D, "F10", 0xFFC7, 0x79},  // F10
    {0x6F, "F12", 0xFFC9, 0x7B},  // F12
    {0x71, "F15", 0xFFCC, 0x7E},  // F15
    {0x72, "Help", 0xFF63, kExtended | 0x2D},  // Help, where PC keyboards have Insert
    {0x73, "Home", 0xFF50, kExtended | 0x24},  // Home
    {0x74, "Page Up", 0xFF55, kExtended | 0x21},  // Page_Up
    {0x75, "Forward Delete", 0xFFFF, kExtended | 0x2E},  // forward Delete
    {0x76, "F4", 0xFFC1, 0x73},  // F4
    {0x77, "End", 0xFF57, kExtended | 0x23},  // End
    {0x78, "F2", 0xFFBF, 0x71},  // F2
    {0x79, "Page Down", 0xFF56, kExtended | 0x22},  // Page_Down
    {0x7A, "F1", 0xFFBE, 0x70},  // F1
    {0x7B, "Left Arrow", 0xFF51, kExtended | 0x25},  // Left
    {0x7C, "Right Arrow", 0xFF53, kExtended | 0x27},  // Right
    {0x7D, "Down Arrow", 0xFF54, kExtended | 0x28},  // Down
    {0x7E, "Up Arrow", 0xFF52, kExtended | 0x26},  // Up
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
