// The click-at-offset family: one point measured from the left edge and upwards from the bottom
// edge of the editor's first window. libDravossi and libEsquavel click it and put the cursor
// back; libFandrel and libGorvath leave the cursor on it.

#include <gtest/gtest.h>

#include "sequence.h"

namespace ttsremote {
namespace {

using test::point;

constexpr auto kMax = test::kInt64Max;
constexpr auto kMin = test::kInt64Min;

struct OffsetCase {
  const char* name;
  const char* plugin;
  std::vector<sim::Window> windows;
  std::int64_t moveX, moveY;
  std::vector<std::string> steps;
  platform::Point cursorAfter;
};
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

// A play call that finds its editor (pid 501, here named `to`) and clicks at (x, y).
std::vector<std::string> playSteps(const std::string& to, const std::string& at) {
  return {"0 window-list",
          "0 mouse-location",
          "0 main-screen-frame",
          "0 activate 501",
          "0 pause 50000000",
          "50000000 mouse-down " + at + " to=" + to,
          "50000000 pause 200000000",
          "250000000 mouse-up " + at + " to=" + to,
          "250000000 cursor-move (720,450)"};
}

// A check call that finds its editor and puts the cursor at (x, y).
std::vector<std::string> showSteps(const std::string& at) {
  return {"0 window-list", "0 activate 501", "0 pause 50000000", "50000000 cursor-move " + at};
}

class ClickAtOffset : public testing::TestWithParam<OffsetCase> {};

TEST_P(ClickAtOffset, FollowsItsSequence) {
  const auto& c = GetParam();
  test::expectCompleted(test::run(c.plugin, c.windows, test::moveXY(c.moveX, c.moveY)), c.steps,
                        c.cursorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ClickAtOffset,
    testing::Values(
        // A window at x 100, y 50, height 600: (100 + 40, (50 + 600) - 30).
        OffsetCase{"Dravossi_clicks_and_puts_the_cursor_back", "Dravossi",
                   test::editorAt("COEIROINK", 100, 50, 800, 600), 40, 30,
                   playSteps("COEIROINK", "(140,620)"), test::kCursorAtStart},
        OffsetCase{"Esquavel_clicks_and_puts_the_cursor_back", "Esquavel",
                   test::editorAt("VOICEVOX", 100, 50, 800, 600), 40, 30,
                   playSteps("VOICEVOX", "(140,620)"), test::kCursorAtStart},
        OffsetCase{"Fandrel_leaves_the_cursor_on_the_point", "Fandrel",
                   test::editorAt("SHAREVOX", 100, 50, 800, 600), 40, 30,
                   showSteps("(140,620)"), {140, 620}},
        OffsetCase{"Gorvath_leaves_the_cursor_on_the_point", "Gorvath",
                   test::editorAt("COEIROINK", 100, 50, 800, 600), 40, 30,
                   showSteps("(140,620)"), {140, 620}},
        // 0/0 is the bottom-left corner; negative offsets go left of and below the window.
        OffsetCase{"zero_offsets_give_the_bottom_left_corner", "Esquavel",
                   test::editorAt("VOICEVOX", 100, 50, 800, 600), 0, 0,
                   playSteps("VOICEVOX", "(100,650)"), test::kCursorAtStart},
        OffsetCase{"negative_offsets_are_used_unchanged", "Gorvath",
                   test::editorAt("COEIROINK", 100, 50, 800, 600), -40, -30,
                   showSteps("(60,680)"), {60, 680}},
        OffsetCase{"a_window_left_of_the_main_display", "Dravossi",
                   test::editorAt("COEIROINK", -1200, -100, 800, 600), 40, 30,
                   playSteps("COEIROINK", "(-1160,470)"), test::kCursorAtStart},
        // Only the first of two editor windows is measured, and only its process activated.
        OffsetCase{"the_first_of_two_windows", "Fandrel",
                   {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
                    test::window("dialog", "SHAREVOX", 501, 300, 300, 200, 100),
                    test::window("main", "SHAREVOX", 502, 100, 50, 800, 600)},
                   40, 30, showSteps("(340,370)"), {340, 370}},
        OffsetCase{"an_owner_in_other_letter_case_does_not_match", "Dravossi",
                   test::editorAt("coeiroink", 100, 50, 800, 600), 40, 30,
                   {"0 window-list", "0 mouse-location", "0 main-screen-frame",
                    "0 cursor-move (720,450)"},
                   test::kCursorAtStart},
        // Without the editor the play variant still puts the cursor back (where it already is);
        // the check variant does nothing at all.
        OffsetCase{"play_without_a_window", "Esquavel", test::hostOnly(), 40, 30,
                   {"0 window-list", "0 mouse-location", "0 main-screen-frame",
                    "0 cursor-move (720,450)"},
                   test::kCursorAtStart},
        OffsetCase{"check_without_a_window", "Gorvath", test::hostOnly(), 40, 30,
                   {"0 window-list"}, test::kCursorAtStart},
        // Sums that would leave the 64-bit range stop at its ends.
        OffsetCase{"offsets_at_the_top_of_the_range", "Fandrel",
                   test::editorAt("SHAREVOX", 100, 50, 800, 600), kMax, kMax,
                   showSteps(point(kMax, 650 - kMax)),
                   {static_cast<double>(kMax), static_cast<double>(650 - kMax)}},
        OffsetCase{"offsets_at_the_bottom_of_the_range", "Dravossi",
                   test::editorAt("COEIROINK", 100, 50, 800, 600), kMin, kMin,
                   playSteps("COEIROINK", point(100 + kMin, kMax)), test::kCursorAtStart},
        OffsetCase{"bounds_at_the_ends_of_the_range", "Gorvath",
                   test::editorAt("COEIROINK", kMin, kMax, 800, kMax), -1, kMin,
                   showSteps(point(kMin, kMax)),
                   {static_cast<double>(kMin), static_cast<double>(kMax)}},
        // The bottom edge saturates first, then the offset is taken from it.
        OffsetCase{"bottom_edge_saturates_before_the_offset", "Esquavel",
                   test::editorAt("VOICEVOX", 0, kMax - 10, 800, 600), 0, 100,
                   playSteps("VOICEVOX", point(0, kMax - 100)), test::kCursorAtStart}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
