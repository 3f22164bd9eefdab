// The input primitives: one event each, from a source of its own, flags set exactly, every
// object released (the event before its source).

#include <gtest/gtest.h>

#include "input.h"
#include "sim.h"
#include "support/plugin.h"

namespace ttsremote {
namespace {

using sim::Op;

std::vector<Op> ops() {
  std::vector<Op> result;
  for (const auto& r : sim::record()) {
    if (r.op != Op::openContext && r.op != Op::closeContext) result.push_back(r.op);
  }
  return result;
}

class Input : public testing::Test {
 protected:
  void SetUp() override { test::setUpEditorDesktop("Voicepeak"); }
};

TEST_F(Input, FlaggedKeyEventsCarryExactlyTheMask) {
  {
    Desktop desktop;
    keyPress(desktop, 0x0B, kCommand, 0.1);
  }
  EXPECT_EQ(test::postedSummary(),
            (std::vector<std::string>{"key-down 0x0B flags=0x100000 t=0.000000 to=ttsremote",
                                      "key-up 0x0B flags=0x100000 t=0.100000 to=ttsremote"}));
}

TEST_F(Input, PlainKeyEventsSetNoFlags) {
  {
    Desktop desktop;
    keyPress(desktop, 0x31, 0.1);
  }
  EXPECT_TRUE(test::recordsOf(Op::setFlags).empty());
  const auto posted = sim::posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_FALSE(posted[0].flags);
  EXPECT_FALSE(posted[1].flags);
}

TEST_F(Input, EachEventHasItsOwnSourceReleasedAfterTheEvent) {
  {
    Desktop desktop;
    keyDown(desktop, 0x0B, kCommand);
    leftClickDown(desktop, {500, 400});
  }
  EXPECT_EQ(ops(), (std::vector<Op>{Op::createSource, Op::createKeyboardEvent, Op::setFlags,
                                    Op::post, Op::releaseEvent, Op::releaseSource,
                                    Op::createSource, Op::createMouseEvent, Op::post,
                                    Op::releaseEvent, Op::releaseSource}));
  const auto sources = test::recordsOf(Op::createSource);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_NE(sources[0].source, sources[1].source);
  EXPECT_EQ(sources[0].state, 1);
  for (const auto& post : sim::posted()) EXPECT_EQ(post.tap, 0u);
  EXPECT_EQ(sim::liveSources(), 0u);
  EXPECT_EQ(sim::liveEvents(), 0u);
  EXPECT_EQ(sim::badReleases(), 0u);
}

TEST_F(Input, SuppressionFormSetsFilterThenIntervalBeforeTheEvent) {
  {
    Desktop desktop;
    suppressedKeyDown(desktop, 0x35);
    keyDown(desktop, 0x01, kCommand);  // the flagged form never gets the settings
  }
  EXPECT_EQ(ops(), (std::vector<Op>{Op::createSource, Op::setLocalEventsFilter,
                                    Op::setSuppressionInterval, Op::createKeyboardEvent, Op::post,
                                    Op::releaseEvent, Op::releaseSource, Op::createSource,
                                    Op::createKeyboardEvent, Op::setFlags, Op::post,
                                    Op::releaseEvent, Op::releaseSource}));
  const auto filter = test::recordsOf(Op::setLocalEventsFilter);
  ASSERT_EQ(filter.size(), 1u);
  EXPECT_EQ(filter[0].filter, 2u);
  EXPECT_EQ(filter[0].suppressionState, 0u);
  EXPECT_EQ(test::recordsOf(Op::setSuppressionInterval)[0].seconds, 10.0);
  const auto posted = sim::posted();
  EXPECT_TRUE(posted[0].suppressed);
  EXPECT_FALSE(posted[1].suppressed);
}

TEST_F(Input, WithoutASourceTheEventIsStillCreatedAndPosted) {
  sim::setFaults({.noSource = true});
  {
    Desktop desktop;
    suppressedKeyDown(desktop, 0x35);
    leftClickDown(desktop, {1, 2});
  }
  // No settings and no release for the source that does not exist.
  EXPECT_EQ(ops(), (std::vector<Op>{Op::createSource, Op::createKeyboardEvent, Op::post,
                                    Op::releaseEvent, Op::createSource, Op::createMouseEvent,
                                    Op::post, Op::releaseEvent}));
  EXPECT_EQ(test::recordsOf(Op::createKeyboardEvent)[0].source, 0u);
}

TEST_F(Input, WithoutAnEventNothingIsPostedAndTheSequenceGoesOn) {
  sim::setFaults({.noEvent = true});
  {
    Desktop desktop;
    keyPress(desktop, 0x0B, kCommand, 0.1);
  }
  EXPECT_TRUE(sim::posted().empty());
  EXPECT_TRUE(test::recordsOf(Op::setFlags).empty());
  EXPECT_EQ(test::recordsOf(Op::sleep).size(), 1u);
  EXPECT_EQ(test::recordsOf(Op::createKeyboardEvent).size(), 2u);
  EXPECT_EQ(sim::liveSources(), 0u);
}

TEST_F(Input, AClickIsTwoButtonEventsAtThePointWithNoMoveAndLeavesTheCursorThere) {
  {
    Desktop desktop;
    click(desktop, {-1200.0, 62.0}, 0.01);
  }
  const auto posted = sim::posted();
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& event : posted) {
    EXPECT_FALSE(event.keyboard);
    EXPECT_EQ(event.point, (platform::Point{-1200, 62}));
    EXPECT_EQ(event.button, 0u);
  }
  EXPECT_EQ(posted[0].mouseType, 1u);
  EXPECT_EQ(posted[1].mouseType, 2u);
  EXPECT_EQ(posted[1].t - posted[0].t, 10'000'000);
  EXPECT_TRUE(test::recordsOf(Op::moveCursor).empty());
  EXPECT_EQ(sim::cursor(), (platform::Point{-1200, 62}));
}

}  // namespace
}  // namespace ttsremote
