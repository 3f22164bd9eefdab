// What `run` says of the real desktop's window list before the call: whether the plug-in's editor
// is on screen, and else which window is in front instead.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins.h"
#include "presence.h"

namespace ttsremote::test {
namespace {

using platform::BoundsDictionary;
using platform::Value;

probe::Window window(const std::string& id, Value owner, std::int64_t x, std::int64_t y,
                     std::int64_t width = 400, std::int64_t height = 300) {
  return {id, {std::move(owner), Value{std::int64_t{700}}, BoundsDictionary{x, y, width, height}}};
}

struct PresenceCase {
  const char* name;
  probe::Snapshot desktop;
  std::optional<std::string> said;
};
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

const probe::Window kHelper = window("0x1", Value{platform::Other{}}, -100, -100, 1, 1);
const probe::Window kSharevox = window("0x2", Value{std::string("SHAREVOX")}, 50, 150);
const probe::Window kVoicepeak = window("0x3", Value{std::string("Voicepeak")}, 300, 200);
const probe::Window kWrongCase = window("0x4", Value{std::string("voicepeak")}, 0, 0);
const probe::Window kNameless = window("0x5", Value{platform::Absent{}}, 10, 10);
const platform::Rect kScreen{0, 0, 1280, 1024};

class EditorAbsence : public testing::TestWithParam<PresenceCase> {};

TEST_P(EditorAbsence, NamesWhatIsInFrontInstead) {
  const auto* orrimel = host::findPlugin("libOrrimel");
  ASSERT_NE(orrimel, nullptr);
  EXPECT_EQ(host::editorAbsence(*orrimel, GetParam().desktop), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorAbsence,
    testing::Values(
        PresenceCase{"editor_behind_another", {{kSharevox, kVoicepeak}, kScreen, {}, 0},
                     std::nullopt},
        PresenceCase{"active_window_named",
                     {{kHelper, kWrongCase, kSharevox}, kScreen, {}, 2},
                     "no \"Voicepeak\" window is on screen; \"SHAREVOX\" (window 0x2) is in front"},
        // Without an active window: the frontmost that lies on the screen, not a parked helper.
        PresenceCase{"frontmost_on_the_screen",
                     {{kHelper, kSharevox}, kScreen, {}, std::nullopt},
                     "no \"Voicepeak\" window is on screen; \"SHAREVOX\" (window 0x2) is in front"},
        PresenceCase{"nameless_in_front",
                     {{kNameless, kSharevox}, kScreen, {}, 0},
                     "no \"Voicepeak\" window is on screen; a window without an owner name "
                     "(window 0x5) is in front"},
        PresenceCase{"only_off_screen_windows",
                     {{kHelper}, kScreen, {}, std::nullopt},
                     "no \"Voicepeak\" window is on screen; which application is in front "
                     "cannot be told"},
        PresenceCase{"no_windows", {{}, kScreen, {}, std::nullopt},
                     "no \"Voicepeak\" window is on screen, nor any other"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote::test
