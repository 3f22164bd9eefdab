// The host's command-line words turned into the typed arguments of a plug-in's `execute`.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugins.h"

namespace ttsremote::host {

// A mistake in what the person typed: one line for standard error; exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// int64 for integer parameters, uint16 for key codes, the bytes as given for texts.
using Argument = std::variant<std::int64_t, std::uint16_t, std::string>;

// A whole number of the signed 64-bit range: decimal or 0x hexadecimal, with an optional sign.
// No blanks, no fractions, no wrapping: anything else is nullopt.
std::optional<std::int64_t> parseInteger(std::string_view word);

// A key code, 0 to 65535, decimal or 0x hexadecimal. A value outside is refused, never truncated.
std::optional<std::uint16_t> parseKeyCode(std::string_view word);

// One argument per parameter, in order. Throws UsageError naming the plug-in's signature on a wrong
// count or a word that is not of its parameter's type.
std::vector<Argument> parseArguments(const PluginInfo& plugin, const std::vector<std::string>& words);

}  // namespace ttsremote::host
