// What the twelve do when the desktop hands them less than it normally does: a first match whose
// bounds cannot be read for the keys the plug-in uses, an unusable process id, no window list, no
// main screen, no running application, no events or sources. The call always returns 1.

#include <gtest/gtest.h>

#include "sequence.h"

namespace ttsremote {
namespace {

using platform::Absent;
using platform::BoundsDictionary;
using platform::BoundsValue;
using platform::Other;
using platform::Value;
using test::then;

// The host window in front of one editor entry made of the given values.
std::vector<sim::Window> editorEntry(const std::string& owner, Value pid, BoundsValue bounds) {
  return {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
          {"main", {owner, std::move(pid), std::move(bounds)}}};
}
std::vector<sim::Window> editorBounds(const std::string& owner, BoundsValue bounds) {
  return editorEntry(owner, std::int64_t{test::kEditorPid}, std::move(bounds));
}
BoundsDictionary bounds(Value x, Value y, Value width, Value height) {
  return {std::move(x), std::move(y), std::move(width), std::move(height)};
}
const auto kWhole =
    bounds(std::int64_t{100}, std::int64_t{50}, std::int64_t{800}, std::int64_t{600});
const auto kCoeiroink = test::editorAt("COEIROINK", 100, 50, 800, 600);

struct AnomalyCase {
  const char* name;
  const char* plugin;
  std::vector<sim::Window> windows;
  sim::Faults faults;
  test::Call call;
  std::vector<std::string> steps;
  platform::Point cursorAfter;
};
void PrintTo(const AnomalyCase& c, std::ostream* os) { *os << c.name; }

class Anomalies : public testing::TestWithParam<AnomalyCase> {};

TEST_P(Anomalies, GoOnAsTheirDecisionsSay) {
  const auto& c = GetParam();
  test::expectCompleted(test::run(c.plugin, c.windows, c.call, c.faults), c.steps, c.cursorAfter);
}

// The play variant's opening: the window list, then the cursor read.
const std::vector<std::string> kPlayOpening{"0 window-list", "0 mouse-location",
                                            "0 main-screen-frame"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Anomalies,
    testing::Values(
        // Unreadable bounds: the activation and its pause have happened; then as without a
        // window. The play variant still puts the cursor back.
        AnomalyCase{"play_bounds_absent", "Dravossi", editorBounds("COEIROINK", Absent{}), {},
                    test::moveXY(40, 30),
                    then(kPlayOpening, {"0 activate 501", "0 pause 50000000",
                                        "50000000 cursor-move (720,450)"}),
                    test::kCursorAtStart},
        AnomalyCase{"play_bounds_not_a_dictionary", "Esquavel", editorBounds("VOICEVOX", Other{}),
                    {}, test::moveXY(40, 30),
                    then(kPlayOpening, {"0 activate 501", "0 pause 50000000",
                                        "50000000 cursor-move (720,450)"}),
                    test::kCursorAtStart},
        AnomalyCase{"play_height_missing", "Esquavel",
                    editorBounds("VOICEVOX", bounds(std::int64_t{100}, std::int64_t{50},
                                                    std::int64_t{800}, Absent{})),
                    {}, test::moveXY(40, 30),
                    then(kPlayOpening, {"0 activate 501", "0 pause 50000000",
                                        "50000000 cursor-move (720,450)"}),
                    test::kCursorAtStart},
        AnomalyCase{"check_height_fractional", "Fandrel",
                    editorBounds("SHAREVOX", bounds(std::int64_t{100}, std::int64_t{50},
                                                    std::int64_t{800}, 600.5)),
                    {}, test::moveXY(40, 30),
                    {"0 window-list", "0 activate 501", "0 pause 50000000"}, test::kCursorAtStart},
        AnomalyCase{"check_y_not_a_number", "Gorvath",
                    editorBounds("COEIROINK", bounds(std::int64_t{100}, std::string("50"),
                                                     std::int64_t{800}, std::int64_t{600})),
                    {}, test::moveXY(40, 30),
                    {"0 window-list", "0 activate 501", "0 pause 50000000"}, test::kCursorAtStart},
        AnomalyCase{"export_y_missing", "Jorvane",
                    editorBounds("COEIROINK", bounds(std::int64_t{100}, Absent{},
                                                     std::int64_t{800}, std::int64_t{600})),
                    {}, test::saveXY(30, 10, 60),
                    {"0 window-list", "0 activate 501", "0 pause 200000000"}, test::kCursorAtStart},
        AnomalyCase{"export_x_fractional", "Kellimar",
                    editorBounds("VOICEVOX", bounds(100.25, std::int64_t{50}, std::int64_t{800},
                                                    std::int64_t{600})),
                    {}, test::saveXY(30, 10, 60),
                    {"0 window-list", "0 activate 501", "0 pause 200000000"}, test::kCursorAtStart},
        AnomalyCase{"check_two_points_bounds_absent", "Halvenor",
                    editorBounds("SHAREVOX", Absent{}), {}, test::saveXYMode(30, 10, 60, 1),
                    {"0 window-list", "0 activate 501", "0 pause 200000000"}, test::kCursorAtStart},
        // Keys a plug-in does not read may be anything; whole numbers written as reals are read.
        AnomalyCase{"play_width_missing_is_not_read", "Dravossi",
                    editorBounds("COEIROINK", bounds(std::int64_t{100}, std::int64_t{50}, Absent{},
                                                     std::int64_t{600})),
                    {}, test::moveXY(40, 30),
                    then(kPlayOpening,
                         {"0 activate 501", "0 pause 50000000",
                          "50000000 mouse-down (140,620) to=COEIROINK", "50000000 pause 200000000",
                          "250000000 mouse-up (140,620) to=COEIROINK",
                          "250000000 cursor-move (720,450)"}),
                    test::kCursorAtStart},
        AnomalyCase{"export_width_and_height_are_not_read", "Kellimar",
                    editorBounds("VOICEVOX", bounds(std::int64_t{100}, std::int64_t{50}, Other{},
                                                    0.5)),
                    {}, test::saveXY(30, 10, 60),
                    {"0 window-list", "0 activate 501", "0 pause 200000000",
                     "200000000 mouse-down (130,60) to=VOICEVOX", "200000000 pause 100000000",
                     "300000000 mouse-up (130,60) to=VOICEVOX", "300000000 pause 100000000",
                     "400000000 mouse-down (130,110) to=VOICEVOX", "400000000 pause 100000000",
                     "500000000 mouse-up (130,110) to=VOICEVOX"},
                    {130, 110}},
        AnomalyCase{"check_whole_reals_are_read", "Gorvath",
                    editorBounds("COEIROINK", bounds(100.0, 50.0, 800.0, 600.0)), {},
                    test::moveXY(40, 30),
                    {"0 window-list", "0 activate 501", "0 pause 50000000",
                     "50000000 cursor-move (140,620)"},
                    {140, 620}},
        AnomalyCase{"shortcut_reads_no_bounds", "Lunsett", editorBounds("COEIROINK", Absent{}),
                    {}, test::modCharr(1, 0x01),
                    {"0 window-list", "0 activate 501", "0 pause 100000000",
                     "100000000 key-down 0x35 suppressed to=COEIROINK", "100000000 pause 200000000",
                     "300000000 key-up 0x35 suppressed to=COEIROINK", "300000000 pause 50000000",
                     "350000000 key-down 0x01 flags=0x100000 to=COEIROINK",
                     "350000000 pause 200000000",
                     "550000000 key-up 0x01 flags=0x100000 to=COEIROINK"},
                    test::kCursorAtStart},
        // An unusable process id: no activation, and the call goes on as without a window (no
        // pause after the walk either). The play variant still puts the cursor back.
        AnomalyCase{"play_pid_absent", "Dravossi", editorEntry("COEIROINK", Absent{}, kWhole), {},
                    test::moveXY(40, 30), then(kPlayOpening, {"0 cursor-move (720,450)"}),
                    test::kCursorAtStart},
        AnomalyCase{"check_pid_beyond_32_bits", "Gorvath",
                    editorEntry("COEIROINK", std::int64_t{1} << 32, kWhole), {},
                    test::moveXY(40, 30), {"0 window-list"}, test::kCursorAtStart},
        AnomalyCase{"export_pid_not_a_number", "Jorvane",
                    editorEntry("COEIROINK", std::string("501"), kWhole), {},
                    test::saveXY(30, 10, 60), {"0 window-list"}, test::kCursorAtStart},
        AnomalyCase{"playback_pid_fractional", "Nettlin",
                    editorEntry("VoiSona Talk", 501.5, kWhole), {}, test::playType(1),
                    {"0 window-list", "0 pause 10000000", "10000000 key-down 0x31 to=ttsremote",
                     "10000000 pause 100000000", "110000000 key-up 0x31 to=ttsremote"},
                    test::kCursorAtStart},
        // No window list: as without a window.
        AnomalyCase{"play_no_window_list", "Dravossi", kCoeiroink,
                    {.noWindowList = true}, test::moveXY(40, 30),
                    then(kPlayOpening, {"0 cursor-move (720,450)"}), test::kCursorAtStart},
        AnomalyCase{"check_no_window_list", "Istrel", kCoeiroink,
                    {.noWindowList = true}, test::saveXYMode(30, 10, 60, 0), {"0 window-list"},
                    test::kCursorAtStart},
        AnomalyCase{"shortcut_no_window_list", "Morvish",
                    test::editorAt("SHAREVOX", 100, 50, 800, 600), {.noWindowList = true},
                    test::modCharr(0, 0x01),
                    {"0 window-list", "0 pause 100000000",
                     "100000000 key-down 0x35 suppressed to=ttsremote", "100000000 pause 200000000",
                     "300000000 key-up 0x35 suppressed to=ttsremote",
                     "300000000 key-down 0x01 suppressed to=ttsremote", "300000000 pause 200000000",
                     "500000000 key-up 0x01 suppressed to=ttsremote"},
                    test::kCursorAtStart},
        // No main screen: the cursor position cannot be flipped into event coordinates, so the
        // play variant clicks and leaves the cursor on the point rather than guess.
        AnomalyCase{"play_no_main_screen", "Esquavel",
                    test::editorAt("VOICEVOX", 100, 50, 800, 600),
                    {.noMainScreen = true}, test::moveXY(40, 30),
                    then(kPlayOpening,
                         {"0 activate 501", "0 pause 50000000",
                          "50000000 mouse-down (140,620) to=VOICEVOX", "50000000 pause 200000000",
                          "250000000 mouse-up (140,620) to=VOICEVOX"}),
                    {140, 620}},
        AnomalyCase{"play_no_main_screen_without_a_window", "Dravossi", test::hostOnly(),
                    {.noMainScreen = true}, test::moveXY(40, 30), kPlayOpening,
                    test::kCursorAtStart},
        // The process quit between the snapshot and the lookup: nothing is activated, and the
        // sequence goes on with the snapshot's bounds.
        AnomalyCase{"check_no_running_application", "Fandrel",
                    test::editorAt("SHAREVOX", 100, 50, 800, 600), {.noApplication = true},
                    test::moveXY(40, 30),
                    {"0 window-list", "0 pause 50000000", "50000000 cursor-move (140,620)"},
                    {140, 620}},
        // Events that cannot be created are not posted; the pauses and the cursor go on.
        AnomalyCase{"play_no_events", "Dravossi", kCoeiroink,
                    {.noEvent = true}, test::moveXY(40, 30),
                    then(kPlayOpening, {"0 activate 501", "0 pause 50000000",
                                        "50000000 pause 200000000",
                                        "250000000 cursor-move (720,450)"}),
                    test::kCursorAtStart},
        // Sources that cannot be created: the events are posted without the suppression settings.
        AnomalyCase{"shortcut_no_sources", "Lunsett", kCoeiroink,
                    {.noSource = true}, test::modCharr(0, 0x01),
                    {"0 window-list", "0 activate 501", "0 pause 100000000",
                     "100000000 key-down 0x35 to=COEIROINK", "100000000 pause 200000000",
                     "300000000 key-up 0x35 to=COEIROINK", "300000000 pause 50000000",
                     "350000000 key-down 0x01 to=COEIROINK", "350000000 pause 200000000",
                     "550000000 key-up 0x01 to=COEIROINK"},
                    test::kCursorAtStart}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
