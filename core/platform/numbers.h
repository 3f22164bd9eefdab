// Numbers as the desktop gives them and as the host and desktop files print them: one rule each,
// for the core, the backends and the host alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "platform_types.h"

namespace ttsremote {

// A whole number: an integer, or a floating-point value without a fraction that fits in 64 bits.
// 2^63 is exact as a double, and everything below it converts without overflow.
inline std::optional<std::int64_t> wholeNumber(double real) noexcept {
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isfinite(real) && std::trunc(real) == real && real >= -kLimit && real < kLimit) {
    return static_cast<std::int64_t>(real);
  }
  return std::nullopt;
}

inline std::optional<std::int64_t> wholeNumber(const platform::Value& value) noexcept {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* real = std::get_if<double>(&value)) return wholeNumber(*real);
  return std::nullopt;
}

// A process id: a whole number that fits in 32 bits.
inline std::optional<std::int32_t> processId(const platform::Value& value) noexcept {
  const auto whole = wholeNumber(value);
  if (!whole || *whole < std::numeric_limits<std::int32_t>::min() ||
      *whole > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*whole);
}

// A coordinate or a time prints as an integer when it is one ([720, 450], not [720.0, 450.0]),
// within the range where JSON readers keep every integer exact.
inline std::optional<std::int64_t> printedWhole(double value) noexcept {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15) {
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// Nanoseconds of virtual time in steps of 10^-decimals seconds (decimals 0 to 9), rounded half up;
// a time before the start counts as 0. No overflow at the end of the range.
inline std::int64_t roundedTime(std::int64_t nanoseconds, int decimals) noexcept {
  if (nanoseconds < 0) return 0;
  std::int64_t step = 1;
  for (int i = decimals; i < 9; ++i) step *= 10;
  return nanoseconds / step + (2 * (nanoseconds % step) >= step ? 1 : 0);
}

// The same as seconds, a plain number without trailing zeros and never with an exponent: "0",
// "0.05", "4.05", "0.000000001". Nine decimals, the default, is every nanosecond the clock counts.
inline std::string secondsText(std::int64_t nanoseconds, int decimals = 9) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const std::int64_t steps = roundedTime(nanoseconds, decimals);
  std::string text = std::to_string(steps / scale);
  if (const std::int64_t fraction = steps % scale; fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*lld", decimals, static_cast<long long>(fraction));
    std::string decimalsText = digits;
    decimalsText.erase(decimalsText.find_last_not_of('0') + 1);
    text += "." + decimalsText;
  }
  return text;
}

// "0x2E" with at least `digits` hex digits; key codes and flag masks read best this way.
inline std::string hexText(std::uint64_t value, int digits = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace ttsremote
