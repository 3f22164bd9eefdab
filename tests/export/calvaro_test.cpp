// libCalvaro, loaded as a host loads it, against a stand-in VoiSona Talk on the simulated desktop.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "sim.h"
#include "standin.h"
#include "support/plugin.h"
#include "timeline.h"

namespace ttsremote {
namespace {

using test::hostWindow;
using test::kMax;
using test::kMin;
using test::kPath;
using test::ms;
using test::plainString;
using test::Step;

// Makes the Calvaro call against a desktop that runs on simulated time, then checks the trace it
// left: window looks, key and mouse events, clipboard and cursor. The desktop and its reactions
// have to be in place before run(), because the dialog that ends the call's first wait opens only
// as a reaction to a click. Parameterized suites vary saveText and the window bounds; the
// remaining tests vary which other windows are on screen while the call waits.
class CalvaroCall : public test::ExportCall<std::int64_t(std::int64_t, const char*)> {
 protected:
  CalvaroCall() : ExportCall("Calvaro", "VoiSona Talk") {}
  // Tests that leave saveText at 0 get the single click at B, so their wait starts at 160 ms
  // instead of 210 ms.
  std::int64_t run(std::int64_t saveText = 0, const char* path = kPath) {
    return execute(saveText, path);
  }
};

template <typename Case>
using CalvaroCase = test::WithCases<CalvaroCall, Case>;

TEST_F(CalvaroCall, ExportsThroughACooperatingVoiSonaTalk) {
  test::installVoiSonaTalk();
  EXPECT_EQ(run(1, kPath), 1);
  const std::string path = kPath;
  // The look at 110 ms gives the bounds for both clicks. The path is on the clipboard before the
  // wait begins; looks then follow every 50 ms until the dialog opens at 510 ms, 300 ms after B's
  // release. The keys start 150 ms after the look that finds it. The second 0x4C press is still
  // sent although the first has closed the dialog, and the look at 1360 ms ends the second wait at
  // once.
  EXPECT_EQ(test::timeline(), (std::vector<Step>{
      {0, "window-list 2"},
      {0, "activate 501"},
      {ms(10), "key-down 0x76 -"},
      {ms(110), "key-up 0x76 -"},
      {ms(110), "window-list 2"},
      {ms(110), "mouse-down (500,762)"},
      {ms(160), "mouse-up (500,762)"},
      {ms(160), "mouse-down (500,780)"},
      {ms(210), "mouse-up (500,780)"},
      {ms(210), "clipboard " + path},
      {ms(210), "window-list 2"},
      {ms(260), "window-list 2"},
      {ms(310), "window-list 2"},
      {ms(360), "window-list 2"},
      {ms(410), "window-list 2"},
      {ms(460), "window-list 2"},
      {ms(510), "window-open dialog"},
      {ms(510), "window-list 3"},
      {ms(660), "key-down 0x05 0x120000"},
      {ms(760), "key-up 0x05 0x120000"},
      {ms(860), "key-down 0x09 0x100000"},
      {ms(960), "key-up 0x09 0x100000"},
      {ms(1010), "key-up 0x37 -"},
      {ms(1060), "key-down 0x4C -"},
      {ms(1060), "window-close dialog"},
      {ms(1160), "key-up 0x4C -"},
      {ms(1260), "key-down 0x4C -"},
      {ms(1360), "key-up 0x4C -"},
      {ms(1360), "window-list 2"},
      {ms(1410), "cursor-move (720,450)"},
  }));
  // The call returns as soon as the cursor is back; no further wait follows.
  EXPECT_EQ(sim::now(), ms(1410));
  for (const auto& event : sim::posted()) EXPECT_EQ(event.to, "VoiSona Talk");
  // The path stays on the clipboard after the call; earlier contents are not put back.
  EXPECT_EQ(sim::clipboard(), plainString(kPath));
  EXPECT_EQ(sim::cursor(), (platform::Point{720, 450}));
}

// The mouse field holds the complete list of expected mouse steps, so an extra click fails the
// test as surely as a missing one.
struct SaveTextCase {
  const char* name;
  std::int64_t saveText;
  std::vector<Step> mouse;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const SaveTextCase& c, std::ostream* os) { *os << c.name; }

using CalvaroClicks = CalvaroCase<SaveTextCase>;

// With two clicks, B's press follows A's release at once.
TEST_P(CalvaroClicks, AreTwoOnlyWhenSaveTextIsOne) {
  test::installVoiSonaTalk();
  EXPECT_EQ(run(GetParam().saveText), 1);
  EXPECT_EQ(test::stepsOf("mouse-"), GetParam().mouse);
}

// Without the click at A, B's press moves up to 110 ms, right at the second look. The button is
// still held for 50 ms.
const std::vector<Step> kClickAtBOnly{{ms(110), "mouse-down (500,780)"},
                                      {ms(160), "mouse-up (500,780)"}};

// Only exactly 1 adds the click at A. The values 2 and -1 rule out a test for nonzero, and -1 also
// rules out a test of the lowest bit.
INSTANTIATE_TEST_SUITE_P(
    SaveText, CalvaroClicks,
    testing::Values(SaveTextCase{"one",
                                 1,
                                 {{ms(110), "mouse-down (500,762)"},
                                  {ms(160), "mouse-up (500,762)"},
                                  {ms(160), "mouse-down (500,780)"},
                                  {ms(210), "mouse-up (500,780)"}}},
                    SaveTextCase{"zero", 0, kClickAtBOnly},
                    SaveTextCase{"two", 2, kClickAtBOnly},
                    SaveTextCase{"minus_one", -1, kClickAtBOnly},
                    SaveTextCase{"lowest", kMin, kClickAtBOnly},
                    SaveTextCase{"highest", kMax, kClickAtBOnly}),
    [](const auto& info) { return std::string(info.param.name); });

// Both points share cx, the window's X plus half its width. yA adds a half, a quarter, an eighth
// and a sixteenth of the height to Y, and yB adds one more halving.
struct PointsCase {
  const char* name;
  std::int64_t x, y, width, height;
  std::int64_t cx, yA, yB;
};
void PrintTo(const PointsCase& c, std::ostream* os) { *os << c.name; }

using CalvaroClickPoints = CalvaroCase<PointsCase>;

// Without a stand-in the main window is clicked, and no dialog follows.
TEST_P(CalvaroClickPoints, ComeFromTheBoundsOfTheFirstVoiSonaTalkWindow) {
  const auto& c = GetParam();
  test::setUpEditorDesktop("VoiSona Talk", c.x, c.y, c.width, c.height);
  // saveText is 1 so that both points get clicked. The result is -1 because no dialog ever
  // appears, yet the clicks have been posted by then.
  EXPECT_EQ(run(1), -1);
  // Expected values are kept as 64-bit integers and converted only here; near the ends of the
  // range the conversion rounds, so kMax becomes 2^63.
  const double cx = static_cast<double>(c.cx);
  const platform::Point a{cx, static_cast<double>(c.yA)};
  const platform::Point b{cx, static_cast<double>(c.yB)};
  using Click = std::pair<sim::Nanoseconds, platform::Point>;
  std::vector<Click> clicks;
  // Key events are in the same list and are skipped, since only the clicks' points and times
  // matter here.
  for (const auto& event : sim::posted()) {
    if (!event.keyboard) clicks.emplace_back(event.t, event.point);
  }
  EXPECT_EQ(clicks, (std::vector<Click>{{ms(110), a}, {ms(160), a}, {ms(160), b}, {ms(210), b}}));
}

// Where a sum would leave the 64-bit range, the expected coordinate stays at the limit instead of
// wrapping: kMax plus half of kMax is still kMax. An odd width is halved downwards, so 801 adds
// 400.
INSTANTIATE_TEST_SUITE_P(
    Bounds, CalvaroClickPoints,
    testing::Values(
        // Offsets 300 + 150 + 75 + 37 = 562 and 562 + 18 = 580.
        PointsCase{"x100_y50_801x600", 100, 50, 801, 600, 500, 612, 630},
        // 15 + 7 + 3 + 1 and a last halving of 0: both points at Y + 26.
        PointsCase{"height_31", 0, 40, 100, 31, 50, 66, 66},
        // A display left of the main one: X is added unchanged.
        PointsCase{"negative_x", -1200, 100, 801, 600, -800, 662, 680},
        PointsCase{"empty_window", 10, 20, 0, 0, 10, 20, 20},
        PointsCase{"top_end_of_range", kMax, kMax, kMax, kMax, kMax, kMax, kMax},
        PointsCase{"bottom_end_of_range", kMin, kMin, kMin, kMin, kMin, kMin, kMin},
        // Sums that stay in range: -2^63 + (2^62 - 1) + (2^61 - 1) + (2^60 - 1) + (2^59 - 1),
        // then + (2^58 - 1).
        PointsCase{"far_edges_opposite_sizes", kMax, kMin, kMin, kMax, kMax / 2,
                   -(std::int64_t{1} << 59) - 4, -(std::int64_t{1} << 58) - 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Another application's window opens in the middle of the wait; only the editor's dialog ends it.
TEST_F(CalvaroCall, AnotherApplicationsWindowDoesNotEndTheWait) {
  // The late dialog leaves room for the notice: B's release at 160 ms opens the notice at 260 ms
  // and the dialog at 1160 ms.
  test::installVoiSonaTalk({.dialogOpensAfter = ms(1000)});
  sim::Reaction notice;
  notice.on = sim::Trigger::mouseUp;
  notice.after = ms(100);
  notice.open = test::window("notice", "Notifier", 700, 0, 0, 300, 80);
  sim::addReaction(notice);
  EXPECT_EQ(run(0), 1);
  // The counts cover windows of all applications. At 260 ms the total reaches 3, the same total at
  // which the dialog ends the wait in the plain export, yet the looks go on until 1160 ms.
  EXPECT_EQ(test::stepsOf("window-"), (std::vector<Step>{
      {0, "window-list 2"},
      {ms(110), "window-list 2"},
      {ms(160), "window-list 2"},
      {ms(210), "window-list 2"},
      {ms(260), "window-open notice"},
      {ms(260), "window-list 3"},
      {ms(310), "window-list 3"}, {ms(360), "window-list 3"}, {ms(410), "window-list 3"},
      {ms(460), "window-list 3"}, {ms(510), "window-list 3"}, {ms(560), "window-list 3"},
      {ms(610), "window-list 3"}, {ms(660), "window-list 3"}, {ms(710), "window-list 3"},
      {ms(760), "window-list 3"}, {ms(810), "window-list 3"}, {ms(860), "window-list 3"},
      {ms(910), "window-list 3"}, {ms(960), "window-list 3"}, {ms(1010), "window-list 3"},
      {ms(1060), "window-list 3"}, {ms(1110), "window-list 3"},
      {ms(1160), "window-open dialog"},
      {ms(1160), "window-list 4"},
      {ms(1710), "window-close dialog"},
      {ms(2010), "window-list 3"},
  }));
  EXPECT_EQ(test::timesOf("key-down 0x05"), std::vector<sim::Nanoseconds>{ms(1310)});
}

// Two editor windows at the clicks: only the front one is clicked, and the dialog must make three.
TEST_F(CalvaroCall, TwoEditorWindowsMakeTheDialogTheThird) {
  // The main window comes before the palette, so it is the front one, and its bounds put B at
  // (500,780): 100 + 400 across, 200 + 580 down.
  test::setUpDesktop(
      {hostWindow(), test::window("main", "VoiSona Talk", test::kEditorPid, 100, 200, 800, 600),
       test::window("palette", "VoiSona Talk", test::kEditorPid, 1000, 100, 200, 300)});
  test::installVoiSonaTalk();
  EXPECT_EQ(run(0), 1);
  EXPECT_EQ(test::stepsOf("mouse-"), kClickAtBOnly);
  std::vector<sim::Nanoseconds> looks;
  for (const auto t : test::timesOf("window-list")) {
    // The limits leave out the looks at 0 and 110 ms, before the wait, and the later one that
    // finds the dialog closed.
    if (t >= ms(160) && t <= ms(460)) looks.push_back(t);
  }
  // The first look, with two editor windows, does not end the wait; the dialog at 0.46 s does.
  EXPECT_EQ(looks, test::every(ms(160), ms(50), 7));
  // The rest keeps its usual distance from the look that found the dialog: first key after 150 ms,
  // cursor back after 900 ms.
  EXPECT_EQ(test::timesOf("key-down 0x05"), std::vector<sim::Nanoseconds>{ms(610)});
  EXPECT_EQ(test::timesOf("cursor-move"), std::vector<sim::Nanoseconds>{ms(1360)});
}

}  // namespace
}  // namespace ttsremote
