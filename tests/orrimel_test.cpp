// libOrrimel, loaded as a host loads it.

#include <gtest/gtest.h>

#include "sim.h"
#include "support/plugin.h"

namespace ttsremote {
namespace {

using Execute = std::int64_t();

// gtest builds a new fixture for each test, so each test constructs its own Plugin. Members are
// initialised in declaration order and execute is taken from plugin, so plugin has to stay
// declared first.
class Orrimel : public testing::Test {
 protected:
  test::Plugin plugin{"Orrimel"};
  Execute* execute = plugin.execute<Execute>();
};

TEST_F(Orrimel, ActivatesVoicepeakAndPressesCommandB) {
  test::setUpEditorDesktop("Voicepeak");
  EXPECT_EQ(execute(), 1);
  EXPECT_EQ(test::recordsOf(sim::Op::windowList).size(), 1u);
  const auto activations = test::recordsOf(sim::Op::activate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].pid, test::kEditorPid);
  EXPECT_EQ(activations[0].options, 3u);
  EXPECT_EQ(test::postedSummary(),
            (std::vector<std::string>{"key-down 0x0B flags=0x100000 t=0.010000 to=Voicepeak",
                                      "key-up 0x0B flags=0x100000 t=0.110000 to=Voicepeak"}));
  // The simulated clock counts nanoseconds: 110'000'000 is the 0.110 s of the key-up, 0.1 s after
  // the key-down at 0.010 s, so the call returns without a further wait once the key is released.
  EXPECT_EQ(sim::now(), 110'000'000);
  EXPECT_EQ(sim::liveSources() + sim::liveEvents() + sim::openContexts(), 0u);
}

// The result is 1 here too, so it does not tell whether an editor was found; that shows in the
// activation records and in the receiver of the keys.
TEST_F(Orrimel, WithoutVoicepeakTheShortcutGoesToTheApplicationInFront) {
  test::setUpDesktop({test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300)});
  EXPECT_EQ(execute(), 1);
  EXPECT_TRUE(test::recordsOf(sim::Op::activate).empty());
  EXPECT_EQ(test::postedSummary(),
            (std::vector<std::string>{"key-down 0x0B flags=0x100000 t=0.010000 to=ttsremote",
                                      "key-up 0x0B flags=0x100000 t=0.110000 to=ttsremote"}));
}

TEST_F(Orrimel, TwoVoicepeakWindowsGiveOneActivationOfTheFirst) {
  test::setUpDesktop({test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
                      test::window("a", "Voicepeak", 501, 0, 0, 10, 10),
                      test::window("b", "Voicepeak", 502, 0, 0, 10, 10)});
  EXPECT_EQ(execute(), 1);
  const auto activations = test::recordsOf(sim::Op::activate);
  ASSERT_EQ(activations.size(), 1u);
  // Both owners match; 501 is given ahead of 502 in the desktop, and the search stops at it.
  EXPECT_EQ(activations[0].pid, 501);
  EXPECT_EQ(sim::posted().size(), 2u);
}

TEST_F(Orrimel, UpperCaseOwnerDoesNotMatch) {
  test::setUpDesktop({test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
                      test::window("a", "VOICEPEAK", 501, 0, 0, 10, 10)});
  EXPECT_EQ(execute(), 1);
  EXPECT_TRUE(test::recordsOf(sim::Op::activate).empty());
  EXPECT_EQ(sim::posted()[0].to, "ttsremote");
}

// The editor is on this desktop, but without a window list the call cannot find it, so nothing is
// activated.
TEST_F(Orrimel, NoWindowListStillSendsTheShortcut) {
  test::setUpEditorDesktop("Voicepeak");
  sim::setFaults({.noWindowList = true});
  EXPECT_EQ(execute(), 1);
  EXPECT_TRUE(test::recordsOf(sim::Op::activate).empty());
  EXPECT_EQ(sim::posted().size(), 2u);
}

TEST_F(Orrimel, TwoCallsSendTheShortcutTwice) {
  test::setUpEditorDesktop("Voicepeak");
  EXPECT_EQ(execute(), 1);
  EXPECT_EQ(execute(), 1);
  EXPECT_EQ(test::recordsOf(sim::Op::windowList).size(), 2u);
  EXPECT_EQ(test::recordsOf(sim::Op::activate).size(), 2u);
  const auto summary = test::postedSummary();
  ASSERT_EQ(summary.size(), 4u);
  // The clock runs on between calls: the first ended at 0.110 s, and this key-down follows 0.010 s
  // later.
  EXPECT_EQ(summary[2], "key-down 0x0B flags=0x100000 t=0.120000 to=Voicepeak");
}

}  // namespace
}  // namespace ttsremote
