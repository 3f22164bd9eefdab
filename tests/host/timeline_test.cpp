// The record of a call as JSON Lines and as a readable timeline, from real records of the
// simulated desktop made by the core's own steps.

#include <gtest/gtest.h>

#include <limits>

#include "automation.h"
#include "numbers.h"
#include "sim.h"
#include "support/plugin.h"
#include "timeline.h"

namespace ttsremote::host {
namespace {

std::vector<std::string> jsonLines(bool verbose) {
  std::vector<std::string> lines;
  for (const auto& entry : entriesOf(sim::record(), verbose)) lines.push_back(jsonLine(entry));
  return lines;
}

std::vector<std::string> eventNames(bool verbose) {
  std::vector<std::string> names;
  for (const auto& entry : entriesOf(sim::record(), verbose)) names.push_back(entry.event);
  return names;
}

// A short sequence through the core, as a plug-in would run it.
void runSequence() {
  Desktop desktop;
  activateFirstMatch(desktop, scanTargetWindows(desktop, "Voicepeak"));
  pause(desktop, 0.01);
  keyPress(desktop, 0x2E, kCommandShift, 0.1);
  keyPress(desktop, 0x4C, 0.000001);
  click(desktop, {500.5, -40}, 0.01);
  putClipboardText(desktop, "/tmp/out.wav");
  restoreCursor(desktop, platform::Point{720, 450});
}

TEST(JsonLines, ShowTheRecordWithItsFixedNamesAndFields) {
  test::setUpEditorDesktop("Voicepeak");
  runSequence();
  EXPECT_EQ(jsonLines(false),
            (std::vector<std::string>{
                R"({"t":0,"event":"window-list","windows":2})",
                R"({"t":0,"event":"activate","pid":501,"options":3,"app":"Voicepeak"})",
                R"({"t":0,"event":"pause","seconds":0.01})",
                R"({"t":0.01,"event":"key-down","key":46,"flags":1179648,"suppressed":false,"to":"Voicepeak"})",
                R"({"t":0.01,"event":"pause","seconds":0.1})",
                R"({"t":0.11,"event":"key-up","key":46,"flags":1179648,"suppressed":false,"to":"Voicepeak"})",
                R"({"t":0.11,"event":"key-down","key":76,"flags":0,"suppressed":false,"to":"Voicepeak"})",
                R"({"t":0.11,"event":"pause","seconds":0.000001})",
                R"({"t":0.110001,"event":"key-up","key":76,"flags":0,"suppressed":false,"to":"Voicepeak"})",
                R"({"t":0.110001,"event":"mouse-down","x":500.5,"y":-40,"to":"Voicepeak"})",
                R"({"t":0.110001,"event":"pause","seconds":0.01})",
                R"({"t":0.120001,"event":"mouse-up","x":500.5,"y":-40,"to":"Voicepeak"})",
                R"({"t":0.120001,"event":"clipboard","text":"/tmp/out.wav"})",
                R"({"t":0.120001,"event":"cursor-move","x":720,"y":450})",
            }));
}

TEST(JsonLines, VerboseAddsEveryOtherCallOnTheSeam) {
  test::setUpEditorDesktop("Voicepeak");
  {
    Desktop desktop;
    saveCursor(desktop);
    suppressedKeyDown(desktop, 0x35);
  }
  EXPECT_EQ(eventNames(true),
            (std::vector<std::string>{"open-context", "mouse-location", "main-screen-frame",
                                      "create-source", "set-local-events-filter",
                                      "set-suppression-interval", "create-keyboard-event",
                                      "key-down", "release-event", "release-source",
                                      "close-context"}));
  EXPECT_EQ(eventNames(false), (std::vector<std::string>{"key-down"}));
  const auto entries = entriesOf(sim::record(), true);
  EXPECT_EQ(jsonLine(entries[1]), R"({"t":0,"event":"mouse-location","x":720,"y":450})");
  EXPECT_EQ(jsonLine(entries[2]), R"({"t":0,"event":"main-screen-frame","frame":[0,0,1440,900]})");
  EXPECT_EQ(jsonLine(entries[7]),
            R"({"t":0,"event":"key-down","key":53,"flags":0,"suppressed":true,"to":"ttsremote"})");
}

TEST(JsonLines, AWindowListThatCannotBeHadIsNull) {
  test::setUpEditorDesktop("Voicepeak");
  sim::setFaults({.noWindowList = true});
  runSequence();
  EXPECT_EQ(jsonLines(false).front(), R"({"t":0,"event":"window-list","windows":null})");
}

TEST(JsonLines, ALookupThatFindsNoApplicationIsAnActivationOfNone) {
  test::setUpEditorDesktop("Voicepeak");
  sim::setFaults({.noApplication = true});
  runSequence();
  const auto lines = jsonLines(false);
  EXPECT_EQ(lines[1], R"({"t":0,"event":"activate","pid":501,"options":3,"app":null})");
  EXPECT_EQ(lines[2], R"({"t":0,"event":"pause","seconds":0.01})");
  EXPECT_EQ(R"({"t":0.01,"event":"key-down","key":46,"flags":1179648,"suppressed":false,"to":"ttsremote"})",
            lines[3]);
}

TEST(JsonLines, KeepTheResultAndTheOutputLast) {
  EXPECT_EQ(jsonLine(stdoutEntry(110'000'000, "Nothing\n")),
            R"({"t":0.11,"event":"stdout","text":"Nothing\n"})");
  EXPECT_EQ(jsonLine(resultEntry(4'050'000'000, -1, {700, 643}, std::string("Voicepeak"),
                                 std::string("/tmp/out.wav"))),
            R"({"t":4.05,"event":"result","value":-1,"cursor":[700,643],"front":"Voicepeak","clipboard":"/tmp/out.wav"})");
  EXPECT_EQ(jsonLine(resultEntry(0, 1, {0.5, 1e300}, std::nullopt, std::nullopt)),
            R"({"t":0,"event":"result","value":1,"cursor":[0.5,1e+300],"front":null,"clipboard":null})");
}

TEST(JsonLines, IllFormedTextIsWrittenWithReplacementCharacters) {
  EXPECT_EQ(jsonLine(stdoutEntry(0, "\xFF" "A")), "{\"t\":0,\"event\":\"stdout\",\"text\":\"\xEF\xBF\xBD" "A\"}");
}

struct SecondsCase {
  sim::Nanoseconds t;
  int decimals;
  const char* text;
};
void PrintTo(const SecondsCase& c, std::ostream* os) {
  *os << c.t << " ns to " << c.decimals << " decimals";
}

class Seconds : public testing::TestWithParam<SecondsCase> {};

// The timeline's times to the microsecond; the simulated desktop's own messages to the nanosecond.
TEST_P(Seconds, ArePlainNumbersRoundedToTheirDecimals) {
  EXPECT_EQ(secondsText(GetParam().t, GetParam().decimals), GetParam().text);
}

constexpr auto kLongest = std::numeric_limits<sim::Nanoseconds>::max();
INSTANTIATE_TEST_SUITE_P(Cases, Seconds,
                         testing::Values(SecondsCase{0, kTimeDecimals, "0"},
                                         SecondsCase{10'000'000, kTimeDecimals, "0.01"},
                                         SecondsCase{110'000'000, kTimeDecimals, "0.11"},
                                         SecondsCase{4'050'000'000, kTimeDecimals, "4.05"},
                                         SecondsCase{60'000'000'000, kTimeDecimals, "60"},
                                         SecondsCase{1'000, kTimeDecimals, "0.000001"},
                                         SecondsCase{1'499, kTimeDecimals, "0.000001"},
                                         SecondsCase{1'500, kTimeDecimals, "0.000002"},
                                         SecondsCase{999'999'999'500, kTimeDecimals, "1000"},
                                         SecondsCase{kLongest, kTimeDecimals, "9223372036.854776"},
                                         SecondsCase{-1'500, kTimeDecimals, "0"},
                                         SecondsCase{1, 9, "0.000000001"},
                                         SecondsCase{10'077'841, 9, "0.010077841"},
                                         SecondsCase{50'000'000, 9, "0.05"},
                                         SecondsCase{kLongest, 9, "9223372036.854775807"},
                                         SecondsCase{1'500'000'000, 0, "2"}));

TEST(Timeline, NamesKeysAndShowsFlagsAsSymbols) {
  test::setUpEditorDesktop("Voicepeak");
  runSequence();
  const auto entries = entriesOf(sim::record(), false);
  EXPECT_EQ(readableLine(entries[3], 11),
            "   0.010000  key-down     ⇧⌘M (0x2E, flags 0x120000) to Voicepeak");
  EXPECT_EQ(readableLine(entries[6], 11), "   0.110000  key-down     keypad Enter (0x4C) to Voicepeak");
  EXPECT_EQ(readableLine(entries[9], 11), "   0.110001  mouse-down   (500.5, -40) to Voicepeak");
  EXPECT_EQ(flagSymbols(0x1C0001), "0x1+⌃⌥⌘");
  EXPECT_EQ(keyName(0x76), "F4");
  EXPECT_EQ(keyName(0x34), std::nullopt);
}

}  // namespace
}  // namespace ttsremote::host
