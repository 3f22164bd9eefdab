// The host's reading of what a person types: plug-in names, integers, key codes and texts.

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "arguments.h"
#include "plugins.h"
#include "support/plugin.h"

namespace ttsremote::host {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct IntegerCase {
  const char* name;
  const char* word;
  std::optional<std::int64_t> value;
};
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class Integers : public testing::TestWithParam<IntegerCase> {};

TEST_P(Integers, TakeTheWholeSigned64BitRangeAndNothingElse) {
  EXPECT_EQ(parseInteger(GetParam().word), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Integers,
    testing::Values(IntegerCase{"zero", "0", 0}, IntegerCase{"negative", "-40", -40},
                    IntegerCase{"plus_sign", "+7", 7},
                    IntegerCase{"largest", "9223372036854775807", kMax},
                    IntegerCase{"smallest", "-9223372036854775808", kMin},
                    IntegerCase{"one_above_the_range", "9223372036854775808", std::nullopt},
                    IntegerCase{"one_below_the_range", "-9223372036854775809", std::nullopt},
                    IntegerCase{"far_above_the_range", "99999999999999999999999", std::nullopt},
                    IntegerCase{"hex", "0x2e", 0x2E}, IntegerCase{"hex_upper", "0X2E", 0x2E},
                    IntegerCase{"hex_largest", "0x7FFFFFFFFFFFFFFF", kMax},
                    IntegerCase{"hex_smallest", "-0x8000000000000000", kMin},
                    IntegerCase{"hex_does_not_wrap", "0xFFFFFFFFFFFFFFFF", std::nullopt},
                    IntegerCase{"empty", "", std::nullopt}, IntegerCase{"sign_only", "-", std::nullopt},
                    IntegerCase{"two_signs", "--5", std::nullopt},
                    IntegerCase{"fraction", "1.5", std::nullopt},
                    IntegerCase{"exponent", "1e3", std::nullopt},
                    IntegerCase{"leading_blank", " 5", std::nullopt},
                    IntegerCase{"trailing_blank", "5 ", std::nullopt},
                    IntegerCase{"trailing_letters", "12a", std::nullopt},
                    IntegerCase{"hex_prefix_only", "0x", std::nullopt},
                    IntegerCase{"sign_after_hex_prefix", "0x-5", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCodeCase {
  const char* name;
  const char* word;
  std::optional<std::uint16_t> value;
};
void PrintTo(const KeyCodeCase& c, std::ostream* os) { *os << c.name; }

class KeyCodes : public testing::TestWithParam<KeyCodeCase> {};

TEST_P(KeyCodes, AreRefusedOutside0To65535NeverTruncated) {
  EXPECT_EQ(parseKeyCode(GetParam().word), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCodes,
    testing::Values(KeyCodeCase{"zero", "0", 0}, KeyCodeCase{"decimal", "46", 46},
                    KeyCodeCase{"hex", "0x2E", 46}, KeyCodeCase{"largest", "65535", 65535},
                    KeyCodeCase{"largest_hex", "0xFFFF", 65535},
                    KeyCodeCase{"one_above", "65536", std::nullopt},
                    KeyCodeCase{"one_above_hex", "0x10000", std::nullopt},
                    KeyCodeCase{"would_truncate_to_46", "65582", std::nullopt},
                    KeyCodeCase{"negative", "-1", std::nullopt},
                    KeyCodeCase{"not_a_number", "M", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgumentsCase {
  const char* name;
  const char* plugin;
  std::vector<std::string> words;
  std::vector<Argument> arguments;  // when accepted
  const char* error;                // when refused: the whole message
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class Arguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(Arguments, FollowThePluginsSignature) {
  const auto& c = GetParam();
  const PluginInfo* plugin = findPlugin(c.plugin);
  ASSERT_NE(plugin, nullptr);
  if (c.error == nullptr) {
    EXPECT_EQ(parseArguments(*plugin, c.words), c.arguments);
    return;
  }
  try {
    parseArguments(*plugin, c.words);
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    testing::Values(
        ArgumentsCase{"none", "libOrrimel", {}, {}, nullptr},
        ArgumentsCase{"none_given_one", "libOrrimel", {"1"}, {},
                      "libOrrimel takes no arguments, 1 given: libOrrimel (no arguments)"},
        ArgumentsCase{"negative_offsets", "libDravossi", {"-40", "30"},
                      {std::int64_t{-40}, std::int64_t{30}}, nullptr},
        ArgumentsCase{"ends_of_the_range", "libJorvane",
                      {"-9223372036854775808", "9223372036854775807", "0x10"},
                      {kMin, kMax, std::int64_t{16}}, nullptr},
        ArgumentsCase{"too_few", "libBrennick", {"0", "text"}, {},
                      "libBrennick takes 3 arguments, 2 given: libBrennick type:int64 cNow:text "
                      "cPath:text"},
        ArgumentsCase{"too_many", "libNettlin", {"1", "2"}, {},
                      "libNettlin takes 1 argument, 2 given: libNettlin playType:int64"},
        ArgumentsCase{"not_an_integer", "libBrennick", {"one", "text", "/tmp/a.wav"}, {},
                      "libBrennick: type must be a whole number of the signed 64-bit range "
                      "(decimal or 0x hex), not \"one\": libBrennick type:int64 cNow:text "
                      "cPath:text"},
        ArgumentsCase{"integer_out_of_range", "libHalvenor",
                      {"0", "0", "0", "9223372036854775808"}, {},
                      "libHalvenor: mode must be a whole number of the signed 64-bit range "
                      "(decimal or 0x hex), not \"9223372036854775808\": libHalvenor saveX:int64 "
                      "saveY1:int64 saveY2:int64 mode:int64"},
        ArgumentsCase{"key_code", "libLunsett", {"1", "0x2E"},
                      {std::int64_t{1}, std::uint16_t{46}}, nullptr},
        ArgumentsCase{"key_code_out_of_range", "libMorvish", {"0", "65536"}, {},
                      "libMorvish: charr must be a key code from 0 to 65535 (decimal or 0x hex), "
                      "not \"65536\": libMorvish mod:int64 charr:uint16"},
        ArgumentsCase{"texts_as_given_bytes", "libBrennick", {"1", "\xFF\x41", ""},
                      {std::int64_t{1}, std::string("\xFF\x41"), std::string()}, nullptr},
        ArgumentsCase{"text_that_looks_like_an_option", "libCalvaro", {"0", "--json"},
                      {std::int64_t{0}, std::string("--json")}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* written;
  const char* module;  // null: unknown
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.written << '"'; }

class PluginNames : public testing::TestWithParam<NameCase> {};

TEST_P(PluginNames, AreTakenWithOrWithoutLibInAnyCase) {
  const PluginInfo* plugin = findPlugin(GetParam().written);
  if (GetParam().module == nullptr) {
    EXPECT_EQ(plugin, nullptr);
  } else {
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->module, GetParam().module);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginNames,
                         testing::Values(NameCase{"libOrrimel", "Orrimel"},
                                         NameCase{"Orrimel", "Orrimel"},
                                         NameCase{"orrimel", "Orrimel"},
                                         NameCase{"LIBORRIMEL", "Orrimel"},
                                         NameCase{"libCalvaro", "Calvaro"},
                                         NameCase{"libOrrimel.so", nullptr},
                                         NameCase{"Orrim", nullptr}, NameCase{"lib", nullptr},
                                         NameCase{"", nullptr}));

TEST(PluginTable, KnowsEveryPluginTheBuildMakesAndNoOther) {
  std::set<std::string> modules;
  for (const auto& plugin : plugins()) modules.insert(std::string(plugin.module));
  EXPECT_EQ(modules.size(), plugins().size()) << "a plug-in is in the catalogue twice";
  const auto built = test::builtPlugins();
  for (const auto& name : built) {
    EXPECT_TRUE(modules.count(name) == 1) << name << " is built but unknown to the host";
  }
  EXPECT_EQ(modules.size(), std::set<std::string>(built.begin(), built.end()).size());
}

}  // namespace
}  // namespace ttsremote::host
