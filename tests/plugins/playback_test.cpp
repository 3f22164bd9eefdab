// The keyboard playback plug-ins: libNettlin (Space, or Shift+Space, by `playType`), libOrrimel
// (Command+B) and libPastoval (Command+P, with 0.2 s pauses).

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
  sim::Faults faults = {};
};
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

// The key a plug-in holds after the activation: its code and flags as the steps show them (empty:
// none), the pause before it, and how long it is held.
struct Press {
  const char* key;
  const char* flags;
  sim::Nanoseconds before;
  sim::Nanoseconds hold;
};
constexpr Press kSpace{"0x31", "", 10'000'000, 100'000'000};
constexpr Press kShiftSpace{"0x31", " flags=0x20000", 10'000'000, 100'000'000};
constexpr Press kCommandB{"0x0B", " flags=0x100000", 10'000'000, 100'000'000};
constexpr Press kCommandP{"0x23", " flags=0x100000", 200'000'000, 200'000'000};

// One call from `start` on: the window list, the activation of pid 501 (unless `activated` is
// false), the pause, then the key held, sent to `to`.
std::vector<std::string> pressSteps(const Press& press, const std::string& to,
                                    bool activated = true, sim::Nanoseconds start = 0) {
  const auto at = [](sim::Nanoseconds t) { return std::to_string(t) + " "; };
  const sim::Nanoseconds down = start + press.before;
  const std::string key = std::string(press.key) + press.flags + " to=" + to;
  std::vector<std::string> steps{at(start) + "window-list"};
  if (activated) steps.push_back(at(start) + "activate 501");
  steps.insert(steps.end(), {at(start) + "pause " + std::to_string(press.before),
                             at(down) + "key-down " + key,
                             at(down) + "pause " + std::to_string(press.hold),
                             at(down + press.hold) + "key-up " + key});
  return steps;
}

// Two calls in a row: the second's result if the first returned 1, else the first's.
test::Call twice(test::Call call) {
  return [=](const test::Plugin& plugin) {
    const auto first = call(plugin);
    return first == 1 ? call(plugin) : first;
  };
}

const auto kVoiSona = test::editorAt("VoiSona Talk", 100, 50, 800, 600);
const auto kVoicepeak = test::editorAt("Voicepeak", 100, 200, 800, 600);
const auto kMYukkuri = test::editorAt("MYukkuriVoice", 100, 50, 800, 600);

// The host in front of two windows of the editor, each of its own process.
std::vector<sim::Window> twoWindowsOf(const std::string& owner) {
  return {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
          test::window("a", owner, 501, 0, 0, 10, 10),
          test::window("b", owner, 502, 0, 0, 10, 10)};
}

class Playback : public testing::TestWithParam<PlaybackCase> {};

TEST_P(Playback, FollowsItsSequence) {
  const auto& c = GetParam();
  // Key presses leave the cursor alone.
  test::expectCompleted(test::run(c.plugin, c.windows, c.call, c.faults), c.steps,
                        test::kCursorAtStart);
  // An activation brings all the editor's windows, whatever else is in front.
  for (const auto& activation : test::recordsOf(sim::Op::activate)) {
    EXPECT_EQ(activation.options,
              platform::kActivateAllWindows | platform::kActivateIgnoringOtherApps);
  }
  // The call ends with the key's release: no time passes after it.
  ASSERT_FALSE(sim::record().empty());
  EXPECT_EQ(sim::now(), sim::record().back().t);
}

INSTANTIATE_TEST_SUITE_P(
    Members, Playback,
    testing::Values(
        PlaybackCase{"Nettlin_playType_1_sends_Space_without_flags", "Nettlin", kVoiSona,
                     test::playType(1), pressSteps(kSpace, "VoiSona Talk")},
        PlaybackCase{"Nettlin_playType_0_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType(0), pressSteps(kShiftSpace, "VoiSona Talk")},
        PlaybackCase{"Nettlin_playType_minus_1_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType(-1), pressSteps(kShiftSpace, "VoiSona Talk")},
        PlaybackCase{"Nettlin_playType_2_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType(2), pressSteps(kShiftSpace, "VoiSona Talk")},
        // Only the low bits of a 64-bit value equal to 1 would make a narrower compare say 1.
        PlaybackCase{"Nettlin_playType_2_pow_32_plus_1_sends_Shift_Space", "Nettlin", kVoiSona,
                     test::playType((std::int64_t{1} << 32) + 1),
                     pressSteps(kShiftSpace, "VoiSona Talk")},
        PlaybackCase{"Nettlin_without_a_window", "Nettlin", test::hostOnly(), test::playType(1),
                     pressSteps(kSpace, "ttsremote", false)},
        PlaybackCase{"Nettlin_one_blank_too_many_does_not_match", "Nettlin",
                     test::editorAt("VoiSona  Talk", 100, 50, 800, 600), test::playType(0),
                     pressSteps(kShiftSpace, "ttsremote", false)},
        PlaybackCase{"Orrimel_sends_Command_B", "Orrimel", kVoicepeak, test::noArguments(),
                     pressSteps(kCommandB, "Voicepeak")},
        // Without the editor the shortcut goes to the application in front.
        PlaybackCase{"Orrimel_without_a_window", "Orrimel", test::hostOnly(), test::noArguments(),
                     pressSteps(kCommandB, "ttsremote", false)},
        PlaybackCase{"Orrimel_the_first_of_two_windows", "Orrimel", twoWindowsOf("Voicepeak"),
                     test::noArguments(), pressSteps(kCommandB, "Voicepeak")},
        PlaybackCase{"Orrimel_an_upper_case_owner_does_not_match", "Orrimel",
                     test::editorAt("VOICEPEAK", 0, 0, 10, 10), test::noArguments(),
                     pressSteps(kCommandB, "ttsremote", false)},
        PlaybackCase{"Orrimel_without_a_window_list_still_sends_the_shortcut", "Orrimel",
                     kVoicepeak, test::noArguments(), pressSteps(kCommandB, "ttsremote", false),
                     {.noWindowList = true}},
        PlaybackCase{"Orrimel_twice_sends_the_shortcut_twice", "Orrimel", kVoicepeak,
                     twice(test::noArguments()),
                     test::then(pressSteps(kCommandB, "Voicepeak"),
                                pressSteps(kCommandB, "Voicepeak", true, 110'000'000))},
        PlaybackCase{"Pastoval_sends_Command_P", "Pastoval", kMYukkuri, test::noArguments(),
                     pressSteps(kCommandP, "MYukkuriVoice")},
        PlaybackCase{"Pastoval_without_a_window", "Pastoval", test::hostOnly(),
                     test::noArguments(), pressSteps(kCommandP, "ttsremote", false)},
        PlaybackCase{"Pastoval_the_first_of_two_windows", "Pastoval",
                     twoWindowsOf("MYukkuriVoice"), test::noArguments(),
                     pressSteps(kCommandP, "MYukkuriVoice")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
