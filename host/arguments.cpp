#include "arguments.h"

#include <charconv>
#include <limits>

#include "printable.h"

namespace ttsremote::host {

std::optional<std::int64_t> parseInteger(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word.front() == '-' || word.front() == '+')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // The magnitude first, as unsigned, so that -9223372036854775808 and its hex form fit.
  std::uint64_t magnitude = 0;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  const auto [end, error] = std::from_chars(first, last, magnitude, base);
  if (word.empty() || error != std::errc{} || end != last) return std::nullopt;

  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint16_t> parseKeyCode(std::string_view word) {
  const auto value = parseInteger(word);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*value);
}

std::vector<Argument> parseArguments(const PluginInfo& plugin, const std::vector<std::string>& words) {
  const auto& parameters = plugin.parameters;
  if (words.size() != parameters.size()) {
    const std::string wanted = parameters.empty() ? "no arguments"
                               : parameters.size() == 1
                                   ? "1 argument"
                                   : std::to_string(parameters.size()) + " arguments";
    throw UsageError(libraryName(plugin) + " takes " + wanted + ", " +
                     std::to_string(words.size()) + " given: " + signature(plugin));
  }
  std::vector<Argument> arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& parameter = parameters[i];
    const auto refuse = [&](const std::string& expected) {
      return UsageError(libraryName(plugin) + ": " + std::string(parameter.name) + " must be " +
                        expected + ", not \"" + printable(words[i]) + "\": " + signature(plugin));
    };
    switch (parameter.type) {
      case ArgumentType::integer: {
        const auto value = parseInteger(words[i]);
        if (!value) throw refuse("a whole number of the signed 64-bit range (decimal or 0x hex)");
        arguments.emplace_back(*value);
        break;
      }
      case ArgumentType::keyCode: {
        const auto value = parseKeyCode(words[i]);
        if (!value) throw refuse("a key code from 0 to 65535 (decimal or 0x hex)");
        arguments.emplace_back(*value);
        break;
      }
      case ArgumentType::text:
        arguments.emplace_back(words[i]);
        break;
    }
  }
  return arguments;
}

}  // namespace ttsremote::host
