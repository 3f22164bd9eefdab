// Text from outside (a command-line word, a file's name, a key or an id in a desktop file, a
// window's name) as one line may show it: nothing in it can end the line, move the cursor or
// start a terminal's escape sequence, and a huge value stays a short one.
//
// Control characters become escapes (\n, \r, \t, \x1B; C1 controls, the line and paragraph
// separators and the bidirectional controls as \u0085), a byte that is not part of well-formed
// UTF-8 becomes \xFF, and after `limit` characters the rest becomes "…". Everything else,
// backslashes and quotes included, stays as it is, so that ordinary text reads unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "utf8.h"

namespace ttsremote {

// How much of a value an error message echoes.
inline constexpr std::size_t kEchoLimit = 200;
// How much of a file's name a message echoes.
inline constexpr std::size_t kPathLimit = 1000;
// What one error line holds at most, whatever it is made of.
inline constexpr std::size_t kLineLimit = 2000;

namespace detail {

inline bool needsEscape(char32_t c) noexcept {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace detail

inline std::string printable(std::string_view text, std::size_t limit = kEchoLimit) {
  std::string shown;
  shown.reserve(text.size() < limit ? text.size() : limit);
  std::size_t characters = 0;
  while (!text.empty()) {
    if (characters == limit) {
      shown += "\xE2\x80\xA6";  // …
      break;
    }
    ++characters;
    std::size_t length = 0;
    const auto code = nextCodePoint(text, length);
    if (!code) length = 0;
    const char32_t c = code.value_or(0);
    char escape[16];
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[0]));
      shown += escape;
      text.remove_prefix(1);
      continue;
    }
    if (!detail::needsEscape(c)) {
      shown.append(text.substr(0, length));
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x80) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      shown += escape;
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      shown += escape;
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace ttsremote
