// The simulated desktop's own behaviour: reactions that stand in for an editor, the virtual
// clock, and how it records.

#include <gtest/gtest.h>

#include "automation.h"
#include "sim.h"
#include "support/plugin.h"

namespace ttsremote {
namespace {

using platform::Rect;
using sim::Op;
using sim::Reaction;
using sim::Trigger;

constexpr sim::Nanoseconds kMs = 1'000'000;

sim::Window dialog(std::string id = "dialog") {
  return test::window(std::move(id), "Voicepeak", test::kEditorPid, 300, 250, 640, 420);
}

Reaction opensOn(Trigger on, sim::Nanoseconds after, std::string id = "dialog") {
  Reaction r;
  r.on = on;
  r.after = after;
  r.open = dialog(std::move(id));
  return r;
}

std::vector<std::string> windowIds() {
  std::vector<std::string> ids;
  for (const auto& w : sim::windows()) ids.push_back(w.id);
  return ids;
}

class Reactions : public testing::Test {
 protected:
  void SetUp() override { test::setUpEditorDesktop("Voicepeak"); }
};

TEST_F(Reactions, ADelayedOpenTakesEffectAtItsTimeInsideAPause) {
  Reaction r = opensOn(Trigger::keyDown, 50 * kMs);
  r.key = 0x2E;
  sim::addReaction(r);
  Desktop desktop;
  keyDown(desktop, 0x2E, kCommand);
  EXPECT_EQ(countTargetWindows(desktop, "Voicepeak"), 1);  // not yet
  pause(desktop, 0.1);
  EXPECT_EQ(countTargetWindows(desktop, "Voicepeak"), 2);
  const auto opened = test::recordsOf(Op::windowOpen);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].t, 50 * kMs);
  EXPECT_EQ(opened[0].windowId, "dialog");
  EXPECT_EQ(opened[0].owner, "Voicepeak");
  EXPECT_EQ(windowIds().front(), "dialog");  // opened at the front
}

TEST_F(Reactions, WithoutDelayTheWindowIsThereRightAfterThePost) {
  sim::addReaction(opensOn(Trigger::keyUp, 0));
  Desktop desktop;
  keyUp(desktop, 0x2E);
  EXPECT_EQ(countTargetWindows(desktop, "Voicepeak"), 2);
}

TEST_F(Reactions, FireOnceUnlessRepeat) {
  Reaction once = opensOn(Trigger::keyDown, 0, "once");
  Reaction repeat;
  repeat.on = Trigger::keyDown;
  repeat.repeat = true;
  repeat.close = "main";
  sim::addReaction(once);
  sim::addReaction(repeat);
  Desktop desktop;
  keyDown(desktop, 1);
  EXPECT_EQ(test::recordsOf(Op::windowOpen).size(), 1u);
  EXPECT_EQ(test::recordsOf(Op::windowClose).size(), 1u);
  sim::setWindows({test::window("main", "Voicepeak", 501, 0, 0, 10, 10)});
  keyDown(desktop, 1);
  EXPECT_EQ(test::recordsOf(Op::windowOpen).size(), 1u);
  EXPECT_EQ(test::recordsOf(Op::windowClose).size(), 2u);
}

TEST_F(Reactions, KeyAndFlagsMatchExactly) {
  Reaction r = opensOn(Trigger::keyDown, 0);
  r.key = 0x4C;
  r.flags = 0;
  sim::addReaction(r);
  Desktop desktop;
  keyDown(desktop, 0x4C, kCommand);  // flags differ
  keyDown(desktop, 0x4D);            // key differs
  keyUp(desktop, 0x4C);              // kind differs
  EXPECT_TRUE(test::recordsOf(Op::windowOpen).empty());
  keyDown(desktop, 0x4C);
  EXPECT_EQ(test::recordsOf(Op::windowOpen).size(), 1u);
}

struct PointCase {
  const char* name;
  platform::Point point;
  bool reacts;
};
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

// The "main" editor window is at (100, 200), 800 x 600; the button rectangle at (480, 700), 40 x 20.
class MouseReaction : public testing::TestWithParam<PointCase> {};

