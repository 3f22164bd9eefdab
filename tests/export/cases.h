// Cases that both export plug-ins must meet: host texts and the bounds of the window to click.
#pragma once

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"

namespace ttsremote::test {

// Bytes as the host passes them, and the text that must reach the clipboard.
struct TextCase {
  const char* name;
  std::string bytes;
  std::string text;
};
inline void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<TextCase> textCases() {
  return {
      {"ascii", "take one", "take one"},
      {"non_ascii", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF \xC3\xA9",
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF \xC3\xA9"},
      {"ff_then_a", "\xFF" "A", "\xEF\xBF\xBD" "A"},
      {"truncated_sequence", "caf\xC3", "caf\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
}

// Bounds of the window to click that cannot be read as whole numbers.
struct BoundsCase {
  const char* name;
  platform::BoundsValue bounds;
};
inline void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<BoundsCase> unreadableBounds() {
  using platform::Absent;
  using platform::BoundsDictionary;
  using platform::Other;
  const std::int64_t x = 100, y = 200, width = 800, height = 600;
  return {
      {"absent", Absent{}},
      {"not_a_dictionary", Other{}},
      {"x_missing", BoundsDictionary{Absent{}, y, width, height}},
      {"y_not_a_number", BoundsDictionary{x, std::string("200"), width, height}},
      {"width_fractional", BoundsDictionary{x, y, 800.5, height}},
      {"height_missing", BoundsDictionary{x, y, width, Absent{}}},
      {"height_other", BoundsDictionary{x, y, width, Other{}}},
      {"x_infinite", BoundsDictionary{std::numeric_limits<double>::infinity(), y, width, height}},
      {"y_beyond_64_bits", BoundsDictionary{x, 1e19, width, height}},
  };
}

}  // namespace ttsremote::test
