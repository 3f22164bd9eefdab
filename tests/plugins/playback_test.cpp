// The keyboard playback plug-ins: libNettlin (Space, or Shift+Space, by `playType`) and
// libPastoval (Command+P, with 0.2 s pauses).

#include <gtest/gtest.h>

#include "sequence.h"

namespace ttsremote {
namespace {

struct PlaybackCase {
  const char* name;
  const char* plugin;
  std::vector<sim::Window> windows;
  test::Call call;
  std::vector<std::string> steps;
};
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

// libNettlin: activation, 0.01 s, Space held 0.1 s with `flags` (empty: none), sent to `to`.
std::vector<std::string> spaceSteps(const std::string& to, const std::string& flags,
                                    bool activated = true) {
  std::vector<std::string> steps{"0 window-list"};
  if (activated) steps.push_back("0 activate 501");
  steps.insert(steps.end(), {"0 pause 10000000", "10000000 key-down 0x31" + flags + " to=" + to,
                             "10000000 pause 100000000",
                             "110000000 key-up 0x31" + flags + " to=" + to});
  return steps;
}

// libPastoval: activation, 0.2 s, Command+P held 0.2 s.
std::vector<std::string> commandPSteps(const std::string& to, bool activated = true) {
  std::vector<std::string> steps{"0 window-list"};
  if (activated) steps.push_back("0 activate 501");
  steps.insert(steps.end(), {"0 pause 200000000",
                             "200000000 key-down 0x23 flags=0x100000 to=" + to,
                             "200000000 pause 200000000",
                             "400000000 key-up 0x23 flags=0x100000 to=" + to});
  return steps;
}

const auto kVoiSona = test::editorAt("VoiSona Talk", 100, 50, 800, 600);
const auto kMYukkuri = test::editorAt("MYukkuriVoice", 100, 50, 800, 600);
constexpr auto kShift = " flags=0x20000";

class Playback : public testing::TestWithParam<PlaybackCase> {};

TEST_P(Playback, FollowsItsSequence) {
  const auto& c = GetParam();
  // Key presses leave the cursor alone.
  test::expectCompleted(test::run(c.plugin, c.windows, c.call), c.steps, test::kCursorAtStart);
}

INSTANTIATE_TEST_SUITE_P(
    Members, Playback,
    testing::Values(
        PlaybackCase{"Nettlin_playType_1_sends_Space_without_flags", "Nettlin", kVoiSona,
                     test::playType(1), spaceSteps("VoiSona Talk", "")},
        PlaybackCase{"Nettlin_playType_0_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType(0), spaceSteps("VoiSona Talk", kShift)},
        PlaybackCase{"Nettlin_playType_minus_1_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType(-1), spaceSteps("VoiSona Talk", kShift)},
        PlaybackCase{"Nettlin_playType_2_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType(2), spaceSteps("VoiSona Talk", kShift)},
        // Only the low bits of a 64-bit value equal to 1 would make a narrower compare say 1.
        PlaybackCase{"Nettlin_playType_2_pow_32_plus_1_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType((std::int64_t{1} << 32) + 1),
                     spaceSteps("VoiSona Talk", kShift)},
        PlaybackCase{"Nettlin_without_a_window", "Nettlin", test::hostOnly(), test::playType(1),
                     spaceSteps("ttsremote", "", false)},
        PlaybackCase{"Nettlin_one_blank_too_many_does_not_match", "Nettlin",
                     test::editorAt("VoiSona  Talk", 100, 50, 800, 600), test::playType(0),
                     spaceSteps("ttsremote", kShift, false)},
        PlaybackCase{"Pastoval_sends_Command_P", "Pastoval", kMYukkuri, test::noArguments(),
                     commandPSteps("MYukkuriVoice")},
        PlaybackCase{"Pastoval_without_a_window", "Pastoval", test::hostOnly(),
                     test::noArguments(), commandPSteps("ttsremote", false)},
        PlaybackCase{"Pastoval_the_first_of_two_windows", "Pastoval",
                     {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
                      test::window("a", "MYukkuriVoice", 501, 0, 0, 10, 10),
                      test::window("b", "MYukkuriVoice", 502, 0, 0, 10, 10)},
                     test::noArguments(), commandPSteps("MYukkuriVoice")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
