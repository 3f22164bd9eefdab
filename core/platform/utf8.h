// Reading UTF-8 one code point at a time, for the backends and the host alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ttsremote {

// The code point that starts at `at` in well-formed UTF-8, moving `at` past it; nullopt for a
// byte that does not start one (overlong forms, surrogates and truncations included), moving
// `at` past that byte only.
inline std::optional<char32_t> nextCodePoint(std::string_view bytes, std::size_t& at) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                           : (lead >> 3) == 0x1E ? 4 : 0;
  const std::size_t start = at++;
  if (length == 0 || start + length > bytes.size()) return std::nullopt;
  char32_t code = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[start + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  at = start + length;
  return code;
}

}  // namespace ttsremote
