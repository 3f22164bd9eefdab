/*
 * Checks how raw bytes become text. decodeUtf8 runs over a table that pairs a byte string with the
 * exact text expected, and textArgument over C strings, the null pointer included. The expected
 * texts use r to put in one replacement character for each ill-formed part.
 */
#include <gtest/gtest.h>

#include <string>

#include "text.h"

namespace ttsremote {
namespace {

constexpr const char* kFFFD = "\xEF\xBF\xBD";

std::string r(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kFFFD;
  return s;
}

struct Case {
  const char* name;
  // Built from a string literal, so it ends at the first NUL byte; a case with a NUL inside has to
  // pass a length.
  std::string bytes;
  std::string text;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }


// Each maximal subpart of an ill-formed sequence becomes one U+FFFD.
class DecodeUtf8 : public testing::TestWithParam<Case> {};

TEST_P(DecodeUtf8, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().text);
}

// ED may only be followed by 80 to 9F, so in ED A0 80 no byte joins another and r(3) is due, while
// E3 81 is a valid start cut short and gives r(1).
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8,
    testing::Values(
        Case{"empty", "", ""},
        Case{"ascii", "out.wav", "out.wav"},
        Case{"well_formed_all_lengths", "\x41\xC3\xA9\xE3\x81\x82\xF0\x9F\x8E\xB5",
             "\x41\xC3\xA9\xE3\x81\x82\xF0\x9F\x8E\xB5"},
        Case{"ff_then_letter", "\xFF\x41", r(1) + "A"},
        Case{"lone_continuation_bytes", "\x80\xBF", r(2)},
        Case{"overlong_lead_c0", "\xC0\xAF", r(2)},
        Case{"truncated_three_byte", "\xE3\x81", r(1)},
        Case{"truncated_three_byte_then_ascii", "\xE3\x81\x41", r(1) + "A"},
        Case{"truncated_four_byte", "\xF0\x9F\x8E", r(1)},
        Case{"surrogate", "\xED\xA0\x80", r(3)},
        Case{"overlong_three_byte", "\xE0\x80\x80", r(3)},
        Case{"above_max", "\xF4\x90\x80\x80", r(4)},
        Case{"f5_lead", "\xF5\x80\x80\x80", r(4)},
        // The example of the Unicode standard, table 3-8.
        Case{"standard_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
             "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextArgument, ReadsUpToTheFirstNul) {
  const char bytes[] = "ab\0cd";
  EXPECT_EQ(textArgument(bytes), "ab");
  EXPECT_EQ(textArgument(""), "");
}

TEST(TextArgument, NullPointerIsTheEmptyText) { EXPECT_EQ(textArgument(nullptr), ""); }

}  // namespace
}  // namespace ttsremote
