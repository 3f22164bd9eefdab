// Both export plug-ins when the window list can no longer be had in the middle of a wait (a lost
// desktop): a look without a list is no answer, neither "the dialog came" nor "it went", so the
// call ends at once with -1 and never reports the export done.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "sim.h"
#include "standin.h"
#include "support/plugin.h"
#include "timeline.h"

namespace ttsremote {
namespace {

using test::kPath;
using test::ms;
using test::Step;

struct LostCase {
  const char* name;
  const char* plugin;
  const char* editor;
  std::function<std::int64_t(const test::Plugin&)> call;
  std::function<void()> standIn;
  sim::Nanoseconds lostAt;
  sim::Nanoseconds lastLook;  // the look that found no list: the call's last step
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

std::int64_t brennick(const test::Plugin& p) {
  return p.execute<std::int64_t(std::int64_t, const char*, const char*)>()(0, "hello", kPath);
}
std::int64_t calvaro(const test::Plugin& p) {
  return p.execute<std::int64_t(std::int64_t, const char*)>()(1, kPath);
}
void voicepeak() { test::installVoicepeak(); }
void voiSonaTalk() { test::installVoiSonaTalk(); }

class LostDesktop : public testing::TestWithParam<LostCase> {};

TEST_P(LostDesktop, EndsTheCallWithMinusOneAtTheLookThatFindsNoList) {
  const auto& c = GetParam();
  const test::Plugin plugin(c.plugin);
  test::setUpEditorDesktop(c.editor);
  c.standIn();
  sim::setFaultsAt(c.lostAt, {.noWindowList = true});
  EXPECT_EQ(c.call(plugin), -1);
  const auto steps = test::timeline();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (Step{c.lastLook, "window-list none"}));
  EXPECT_EQ(test::stepsOf("window-list none").size(), 1u);
  EXPECT_EQ(sim::now(), c.lastLook);
}

// The times are those of the cooperating editors' timelines (brennick_test.cpp, calvaro_test.cpp).
INSTANTIATE_TEST_SUITE_P(
    Waits, LostDesktop,
    testing::Values(
        LostCase{"Brennick_dialog_open", "Brennick", "Voicepeak", brennick, voicepeak, ms(500),
                 ms(530)},
        // Before its look the dialog has closed: no list must not pass for it having closed.
        LostCase{"Brennick_dialog_close", "Brennick", "Voicepeak", brennick, voicepeak, ms(1400),
                 ms(1680)},
        LostCase{"Brennick_export_window", "Brennick", "Voicepeak", brennick, voicepeak,
                 ms(1750), ms(1830)},
        LostCase{"Calvaro_dialog_open", "Calvaro", "VoiSona Talk", calvaro, voiSonaTalk, ms(300),
                 ms(310)},
        LostCase{"Calvaro_dialog_close", "Calvaro", "VoiSona Talk", calvaro, voiSonaTalk,
                 ms(1100), ms(1360)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
