// libBrennick, loaded as a host loads it, against a stand-in Voicepeak on the simulated desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "sim.h"
#include "standin.h"
#include "support/plugin.h"
#include "timeline.h"

namespace ttsremote {
namespace {

using test::kMax;
using test::kMin;
using test::kPath;
using test::ms;
using test::plainString;
using test::Step;

constexpr const char* kText = "hello";

class BrennickCall : public test::ExportCall<std::int64_t(std::int64_t, const char*, const char*)> {
 protected:
  BrennickCall() : ExportCall("Brennick", "Voicepeak") {}
  std::int64_t run(std::int64_t type = 0, const char* now = kText, const char* path = kPath) {
    return execute(type, now, path);
  }
};

template <typename Case>
using BrennickCase = test::WithCases<BrennickCall, Case>;

// Two Voicepeak windows at the second look (the main window and the export window in front of
// it): the export window is clicked, the file dialog makes three, its closing two, and the
// export window's closing one.
TEST_F(BrennickCall, ExportsThroughACooperatingVoicepeak) {
  test::installVoicepeak();
  EXPECT_EQ(run(0, kText, kPath), 1);
  const std::string path = kPath;
  EXPECT_EQ(test::timeline(), (std::vector<Step>{
      {0, "window-list 2"},
      {0, "activate 501"},
      {ms(10), "key-down 0x2E 0x100000"},
      {ms(60), "window-open export"},
      {ms(110), "key-up 0x2E 0x100000"},
      {ms(110), "clipboard hello"},
      {ms(110), "window-list 3"},
      {ms(110), "mouse-down (620,390)"},
      {ms(120), "mouse-up (620,390)"},
      {ms(120), "key-down 0x00 0x100000"},
      {ms(220), "key-up 0x00 0x100000"},
      {ms(320), "key-down 0x09 0x100000"},
      {ms(420), "key-up 0x09 0x100000"},
      {ms(420), "mouse-down (700,643)"},
      {ms(430), "mouse-up (700,643)"},
      {ms(430), "clipboard " + path},
      {ms(430), "window-list 3"},
      {ms(480), "window-list 3"},
      {ms(530), "window-list 3"},
      {ms(580), "window-list 3"},
      {ms(630), "window-list 3"},
      {ms(680), "window-list 3"},
      {ms(730), "window-list 3"},
      {ms(780), "window-list 3"},
      {ms(830), "window-open dialog"},
      {ms(830), "window-list 4"},
      {ms(980), "key-down 0x05 0x120000"},
      {ms(1080), "key-up 0x05 0x120000"},
      {ms(1180), "key-down 0x09 0x100000"},
      {ms(1280), "key-up 0x09 0x100000"},
      {ms(1330), "key-up 0x37 -"},
      {ms(1380), "key-down 0x4C -"},
      {ms(1380), "window-close dialog"},
      {ms(1480), "key-up 0x4C -"},
      {ms(1580), "key-down 0x4C -"},
      {ms(1680), "key-up 0x4C -"},
      {ms(1680), "window-list 3"},
      {ms(1730), "cursor-move (720,450)"},
      {ms(1730), "window-list 3"},
      {ms(1830), "window-list 3"},
      {ms(1880), "window-close export"},
      {ms(1930), "window-list 2"},
  }));
  EXPECT_EQ(sim::now(), ms(2030));
  for (const auto& event : sim::posted()) EXPECT_EQ(event.to, "Voicepeak");
  // The earlier clipboard is gone for good; the path stays for the host.
  EXPECT_EQ(sim::clipboard(), plainString(kPath));
  EXPECT_EQ(sim::cursor(), (platform::Point{720, 450}));
}

struct TypeCase {
  const char* name;
  std::int64_t type;
  const char* flags;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

using BrennickOpeningShortcut = BrennickCase<TypeCase>;

TEST_P(BrennickOpeningShortcut, CarriesTheFlagsOfTypeOnDownAndUp) {
  test::installVoicepeak();
  EXPECT_EQ(run(GetParam().type), 1);
  const auto keys = test::stepsOf("key-");
  ASSERT_GE(keys.size(), 2u);
  const std::string flags = GetParam().flags;
  EXPECT_EQ(keys[0], (Step{ms(10), "key-down 0x2E " + flags}));
  EXPECT_EQ(keys[1], (Step{ms(110), "key-up 0x2E " + flags}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, BrennickOpeningShortcut,
    testing::Values(TypeCase{"one_adds_shift", 1, "0x120000"},
                    TypeCase{"zero", 0, "0x100000"},
                    TypeCase{"two", 2, "0x100000"},
                    TypeCase{"minus_one", -1, "0x100000"},
                    TypeCase{"lowest", kMin, "0x100000"},
                    TypeCase{"highest", kMax, "0x100000"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PointsCase {
  const char* name;
  std::int64_t x, y, width, height;
  std::int64_t x1, y1, x2, y2;
};
void PrintTo(const PointsCase& c, std::ostream* os) { *os << c.name; }

using BrennickClickPoints = BrennickCase<PointsCase>;

// Without a stand-in the main window is the one clicked, and no dialog follows.
TEST_P(BrennickClickPoints, ComeFromTheBoundsOfTheFirstVoicepeakWindow) {
  const auto& c = GetParam();
  test::setUpEditorDesktop("Voicepeak", c.x, c.y, c.width, c.height);
  EXPECT_EQ(run(), -1);
  const platform::Point point1{static_cast<double>(c.x1), static_cast<double>(c.y1)};
  const platform::Point point2{static_cast<double>(c.x2), static_cast<double>(c.y2)};
  const auto mouse = sim::posted();
  std::vector<std::pair<sim::Nanoseconds, platform::Point>> clicks;
  for (const auto& event : mouse) {
    if (!event.keyboard) clicks.emplace_back(event.t, event.point);
  }
  using Click = std::pair<sim::Nanoseconds, platform::Point>;
  EXPECT_EQ(clicks, (std::vector<Click>{{ms(110), point1}, {ms(120), point1},
                                        {ms(420), point2}, {ms(430), point2}}));
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BrennickClickPoints,
    testing::Values(
        PointsCase{"x100_y200_800x600", 100, 200, 800, 600, 500, 400, 600, 762},
        // Each term truncated on its own: 50 + 12 across, 50 + 25 + 12 + 6 down.
        PointsCase{"x0_y25_101x101", 0, 25, 101, 101, 50, 58, 62, 118},
        // A display left of the main one: X is added unchanged, only the size is divided.
        PointsCase{"negative_x", -1500, 200, 800, 600, -1100, 400, -1000, 762},
        PointsCase{"negative_x_odd_width", -1201, 0, 801, 31, -801, 10, -701, 26},
        PointsCase{"empty_window", 10, 20, 0, 0, 10, 20, 10, 20},
        PointsCase{"top_end_of_range", kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax},
        PointsCase{"bottom_end_of_range", kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin},
        // Sums that stay in range: point 2's y is -2^63 + (2^62 - 1) + (2^61 - 1) + (2^60 - 1)
        // + (2^59 - 1).
        PointsCase{"far_edges_opposite_sizes", kMax, kMin, kMin, kMax, kMax / 2, kMin + kMax / 3,
                   kMax / 2 + kMin / 8, -(std::int64_t{1} << 59) - 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the clipboard write lies between the shortcut's key up and the second look: the export
// window must already be on screen by the key up.
TEST_F(BrennickCall, LooksAgainRightAfterTheShortcutsKeyUp) {
  test::installVoicepeak();
  EXPECT_EQ(run(), 1);
  const auto records = sim::record();
  std::size_t keyUp = 0;
  while (keyUp < records.size() &&
         !(records[keyUp].op == sim::Op::post && records[keyUp].keyboard &&
           records[keyUp].key == 0x2E && !records[keyUp].down)) {
    ++keyUp;
  }
  ASSERT_LT(keyUp, records.size());
  std::size_t look = keyUp + 1;
  std::vector<sim::Op> between;
  while (look < records.size() && records[look].op != sim::Op::windowList) {
    between.push_back(records[look++].op);
  }
  ASSERT_LT(look, records.size());
  EXPECT_EQ(between, (std::vector<sim::Op>{sim::Op::releaseEvent, sim::Op::releaseSource,
                                           sim::Op::clearClipboard, sim::Op::setClipboard}));
  EXPECT_EQ(records[look].t, records[keyUp].t);
  EXPECT_EQ(records[look].windowCount, 3u);
}

// Even when the first keypad Enter already closes the dialog, a second one goes before the
// second wait's first look.
TEST_F(BrennickCall, PressesKeypadEnterTwiceBeforeTheSecondWaitLooks) {
  test::installVoicepeak();
  EXPECT_EQ(run(), 1);
  const auto steps = test::timeline();
  auto dialogSeen = std::find(steps.begin(), steps.end(), Step{ms(830), "window-list 4"});
  ASSERT_NE(dialogSeen, steps.end());
  auto nextLook = std::find_if(dialogSeen + 1, steps.end(), [](const Step& step) {
    return step.what.starts_with("window-list");
  });
  ASSERT_NE(nextLook, steps.end());
  EXPECT_EQ(std::vector<Step>(dialogSeen + 1, nextLook + 1), (std::vector<Step>{
      {ms(980), "key-down 0x05 0x120000"},
      {ms(1080), "key-up 0x05 0x120000"},
      {ms(1180), "key-down 0x09 0x100000"},
      {ms(1280), "key-up 0x09 0x100000"},
      {ms(1330), "key-up 0x37 -"},
      {ms(1380), "key-down 0x4C -"},
      {ms(1380), "window-close dialog"},
      {ms(1480), "key-up 0x4C -"},
      {ms(1580), "key-down 0x4C -"},
      {ms(1680), "key-up 0x4C -"},
      {ms(1680), "window-list 3"},
  }));
}

struct FinalWaitCase {
  const char* name;
  std::optional<sim::Nanoseconds> exportWindowClosesAfter;  // after the dialog, at 1.38 s
  std::int64_t result;
  std::vector<sim::Nanoseconds> looks;  // after the cursor went back at 1.73 s
  sim::Nanoseconds end;
};
void PrintTo(const FinalWaitCase& c, std::ostream* os) { *os << c.name; }

using BrennickFinalWait = BrennickCase<FinalWaitCase>;

TEST_P(BrennickFinalWait, WaitsForTheExportWindowToClose) {
  const auto& c = GetParam();
  test::installVoicepeak({.exportWindowClosesAfter = c.exportWindowClosesAfter});
  EXPECT_EQ(run(), c.result);
  // The cursor goes back before the last wait, whatever it ends with.
  EXPECT_EQ(test::stepsOf("cursor-move"),
            (std::vector<Step>{{ms(1730), "cursor-move (720,450)"}}));
  std::vector<sim::Nanoseconds> looks;
  for (const auto t : test::timesOf("window-list")) {
    if (t >= ms(1730)) looks.push_back(t);
  }
  EXPECT_EQ(looks, c.looks);
  EXPECT_EQ(sim::now(), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    ExportWindow, BrennickFinalWait,
    testing::Values(
        // Gone with the dialog: the second wait's look already counts one window, fewer than
        // two, and the call ends without another look.
        FinalWaitCase{"closes_with_the_dialog", 0, 1, {}, ms(1730)},
        FinalWaitCase{"closes_later", ms(500), 1, {ms(1730), ms(1830), ms(1930)}, ms(2030)},
        // The 600th look, at 61.63 s, is the last.
        FinalWaitCase{"closes_by_the_last_look", ms(61630 - 1380), 1,
                      test::every(ms(1730), ms(100), 600), ms(61730)},
        FinalWaitCase{"closes_after_the_last_look", ms(61631 - 1380), -1,
                      test::every(ms(1730), ms(100), 600), ms(61730)},
        FinalWaitCase{"never_closes", std::nullopt, -1, test::every(ms(1730), ms(100), 600),
                      ms(61730)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
