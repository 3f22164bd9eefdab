// The shortcut-export family: Escape, then the host's shortcut. libLunsett waits 0.05 s between
// Escape's release and the shortcut, libMorvish not at all. Every plain key event carries the
// suppression settings; a shortcut with Command does not.

#include <gtest/gtest.h>

#include "sequence.h"

namespace ttsremote {
namespace {

using test::then;

struct ShortcutCase {
  const char* name;
  const char* plugin;
  std::vector<sim::Window> windows;
  std::int64_t mod;
  std::uint16_t charr;
  std::vector<std::string> steps;
  std::string output;
};
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

// Activation, the 0.1 s pause and Escape held 0.2 s, sent to `to`; then, in libLunsett, 0.05 s.
std::vector<std::string> escapeSteps(const std::string& to, bool pauseAfterEscape,
                                     bool activated = true) {
  std::vector<std::string> steps{"0 window-list"};
  if (activated) steps.push_back("0 activate 501");
  steps.insert(steps.end(), {"0 pause 100000000",
                             "100000000 key-down 0x35 suppressed to=" + to,
                             "100000000 pause 200000000",
                             "300000000 key-up 0x35 suppressed to=" + to});
  if (pauseAfterEscape) steps.push_back("300000000 pause 50000000");
  return steps;
}

const auto kCoeiroink = test::editorAt("COEIROINK", 100, 50, 800, 600);
const auto kSharevox = test::editorAt("SHAREVOX", 100, 50, 800, 600);

class ShortcutExport : public testing::TestWithParam<ShortcutCase> {};

TEST_P(ShortcutExport, FollowsItsSequence) {
  const auto& c = GetParam();
  // The output is what had reached standard output when `execute` returned: written as one
  // line and flushed, or nothing at all.
  test::expectCompleted(test::run(c.plugin, c.windows, test::modCharr(c.mod, c.charr)), c.steps,
                        test::kCursorAtStart, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ShortcutExport,
    testing::Values(
        // mod 0 with the S key: S alone, through the suppression form, held 0.2 s.
        ShortcutCase{"Lunsett_mod_0_sends_the_key_alone", "Lunsett", kCoeiroink, 0, 0x01,
                     then(escapeSteps("COEIROINK", true),
                          {"350000000 key-down 0x01 suppressed to=COEIROINK",
                           "350000000 pause 200000000",
                           "550000000 key-up 0x01 suppressed to=COEIROINK"}),
                     ""},
        ShortcutCase{"Morvish_mod_0_sends_the_key_alone_at_once", "Morvish", kSharevox, 0, 0x01,
                     then(escapeSteps("SHAREVOX", false),
                          {"300000000 key-down 0x01 suppressed to=SHAREVOX",
                           "300000000 pause 200000000",
                           "500000000 key-up 0x01 suppressed to=SHAREVOX"}),
                     ""},
        // mod 1: Command on both events, through the ordinary form.
        ShortcutCase{"Lunsett_mod_1_sends_the_key_with_command", "Lunsett", kCoeiroink, 1, 0x01,
                     then(escapeSteps("COEIROINK", true),
                          {"350000000 key-down 0x01 flags=0x100000 to=COEIROINK",
                           "350000000 pause 200000000",
                           "550000000 key-up 0x01 flags=0x100000 to=COEIROINK"}),
                     ""},
        ShortcutCase{"Morvish_mod_1_sends_the_key_with_command", "Morvish", kSharevox, 1, 0x01,
                     then(escapeSteps("SHAREVOX", false),
                          {"300000000 key-down 0x01 flags=0x100000 to=SHAREVOX",
                           "300000000 pause 200000000",
                           "500000000 key-up 0x01 flags=0x100000 to=SHAREVOX"}),
                     ""},
        // The key code is posted unchanged, whatever it is.
        ShortcutCase{"the_highest_key_code_is_posted_unchanged", "Lunsett", kCoeiroink, 1, 0xFFFF,
                     then(escapeSteps("COEIROINK", true),
                          {"350000000 key-down 0xFFFF flags=0x100000 to=COEIROINK",
                           "350000000 pause 200000000",
                           "550000000 key-up 0xFFFF flags=0x100000 to=COEIROINK"}),
                     ""},
        // Any other mod: Escape only, and "Nothing" on standard output.
        ShortcutCase{"Lunsett_mod_2_prints_Nothing", "Lunsett", kCoeiroink, 2, 0x01,
                     escapeSteps("COEIROINK", true), "Nothing\n"},
        ShortcutCase{"Lunsett_mod_minus_1_prints_Nothing", "Lunsett", kCoeiroink, -1, 0x01,
                     escapeSteps("COEIROINK", true), "Nothing\n"},
        ShortcutCase{"Morvish_mod_2_prints_Nothing", "Morvish", kSharevox, 2, 0x01,
                     escapeSteps("SHAREVOX", false), "Nothing\n"},
        ShortcutCase{"Morvish_mod_minus_1_prints_Nothing", "Morvish", kSharevox, -1, 0x01,
                     escapeSteps("SHAREVOX", false), "Nothing\n"},
        ShortcutCase{"the_largest_mod_prints_Nothing", "Morvish", kSharevox,
                     test::kInt64Max, 0x01,
                     escapeSteps("SHAREVOX", false), "Nothing\n"},
        // Without the editor the keys go to the application in front.
        ShortcutCase{"Lunsett_without_a_window", "Lunsett", test::hostOnly(), 0, 0x01,
                     then(escapeSteps("ttsremote", true, false),
                          {"350000000 key-down 0x01 suppressed to=ttsremote",
                           "350000000 pause 200000000",
                           "550000000 key-up 0x01 suppressed to=ttsremote"}),
                     ""},
        ShortcutCase{"Morvish_without_a_window", "Morvish", test::hostOnly(), 1, 0x01,
                     then(escapeSteps("ttsremote", false, false),
                          {"300000000 key-down 0x01 flags=0x100000 to=ttsremote",
                           "300000000 pause 200000000",
                           "500000000 key-up 0x01 flags=0x100000 to=ttsremote"}),
                     ""},
        // The first of two editor windows: its process alone is activated, once.
        ShortcutCase{"the_first_of_two_windows", "Lunsett",
                     {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
                      test::window("a", "COEIROINK", 501, 0, 0, 10, 10),
                      test::window("b", "COEIROINK", 502, 0, 0, 10, 10)},
                     2, 0x01, escapeSteps("COEIROINK", true), "Nothing\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
