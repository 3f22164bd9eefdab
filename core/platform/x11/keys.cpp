// macOS virtual key codes on the US ANSI layout, as X keysyms. One table, complete for the ANSI
// keyboard; codes that have no key there (ISO and JIS extras, Fn) are missing and post nothing.

#include <algorithm>
#include <array>
#include <utility>

#include "x11.h"

namespace ttsremote::x11 {
namespace {

struct KeyName {
  std::uint16_t code;
  std::uint32_t keysym;
};

constexpr std::array kKeys{
    // Letters, digits and punctuation, by key position.
    KeyName{0x00, 0x0061},  // a
    KeyName{0x01, 0x0073},  // s
    KeyName{0x02, 0x0064},  // d
    KeyName{0x03, 0x0066},  // f
    KeyName{0x04, 0x0068},  // h
    KeyName{0x05, 0x0067},  // g
    KeyName{0x06, 0x007A},  // z
    KeyName{0x07, 0x0078},  // x
    KeyName{0x08, 0x0063},  // c
    KeyName{0x09, 0x0076},  // v
    KeyName{0x0B, 0x0062},  // b
    KeyName{0x0C, 0x0071},  // q
    KeyName{0x0D, 0x0077},  // w
    KeyName{0x0E, 0x0065},  // e
    KeyName{0x0F, 0x0072},  // r
    KeyName{0x10, 0x0079},  // y
    KeyName{0x11, 0x0074},  // t
    KeyName{0x12, 0x0031},  // 1
    KeyName{0x13, 0x0032},  // 2
    KeyName{0x14, 0x0033},  // 3
    KeyName{0x15, 0x0034},  // 4
    KeyName{0x16, 0x0036},  // 6
    KeyName{0x17, 0x0035},  // 5
    KeyName{0x18, 0x003D},  // equal
    KeyName{0x19, 0x0039},  // 9
    KeyName{0x1A, 0x0037},  // 7
    KeyName{0x1B, 0x002D},  // minus
    KeyName{0x1C, 0x0038},  // 8
    KeyName{0x1D, 0x0030},  // 0
    KeyName{0x1E, 0x005D},  // bracketright
    KeyName{0x1F, 0x006F},  // o
    KeyName{0x20, 0x0075},  // u
    KeyName{0x21, 0x005B},  // bracketleft
    KeyName{0x22, 0x0069},  // i
    KeyName{0x23, 0x0070},  // p
    KeyName{0x24, 0xFF0D},  // Return
    KeyName{0x25, 0x006C},  // l
    KeyName{0x26, 0x006A},  // j
    KeyName{0x27, 0x0027},  // apostrophe
    KeyName{0x28, 0x006B},  // k
    KeyName{0x29, 0x003B},  // semicolon
    KeyName{0x2A, 0x005C},  // backslash
    KeyName{0x2B, 0x002C},  // comma
    KeyName{0x2C, 0x002F},  // slash
    KeyName{0x2D, 0x006E},  // n
    KeyName{0x2E, 0x006D},  // m
    KeyName{0x2F, 0x002E},  // period
    KeyName{0x30, 0xFF09},  // Tab
    KeyName{0x31, 0x0020},  // space
    KeyName{0x32, 0x0060},  // grave
    KeyName{0x33, 0xFF08},  // Delete: BackSpace
    KeyName{0x35, 0xFF1B},  // Escape
    // Modifiers: Command is Control, as Linux desktop shortcuts use it.
    KeyName{0x36, 0xFFE4},  // right Command: Control_R
    KeyName{0x37, 0xFFE3},  // Command: Control_L
    KeyName{0x38, 0xFFE1},  // Shift_L
    KeyName{0x39, 0xFFE5},  // Caps_Lock
    KeyName{0x3A, 0xFFE9},  // Option: Alt_L
    KeyName{0x3B, 0xFFE3},  // Control_L
    KeyName{0x3C, 0xFFE2},  // Shift_R
    KeyName{0x3D, 0xFFEA},  // right Option: Alt_R
    KeyName{0x3E, 0xFFE4},  // Control_R
    // Keypad.
    KeyName{0x41, 0xFFAE},  // KP_Decimal
    KeyName{0x43, 0xFFAA},  // KP_Multiply
    KeyName{0x45, 0xFFAB},  // KP_Add
    KeyName{0x47, 0xFF0B},  // keypad Clear
    KeyName{0x4B, 0xFFAF},  // KP_Divide
    KeyName{0x4C, 0xFF8D},  // KP_Enter
    KeyName{0x4E, 0xFFAD},  // KP_Subtract
    KeyName{0x51, 0xFFBD},  // KP_Equal
    KeyName{0x52, 0xFFB0},  // KP_0
    KeyName{0x53, 0xFFB1},  // KP_1
    KeyName{0x54, 0xFFB2},  // KP_2
    KeyName{0x55, 0xFFB3},  // KP_3
    KeyName{0x56, 0xFFB4},  // KP_4
    KeyName{0x57, 0xFFB5},  // KP_5
    KeyName{0x58, 0xFFB6},  // KP_6
    KeyName{0x59, 0xFFB7},  // KP_7
    KeyName{0x5B, 0xFFB8},  // KP_8
    KeyName{0x5C, 0xFFB9},  // KP_9
    // Media keys.
    KeyName{0x48, 0x1008FF13},  // volume up: XF86AudioRaiseVolume
    KeyName{0x49, 0x1008FF11},  // volume down: XF86AudioLowerVolume
    KeyName{0x4A, 0x1008FF12},  // mute: XF86AudioMute
    // Function keys.
    KeyName{0x7A, 0xFFBE},  // F1
    KeyName{0x78, 0xFFBF},  // F2
    KeyName{0x63, 0xFFC0},  // F3
    KeyName{0x76, 0xFFC1},  // F4
    KeyName{0x60, 0xFFC2},  // F5
    KeyName{0x61, 0xFFC3},  // F6
    KeyName{0x62, 0xFFC4},  // F7
    KeyName{0x64, 0xFFC5},  // F8
    KeyName{0x65, 0xFFC6},  // F9
    KeyName{0x6D, 0xFFC7},  // F10
    KeyName{0x67, 0xFFC8},  // F11
    KeyName{0x6F, 0xFFC9},  // F12
    KeyName{0x69, 0xFFCA},  // F13
    KeyName{0x6B, 0xFFCB},  // F14
    KeyName{0x71, 0xFFCC},  // F15
    KeyName{0x6A, 0xFFCD},  // F16
    KeyName{0x40, 0xFFCE},  // F17
    KeyName{0x4F, 0xFFCF},  // F18
    KeyName{0x50, 0xFFD0},  // F19
    KeyName{0x5A, 0xFFD1},  // F20
    // Navigation.
    KeyName{0x72, 0xFF63},  // Help, where PC keyboards have Insert
    KeyName{0x73, 0xFF50},  // Home
    KeyName{0x74, 0xFF55},  // Page_Up
    KeyName{0x75, 0xFFFF},  // forward Delete
    KeyName{0x77, 0xFF57},  // End
    KeyName{0x79, 0xFF56},  // Page_Down
    KeyName{0x7B, 0xFF51},  // Left
    KeyName{0x7C, 0xFF53},  // Right
    KeyName{0x7D, 0xFF54},  // Down
    KeyName{0x7E, 0xFF52},  // Up
};

constexpr bool codesAreUnique() {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    for (std::size_t k = i + 1; k < kKeys.size(); ++k) {
      if (kKeys[i].code == kKeys[k].code) return false;
    }
  }
  return true;
}
static_assert(codesAreUnique(), "one keysym per key code");

}  // namespace

std::optional<std::uint32_t> keysymOfKeyCode(std::uint16_t key) noexcept {
  const auto* found = std::find_if(kKeys.begin(), kKeys.end(),
                                   [key](const KeyName& entry) { return entry.code == key; });
  if (found == kKeys.end()) return std::nullopt;
  return found->keysym;
}

}  // namespace ttsremote::x11
