// The two-point family: two points measured from the top-left corner of the editor's first
// window, sharing `saveX`. libJorvane and libKellimar click the first, then the second;
// libHalvenor and libIstrel show the first (`mode` 1), or click it and show the second.

#include <gtest/gtest.h>

#include "sequence.h"

namespace ttsremote {
namespace {

using test::point;

constexpr auto kMax = test::kInt64Max;
constexpr auto kMin = test::kInt64Min;

struct TwoPointCase {
  const char* name;
  const char* plugin;
  std::vector<sim::Window> windows;
  test::Call call;
  std::vector<std::string> steps;
  platform::Point cursorAfter;
};
void PrintTo(const TwoPointCase& c, std::ostream* os) { *os << c.name; }

// An export call that finds its editor (pid 501, named `to`): two clicks, 0.1 s held, 0.1 s apart.
std::vector<std::string> exportSteps(const std::string& to, const std::string& first,
                                     const std::string& second) {
  return {"0 window-list",
          "0 activate 501",
          "0 pause 200000000",
          "200000000 mouse-down " + first + " to=" + to,
          "200000000 pause 100000000",
          "300000000 mouse-up " + first + " to=" + to,
          "300000000 pause 100000000",
          "400000000 mouse-down " + second + " to=" + to,
          "400000000 pause 100000000",
          "500000000 mouse-up " + second + " to=" + to};
}

// A check call with `mode` 1: the cursor onto the first point, no click.
std::vector<std::string> showFirstSteps(const std::string& first) {
  return {"0 window-list", "0 activate 501", "0 pause 200000000",
          "200000000 cursor-move " + first};
}

// A check call with any other `mode`: one click at the first point, then 0.2 s, then the cursor
// onto the second.
std::vector<std::string> showSecondSteps(const std::string& to, const std::string& first,
                                         const std::string& second) {
  return {"0 window-list",
          "0 activate 501",
          "0 pause 200000000",
          "200000000 mouse-down " + first + " to=" + to,
          "200000000 pause 100000000",
          "300000000 mouse-up " + first + " to=" + to,
          "300000000 pause 200000000",
          "500000000 cursor-move " + second};
}

const auto kCoeiroink = test::editorAt("COEIROINK", 100, 50, 800, 600);
const auto kVoicevox = test::editorAt("VOICEVOX", 100, 50, 800, 600);
const auto kSharevox = test::editorAt("SHAREVOX", 100, 50, 800, 600);

class TwoPoints : public testing::TestWithParam<TwoPointCase> {};

TEST_P(TwoPoints, FollowsItsSequence) {
  const auto& c = GetParam();
  test::expectCompleted(test::run(c.plugin, c.windows, c.call), c.steps, c.cursorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Members, TwoPoints,
    testing::Values(
        // A window at x 100, y 50: (100 + 30, 50 + 10) and (100 + 30, 50 + 60). The cursor is
        // left where the second click put it.
        TwoPointCase{"Jorvane_clicks_both_points", "Jorvane", kCoeiroink,
                     test::saveXY(30, 10, 60),
                     exportSteps("COEIROINK", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"Kellimar_clicks_both_points", "Kellimar", kVoicevox,
                     test::saveXY(30, 10, 60),
                     exportSteps("VOICEVOX", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"equal_offsets_click_one_point_twice", "Kellimar", kVoicevox,
                     test::saveXY(30, 40, 40),
                     exportSteps("VOICEVOX", "(130,90)", "(130,90)"), {130, 90}},
        TwoPointCase{"reversed_offsets_are_not_reordered", "Jorvane", kCoeiroink,
                     test::saveXY(30, 60, 10),
                     exportSteps("COEIROINK", "(130,110)", "(130,60)"), {130, 60}},
        TwoPointCase{"negative_offsets_lie_left_of_and_above_the_window", "Jorvane", kCoeiroink,
                     test::saveXY(-130, -60, -10),
                     exportSteps("COEIROINK", "(-30,-10)", "(-30,40)"), {-30, 40}},
        // The window's height plays no part.
        TwoPointCase{"the_height_plays_no_part", "Kellimar",
                     test::editorAt("VOICEVOX", 100, 50, 10, 5), test::saveXY(30, 10, 60),
                     exportSteps("VOICEVOX", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"Halvenor_mode_1_shows_the_first_point", "Halvenor", kSharevox,
                     test::saveXYMode(30, 10, 60, 1), showFirstSteps("(130,60)"), {130, 60}},
        TwoPointCase{"Istrel_mode_1_shows_the_first_point", "Istrel", kCoeiroink,
                     test::saveXYMode(30, 10, 60, 1), showFirstSteps("(130,60)"), {130, 60}},
        TwoPointCase{"Halvenor_mode_0_clicks_the_first_and_shows_the_second", "Halvenor",
                     kSharevox, test::saveXYMode(30, 10, 60, 0),
                     showSecondSteps("SHAREVOX", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"Istrel_mode_0_clicks_the_first_and_shows_the_second", "Istrel", kCoeiroink,
                     test::saveXYMode(30, 10, 60, 0),
                     showSecondSteps("COEIROINK", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"mode_2_is_as_mode_0", "Istrel", kCoeiroink, test::saveXYMode(30, 10, 60, 2),
                     showSecondSteps("COEIROINK", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"mode_minus_1_is_as_mode_0", "Halvenor", kSharevox,
                     test::saveXYMode(30, 10, 60, -1),
                     showSecondSteps("SHAREVOX", "(130,60)", "(130,110)"), {130, 110}},
        TwoPointCase{"mode_at_the_ends_of_the_range_is_as_mode_0", "Halvenor", kSharevox,
                     test::saveXYMode(30, 10, 60, kMin),
                     showSecondSteps("SHAREVOX", "(130,60)", "(130,110)"), {130, 110}},
        // Only the first of two editor windows is measured.
        TwoPointCase{"the_first_of_two_windows", "Jorvane",
                     {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
                      test::window("dialog", "COEIROINK", 501, 300, 200, 200, 100),
                      test::window("main", "COEIROINK", 502, 100, 50, 800, 600)},
                     test::saveXY(30, 10, 60),
                     exportSteps("COEIROINK", "(330,210)", "(330,260)"), {330, 260}},
        // Without the editor nothing is sent and the cursor stays, whatever the variant.
        TwoPointCase{"export_without_a_window", "Kellimar", test::hostOnly(),
                     test::saveXY(30, 10, 60), {"0 window-list"}, test::kCursorAtStart},
        TwoPointCase{"check_without_a_window", "Istrel", test::hostOnly(),
                     test::saveXYMode(30, 10, 60, 0), {"0 window-list"}, test::kCursorAtStart},
        TwoPointCase{"an_owner_in_other_letter_case_does_not_match", "Halvenor",
                     test::editorAt("Sharevox", 100, 50, 800, 600),
                     test::saveXYMode(30, 10, 60, 1), {"0 window-list"}, test::kCursorAtStart},
        // Sums that would leave the 64-bit range stop at its ends.
        TwoPointCase{"offsets_at_the_ends_of_the_range", "Jorvane", kCoeiroink,
                     test::saveXY(kMax, kMax, kMin),
                     exportSteps("COEIROINK", point(kMax, kMax), point(kMax, 50 + kMin)),
                     {static_cast<double>(kMax), static_cast<double>(50 + kMin)}},
        TwoPointCase{"bounds_at_the_ends_of_the_range", "Istrel",
                     test::editorAt("COEIROINK", kMin, kMax, 800, 600),
                     test::saveXYMode(kMin, 1, kMin, 0),
                     showSecondSteps("COEIROINK", point(kMin, kMax), point(kMin, -1)),
                     {static_cast<double>(kMin), -1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
