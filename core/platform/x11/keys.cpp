// macOS virtual key codes as X keysyms, from the one key-code table.

#include "key_codes.h"
#include "x11.h"

namespace ttsremote::x11 {

std::optional<std::uint32_t> keysymOfKeyCode(std::uint16_t key) noexcept {
  const auto* entry = platform::keyCodeEntry(key);
  if (entry == nullptr || entry->keysym == 0) return std::nullopt;
  return entry->keysym;
}

}  // namespace ttsremote::x11
