// The main of the plug-in test programs: after every test, whatever the plug-ins' calls created
// on the simulated desktop has been released. The check runs once the fixture is gone, so that
// a plug-in a fixture holds has been closed too, and its failures count for that test.

#include <gtest/gtest.h>

#include "sim.h"
#include "support/plugin.h"

namespace {

class ReleasedAfterEachTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    ttsremote::test::expectReleased();
    // A leak is reported by the test that made it, not again by the tests after it.
    ttsremote::sim::reset();
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Appended after the result printer, so it runs first at a test's end (listeners end in
  // reverse order) and the printer already sees its failures.
  testing::UnitTest::GetInstance()->listeners().Append(new ReleasedAfterEachTest);
  return RUN_ALL_TESTS();
}