TEST_P(MouseReaction, MatchesInsideTheWindowAndTheRectangle) {
  test::setUpEditorDesktop("Voicepeak");
  Reaction r = opensOn(Trigger::mouseUp, 0);
  r.in = "main";
  r.at = Rect{480, 700, 40, 20};
  sim::addReaction(r);
  {
    Desktop desktop;
    leftClickUp(desktop, GetParam().point);
  }
  EXPECT_EQ(test::recordsOf(Op::windowOpen).size(), GetParam().reacts ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseReaction,
                         testing::Values(PointCase{"inside", {500, 710}, true},
                                         PointCase{"left_top_edges_inside", {480, 700}, true},
                                         PointCase{"right_edge_outside", {520, 710}, false},
                                         PointCase{"bottom_edge_outside", {500, 720}, false},
                                         PointCase{"outside_rectangle", {300, 300}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reactions, InMatchesOnlyWhileTheWindowIsThere) {
  Reaction r = opensOn(Trigger::mouseDown, 0);
  r.in = "dialog";
  sim::addReaction(r);
  Desktop desktop;
  leftClickDown(desktop, {400, 300});
  EXPECT_TRUE(test::recordsOf(Op::windowOpen).empty());
}

TEST_F(Reactions, AClosingWindowCanCloseAnother) {
  // The shape of an export: a dialog closes under keypad Enter, and the export window follows
  // half a second later.
  sim::setWindows({dialog(), dialog("export"), test::window("main", "Voicepeak", 501, 0, 0, 9, 9)});
  Reaction enter;
  enter.on = Trigger::keyDown;
  enter.key = 0x4C;
  enter.close = "dialog";
  Reaction follow;
  follow.on = Trigger::windowClose;
  follow.of = "dialog";
  follow.after = 500 * kMs;
  follow.close = "export";
  sim::addReaction(enter);
  sim::addReaction(follow);
  Desktop desktop;
  keyDown(desktop, 0x4C);
  EXPECT_EQ(windowIds(), (std::vector<std::string>{"export", "main"}));
  pause(desktop, 0.4);
  EXPECT_EQ(countTargetWindows(desktop, "Voicepeak"), 2);
  pause(desktop, 0.2);
  EXPECT_EQ(countTargetWindows(desktop, "Voicepeak"), 1);
  const auto closed = test::recordsOf(Op::windowClose);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].t, 0);
  EXPECT_EQ(closed[1].t, 500 * kMs);
  EXPECT_EQ(closed[1].windowId, "export");
}

TEST_F(Reactions, ReactionsInOnePauseComeInTimeOrder) {
  Reaction late = opensOn(Trigger::keyDown, 80 * kMs, "late");
  Reaction early = opensOn(Trigger::keyDown, 20 * kMs, "early");
  sim::addReaction(late);
  sim::addReaction(early);
  Desktop desktop;
  keyDown(desktop, 1);
  pause(desktop, 1.0);
  const auto opened = test::recordsOf(Op::windowOpen);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].windowId, "early");
  EXPECT_EQ(opened[1].windowId, "late");
  EXPECT_EQ(sim::now(), 1000 * kMs);
}

// Reactions that set each other off, as a desktop file may hold them by mistake (or on purpose).
// Each case starts with a key-down that opens "a" once; the rest is the loop.
Reaction opens(Trigger on, std::string id, sim::Nanoseconds after = 0, bool repeat = true) {
  Reaction r = opensOn(on, after, std::move(id));
  r.repeat = repeat;
  if (on == Trigger::windowOpen || on == Trigger::windowClose) r.of = "a";
  return r;
}

Reaction closes(Trigger on, std::string id) {
  Reaction r;
  r.on = on;
  r.of = "a";
  r.repeat = true;
  r.close = std::move(id);
  return r;
}

