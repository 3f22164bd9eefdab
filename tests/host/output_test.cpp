// What the host prints of text from outside: escaped, so that no name or argument can end a
// line, forge a row or reach the terminal; and cut short where an error echoes it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "printable.h"
#include "snapshot.h"
#include "timeline.h"

namespace ttsremote::host {
namespace {

struct PrintableCase {
  const char* name;
  std::string text;
  std::string shown;
};
void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesControlsAndIllFormedBytesOnly) {
  EXPECT_EQ(printable(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Printable,
    testing::Values(
        PrintableCase{"plain", "libOrrimel /tmp/a b.wav", "libOrrimel /tmp/a b.wav"},
        PrintableCase{"quotes_and_backslashes_stay", R"(C:\x "y")", R"(C:\x "y")"},
        PrintableCase{"utf8_stays", "caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x8E\xA4", "caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x8E\xA4"},
        PrintableCase{"line_breaks_and_tab", "1\n2\r3\t4", "1\\n2\\r3\\t4"},
        PrintableCase{"escape_and_delete", "\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
        PrintableCase{"nul", std::string("a\0b", 3), "a\\x00b"},
        PrintableCase{"c1_controls", "\xC2\x9B" "31m\xC2\x85", "\\u009B31m\\u0085"},
        PrintableCase{"separators_and_bidi", "a\xE2\x80\xA8" "b\xE2\x80\xAE" "c\xE2\x81\xA6", "a\\u2028b\\u202Ec\\u2066"},
        PrintableCase{"ill_formed_bytes", "\xFF" "A\x80", "\\xFFA\\x80"},
        PrintableCase{"overlong_and_surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},
        PrintableCase{"cut_sequence", "ab\xE6\xBC", "ab\\xE6\\xBC"},
        PrintableCase{"beyond_the_limit", std::string(kEchoLimit + 5, 'x'),
                      std::string(kEchoLimit, 'x') + "\xE2\x80\xA6"},
        PrintableCase{"limit_counts_characters", std::string(kEchoLimit, '\n'),
                      [] {
                        std::string shown;
                        for (std::size_t i = 0; i < kEchoLimit; ++i) shown += "\\n";
                        return shown;
                      }()}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw control character anywhere but the line feeds that end the lines.
bool holdsRawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// Any X client names its own windows: with a line feed and a fake row, or a terminal's escape.
TEST(SnapshotTable, ShowsEveryWindowOnOneRowWhateverItsNameHolds) {
  probe::Snapshot snapshot;
  snapshot.screen = platform::Rect{0, 0, 1920, 1080};
  const std::string forged = "Evil\n2    0x00400009   Voicepeak                501";
  snapshot.windows = {
      {"0x00400007", {forged, std::int64_t{666}, platform::Absent{}}},
      {"0x00400008\x1B]0;owned\x07", {std::string("\x1B[31mRed\xC2\x9B"), std::int64_t{1}, platform::Absent{}}},
      {"0x0040000A", {std::string(600, 'w'), std::int64_t{2}, platform::Absent{}}},
      {"0x0040000B", {std::string("Voicepeak"), std::int64_t{501},
                      platform::BoundsDictionary{std::int64_t{10}, std::int64_t{20},
                                                 std::int64_t{800}, std::int64_t{600}}}},
  };
  std::ostringstream out;
  printSnapshotTable(snapshot, out);
  const std::string table = out.str();
  EXPECT_FALSE(holdsRawControl(table)) << table;
  std::vector<std::string> lines;
  std::istringstream stream(table);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u + snapshot.windows.size()) << table;
  EXPECT_EQ(lines[2].rfind("1    0x00400007   Evil\\n2 ", 0), 0u) << lines[2];
  EXPECT_NE(lines[3].find("\\x1B[31mRed\\u009B"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find(std::string(600, 'w')), std::string::npos);  // long, but whole
  EXPECT_EQ(lines[5], "4    0x0040000B   Voicepeak                501           10      20     800     600");
}

// Quoted texts in the timeline take the errors' escapes, and their own quotes and backslashes.
TEST(Timeline, QuotesTextsInTheErrorsEscapes) {
  const Entry result = resultEntry(0, 1, {1, 2}, "Voicepeak",
                                   std::string("a\x1B[2J \"q\" \\x1B \xFF\n"));
  EXPECT_EQ(readableLine(result, 6),
            "   0.000000  result  1; cursor at (1, 2), Voicepeak in front, clipboard "
            "\"a\\x1B[2J \\\"q\\\" \\\\x1B \\xFF\\n\"");
}

// A window manager's helper parked off the screen stays listed, as the plug-ins see it, and says
// so; the active window is named as such.
TEST(SnapshotTable, MarksTheActiveWindowAndOneOffTheScreen) {
  probe::Snapshot snapshot;
  snapshot.screen = platform::Rect{0, 0, 1280, 1024};
  const auto at = [](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return platform::BoundsDictionary{x, y, w, h};
  };
  snapshot.windows = {
      {"0x0020020b", {platform::Value{platform::Other{}}, std::int64_t{7}, at(-100, -100, 1, 1)}},
      {"0x00400007", {std::string("SHAREVOX"), std::int64_t{8}, at(50, 150, 400, 300)}},
      {"0x00600007", {std::string("xterm"), std::int64_t{9}, at(-10, -10, 20, 20)}},
  };
  snapshot.active = 1;
  std::ostringstream out;
  printSnapshotTable(snapshot, out);
  std::vector<std::string> lines;
  std::istringstream stream(out.str());
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << out.str();
  EXPECT_EQ(lines[2], "1    0x0020020b   ?                        7           -100    -100       1       1 off screen");
  EXPECT_EQ(lines[3], "2    0x00400007   SHAREVOX                 8             50     150     400     300 active");
  EXPECT_EQ(lines[4], "3    0x00600007   xterm                    9            -10     -10      20      20");
}

// The readable timeline shows names escaped; the JSON form carries them exactly.
TEST(Timeline, ShowsNamesEscapedAndJsonCarriesThemExactly) {
  const std::string name = "Evil\n\x1B[31m\xC2\x9B";
  const Entry result = resultEntry(0, 1, {1, 2}, name, std::string("clip\xE2\x80\xA8" "board"));
  const std::string line = readableLine(result, 6);
  EXPECT_FALSE(holdsRawControl(line)) << line;
  EXPECT_EQ(line, "   0.000000  result  1; cursor at (1, 2), Evil\\n\\x1B[31m\\u009B in front, clipboard "
                  "\"clip\\u2028board\"");
  const auto parsed = nlohmann::json::parse(jsonLine(result));
  EXPECT_EQ(parsed["front"], name);
  EXPECT_EQ(parsed["clipboard"], "clip\xE2\x80\xA8" "board");
}

}  // namespace
}  // namespace ttsremote::host
