#include <gtest/gtest.h>

#include "clipboard.h"
#include "cursor.h"
#include "sim.h"
#include "support/plugin.h"

namespace ttsremote {
namespace {

class Cursor : public testing::Test {
 protected:
  void SetUp() override { test::setUpDesktop({}); }
};

TEST_F(Cursor, SaveFlipsTheMouseLocationByTheMainScreenHeight) {
  // Mouse at AppKit (100, 700) on a 900-high main screen is event point (100, 200). The frame's
  // origin plays no part.
  sim::setMainScreen(platform::Rect{0, 300, 1440, 900});
  sim::setCursor({100, 200});
  Desktop desktop;
  const auto saved = saveCursor(desktop);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (platform::Point{100, 200}));
  EXPECT_EQ(test::recordsOf(sim::Op::mouseLocation)[0].point, (platform::Point{100, 700}));
}

TEST_F(Cursor, RestoreMovesOnDisplay0WithoutAnEvent) {
  {
    Desktop desktop;
    restoreCursor(desktop, platform::Point{12.5, -40});
  }
  const auto moves = test::recordsOf(sim::Op::moveCursor);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].display, 0u);
  EXPECT_EQ(moves[0].point, (platform::Point{12.5, -40}));
  EXPECT_TRUE(sim::posted().empty());
  EXPECT_EQ(sim::cursor(), (platform::Point{12.5, -40}));
}

TEST_F(Cursor, WithoutAMainScreenNothingIsSavedAndNothingPutBack) {
  sim::setFaults({.noMainScreen = true});
  sim::setCursor({100, 200});
  Desktop desktop;
  const auto saved = saveCursor(desktop);
  EXPECT_FALSE(saved);
  restoreCursor(desktop, saved);
  EXPECT_TRUE(test::recordsOf(sim::Op::moveCursor).empty());
  EXPECT_EQ(sim::cursor(), (platform::Point{100, 200}));
}

struct ClipboardCase {
  const char* name;
  std::string text;
};
void PrintTo(const ClipboardCase& c, std::ostream* os) { *os << c.name; }


class Clipboard : public testing::TestWithParam<ClipboardCase> {};

TEST_P(Clipboard, HoldsOnlyThePlainStringAfterwards) {
  test::setUpDesktop({});
  sim::setClipboard({{"public.html", "<b>x</b>"}, {"public.utf8-plain-text", "old"}});
  {
    Desktop desktop;
    putClipboardText(desktop, GetParam().text);
  }
  EXPECT_EQ(sim::clipboard(),
            (std::vector<sim::ClipboardItem>{{"public.utf8-plain-text", GetParam().text}}));
  const auto ops = sim::record();
  std::vector<sim::Op> clipboardOps;
  for (const auto& r : ops) {
    if (r.op == sim::Op::clearClipboard || r.op == sim::Op::setClipboard) clipboardOps.push_back(r.op);
  }
  EXPECT_EQ(clipboardOps, (std::vector<sim::Op>{sim::Op::clearClipboard, sim::Op::setClipboard}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Clipboard,
                         testing::Values(ClipboardCase{"text", "/tmp/out.wav"},
                                         ClipboardCase{"empty", ""},
                                         ClipboardCase{"non_ascii", "こんにちは\xEF\xBF\xBD"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
