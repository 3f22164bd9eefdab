// Integer arithmetic on window bounds and offsets that the desktop or the host may push to the
// ends of the 64-bit range: sums saturate instead of overflowing.
#pragma once

#include <cstdint>
#include <limits>

#include "platform_types.h"

namespace ttsremote {

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

constexpr std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return difference;
}

// Integer screen coordinates become event coordinates without change of value.
constexpr platform::Point pointAt(std::int64_t x, std::int64_t y) noexcept {
  return {static_cast<double>(x), static_cast<double>(y)};
}

}  // namespace ttsremote