struct LoopCase {
  const char* name;
  std::vector<Reaction> loop;  // after reactions[0], the key-down that starts it
  sim::Runaway::Bound bound;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class ReactionLoops : public testing::TestWithParam<LoopCase> {};

TEST_P(ReactionLoops, AreStoppedAtABoundAndTheCallGoesOn) {
  test::setUpEditorDesktop("Voicepeak");
  sim::addReaction(opensOn(Trigger::keyDown, 0, "a"));
  for (const auto& r : GetParam().loop) sim::addReaction(r);
  {
    Desktop desktop;
    keyDown(desktop, 0x2E);
    pause(desktop, 1.0);
  }
  EXPECT_EQ(sim::now(), 1000 * kMs);  // the call's own pause ran to its end
  EXPECT_EQ(sim::openContexts(), 0u);

  const auto runaway = sim::runaway();
  ASSERT_TRUE(runaway);
  EXPECT_EQ(runaway->bound, GetParam().bound);
  ASSERT_TRUE(runaway->reaction);
  EXPECT_GE(*runaway->reaction, 1u);  // one of the loop, not the key-down that started it
  EXPECT_LE(*runaway->reaction, GetParam().loop.size());

  const auto record = sim::record();
  EXPECT_LE(record.size() * sizeof(sim::Record), sim::kMaxRecordBytes + 64 * sizeof(sim::Record));
  // Stopped for good: no reaction acts after that.
  const auto opened = test::recordsOf(Op::windowOpen).size();
  {
    Desktop desktop;
    keyDown(desktop, 0x2E);
    pause(desktop, 0.1);
  }
  EXPECT_EQ(test::recordsOf(Op::windowOpen).size(), opened);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReactionLoops,
    testing::Values(
        // The window's opening opens it again, at once.
        LoopCase{"reopens_itself", {opens(Trigger::windowOpen, "a")}, sim::Runaway::Bound::instant},
        // Its opening closes it, and its closing opens it.
        LoopCase{"open_close_pair",
                 {closes(Trigger::windowOpen, "a"), opens(Trigger::windowClose, "a")},
                 sim::Runaway::Bound::instant},
        // A nanosecond each time: time moves, but the record fills.
        LoopCase{"one_nanosecond_each", {opens(Trigger::windowOpen, "a", 1)},
                 sim::Runaway::Bound::record},
        // Two answers at once to every opening: the instant bound, whatever its own delay.
        LoopCase{"fans_out",
                 {opens(Trigger::windowOpen, "a", 1), opens(Trigger::windowOpen, "a", 1)},
                 sim::Runaway::Bound::instant},
        // Every step of a nanosecond leaves two actions waiting for a time that never comes.
        LoopCase{"waits_pile_up",
                 {opens(Trigger::windowOpen, "a", 1), opens(Trigger::windowOpen, "b", 10 * sim::kSecond),
                  opens(Trigger::windowOpen, "b", 10 * sim::kSecond)},
                 sim::Runaway::Bound::pending}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReactionLoops, AreNamedAsTheDesktopFilePlacesThem) {
  test::setUpEditorDesktop("Voicepeak");
  sim::addReaction(opensOn(Trigger::keyDown, 0, "a"));
  sim::addReaction(opens(Trigger::windowOpen, "a"));
  {
    Desktop desktop;
    pause(desktop, 0.05);
    keyDown(desktop, 0x2E);
  }
  const auto runaway = sim::runaway();
  ASSERT_TRUE(runaway);
  EXPECT_EQ(sim::runawayText(*runaway),
            "reactions[1] (on open of \"a\": open \"a\", repeating) set off more than 10000 "
            "actions at 0.05 s without virtual time moving: a reaction loop");
  sim::reset();
  EXPECT_FALSE(sim::runaway());
}

TEST(ReactionLoops, ARepeatingReactionOfAnEditorIsNoLoop) {
  // keypad Enter closes and reopens the dialog each time, as a stubborn editor would.
  test::setUpEditorDesktop("Voicepeak");
  Reaction enter = opensOn(Trigger::keyDown, 10 * kMs);
  enter.key = 0x4C;
  enter.repeat = true;
  sim::addReaction(enter);
  {
    Desktop desktop;
    for (int i = 0; i < 41; ++i) keyPress(desktop, 0x4C, 0.1);
  }
  EXPECT_EQ(test::recordsOf(Op::windowOpen).size(), 41u);
  EXPECT_FALSE(sim::runaway());
}

TEST(VirtualClock, PausesAddUpExactlyAndOddValuesDoNotRunItBackwards) {
  test::setUpDesktop({});
  Desktop desktop;
  for (int i = 0; i < 81; ++i) pause(desktop, 0.05);
  EXPECT_EQ(sim::now(), 4050 * kMs);
  pause(desktop, -1.0);
  pause(desktop, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(sim::now(), 4050 * kMs);
}

TEST(Record, PostsNameTheApplicationInFrontAndActivationChangesIt) {
  test::setUpEditorDesktop("Voicepeak");
  {
    Desktop desktop;
    keyDown(desktop, 1);
    activateTarget(desktop, test::kEditorPid);
    keyDown(desktop, 1);
  }
  const auto posted = sim::posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].to, "ttsremote");
  EXPECT_EQ(posted[1].to, "Voicepeak");
  EXPECT_EQ(sim::openContexts(), 0u);
}

}  // namespace
}  // namespace ttsremote
