// The `ttsremote` executable, run as a person runs it: its output, its errors and exit statuses.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "desktop_file.h"
#include "desktops.h"
#include "plugins.h"
#include "run_host.h"

namespace ttsremote::test {
namespace {

using nlohmann::json;

const std::string kDesktops = std::string(TTSREMOTE_SOURCE_DIR) + "/tests/desktops/";

bool built(const std::string& module) {
  return std::filesystem::exists(std::string(TTSREMOTE_SIM_DIR) + "/lib" + module + ".so");
}

#define REQUIRE_BUILT(module) \
  if (!built(module)) GTEST_SKIP() << "lib" << (module) << " is not built"

std::vector<json> records(const HostRun& run) {
  std::vector<json> result;
  for (const auto& line : linesOf(run.out)) result.push_back(json::parse(line));
  return result;
}

std::vector<std::string> idsOf(const std::vector<json>& records, const char* event) {
  std::vector<std::string> ids;
  for (const auto& r : records) {
    if (r["event"] == event) ids.push_back(r["id"]);
  }
  return ids;
}

TEST(Simulate, PrintsOrrimelsRecordAsJsonLinesInOrder) {
  const auto run = runHost({"simulate", "--json", "libOrrimel"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(linesOf(run.out),
            (std::vector<std::string>{
                R"({"t":0,"event":"window-list","windows":2})",
                R"({"t":0,"event":"activate","pid":501,"options":3,"app":"Voicepeak"})",
                R"({"t":0,"event":"pause","seconds":0.01})",
                R"({"t":0.01,"event":"key-down","key":11,"flags":1048576,"suppressed":false,"to":"Voicepeak"})",
                R"({"t":0.01,"event":"pause","seconds":0.1})",
                R"({"t":0.11,"event":"key-up","key":11,"flags":1048576,"suppressed":false,"to":"Voicepeak"})",
                R"({"t":0.11,"event":"result","value":1,"cursor":[720,450],"front":"Voicepeak","clipboard":null})",
            }));
}

TEST(Simulate, WithoutTheEditorTheKeysGoToTheHost) {
  const auto run = runHost({"simulate", "--json", "--no-editor", "orrimel"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(linesOf(run.out),
            (std::vector<std::string>{
                R"({"t":0,"event":"window-list","windows":1})",
                R"({"t":0,"event":"pause","seconds":0.01})",
                R"({"t":0.01,"event":"key-down","key":11,"flags":1048576,"suppressed":false,"to":"ttsremote"})",
                R"({"t":0.01,"event":"pause","seconds":0.1})",
                R"({"t":0.11,"event":"key-up","key":11,"flags":1048576,"suppressed":false,"to":"ttsremote"})",
                R"({"t":0.11,"event":"result","value":1,"cursor":[720,450],"front":"ttsremote","clipboard":null})",
            }));
}

TEST(Simulate, ShowsAReadableTimelineByDefault) {
  const auto run = runHost({"simulate", "Orrimel"});
  EXPECT_EQ(run.status, 0);
  const auto lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "libOrrimel on the built-in desktop with \"Voicepeak\"");
  EXPECT_EQ(lines[4], "   0.010000  key-down     ⌘B (0x0B, flags 0x100000) to Voicepeak");
  EXPECT_EQ(lines[7],
            "   0.110000  result       1; cursor at (720, 450), Voicepeak in front, clipboard "
            "without text");
}

TEST(Simulate, RunsOnADesktopFile) {
  const auto run = runHost({"simulate", "--json", "--desktop", kDesktops + "voicepeak.json", "libOrrimel"});
  EXPECT_EQ(run.status, 0);
  const auto result = records(run).back();
  EXPECT_EQ(result["front"], "Voicepeak");
  EXPECT_EQ(result["clipboard"], "old");
}

TEST(Simulate, TakesNegativeIntegersAsArguments) {
  REQUIRE_BUILT("Dravossi");
  const auto run = runHost({"simulate", "--json", "libDravossi", "-40", "30"});
  EXPECT_EQ(run.status, 0) << run.err;
  bool clicked = false;
  for (const auto& r : records(run)) {
    if (r["event"] == "mouse-down") {
      EXPECT_EQ(r["x"], 60);   // 100 - 40
      EXPECT_EQ(r["y"], 770);  // 200 + 600 - 30
      clicked = true;
    }
  }
  EXPECT_TRUE(clicked);
}

TEST(Simulate, ShowsWhatThePluginPrintsAsARecordOfItsOwn) {
  REQUIRE_BUILT("Lunsett");
  const auto run = runHost({"simulate", "--json", "libLunsett", "2", "0x2E"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = linesOf(run.out);
  ASSERT_GE(lines.size(), 2u);
  const json output = json::parse(lines[lines.size() - 2]);
  EXPECT_EQ(output["event"], "stdout");
  EXPECT_EQ(output["text"], "Nothing\n");
  EXPECT_EQ(output["t"], json::parse(lines.back())["t"]);
  for (const auto& line : lines) EXPECT_NE(line, "Nothing");
}

TEST(Simulate, PassesTextsAsTheBytesGiven) {
  REQUIRE_BUILT("Brennick");
  const auto run =
      runHost({"simulate", "--json", "--no-editor", "libBrennick", "0", "\xFF" "A", "/tmp/out.wav"});
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> clipboard;
  for (const auto& r : records(run)) {
    if (r["event"] == "clipboard") clipboard.push_back(r["text"]);
  }
  EXPECT_EQ(clipboard, (std::vector<std::string>{"\xEF\xBF\xBD" "A", "/tmp/out.wav"}));
}

TEST(Simulate, PrintsTheBuiltInDesktopAsADesktopFile) {
  const auto run = runHost({"simulate", "--print-desktop", "libBrennick", "0", "a", "b"});
  EXPECT_EQ(run.status, 0);
  const auto desktop = host::builtInDesktop(*host::findPlugin("Brennick"), true, "");
  EXPECT_EQ(run.out, sim::desktopFileText(desktop));
  EXPECT_EQ(sim::desktopFileText(sim::parseDesktopFile(run.out, "printed")), run.out);
}

// Every signature of the table reaches its plug-in's `execute` and comes back with a result.
class EveryPlugin : public testing::TestWithParam<std::string> {};

TEST_P(EveryPlugin, RunsThroughTheHost) {
  const host::PluginInfo& plugin = *host::findPlugin(GetParam());
  REQUIRE_BUILT(std::string(plugin.module));
  std::vector<std::string> words{"simulate", "--json", host::libraryName(plugin)};
  for (const auto& parameter : plugin.parameters) {
    words.push_back(parameter.type == host::ArgumentType::text      ? "text"
                    : parameter.type == host::ArgumentType::keyCode ? "0x2E"
                                                                    : "1");
  }
  const auto run = runHost(words);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto all = records(run);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["event"], "result");
  EXPECT_EQ(all.back()["value"], 1);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPlugin, testing::ValuesIn([] {
                           std::vector<std::string> names;
                           for (const auto& p : host::plugins()) names.emplace_back(p.module);
                           return names;
                         }()));

struct StandInCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::vector<std::string> opened;
  std::vector<std::string> closed;
};
void PrintTo(const StandInCase& c, std::ostream* os) { *os << c.name; }

class StandIns : public testing::TestWithParam<StandInCase> {};

TEST_P(StandIns, ExportOrFailAsTheirScenarioSays) {
  const auto& c = GetParam();
  for (const auto& word : c.arguments) {
    if (const auto* plugin = host::findPlugin(word)) REQUIRE_BUILT(std::string(plugin->module));
  }
  std::vector<std::string> words{"simulate", "--json"};
  words.insert(words.end(), c.arguments.begin(), c.arguments.end());
  const auto run = runHost(words);
  EXPECT_EQ(run.status, c.status) << run.err;
  const auto all = records(run);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["value"], c.status == 0 ? 1 : -1);
  EXPECT_EQ(idsOf(all, "window-open"), c.opened);
  EXPECT_EQ(idsOf(all, "window-close"), c.closed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandIns,
    testing::Values(
        StandInCase{"brennick_default", {"libBrennick", "0", "text", "/tmp/out.wav"}, 0,
                    {"export", "dialog"}, {"dialog", "export"}},
        StandInCase{"brennick_command_shift", {"libBrennick", "1", "text", "/tmp/out.wav"}, 0,
                    {"export", "dialog"}, {"dialog", "export"}},
        StandInCase{"brennick_no_dialog",
                    {"--scenario", "no-dialog", "libBrennick", "0", "text", "/tmp/out.wav"}, 1,
                    {"export"}, {}},
        StandInCase{"brennick_dialog_stays",
                    {"--scenario", "dialog-stays", "libBrennick", "0", "text", "/tmp/out.wav"}, 1,
                    {"export", "dialog"}, {}},
        StandInCase{"brennick_export_stays",
                    {"--scenario", "export-stays", "libBrennick", "0", "text", "/tmp/out.wav"}, 1,
                    {"export", "dialog"}, {"dialog"}},
        StandInCase{"calvaro_default", {"libCalvaro", "1", "/tmp/out.wav"}, 0, {"dialog"}, {"dialog"}},
        StandInCase{"calvaro_one_click", {"libCalvaro", "0", "/tmp/out.wav"}, 0, {"dialog"}, {"dialog"}},
        StandInCase{"calvaro_no_dialog", {"--scenario", "no-dialog", "libCalvaro", "1", "/tmp/out.wav"},
                    1, {}, {}},
        StandInCase{"calvaro_dialog_stays",
                    {"--scenario", "dialog-stays", "libCalvaro", "1", "/tmp/out.wav"}, 1,
                    {"dialog"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The built-in desktop as --print-desktop writes it, stand-in included, is a desktop file that
// runs exactly as the built-in desktop does: what a person edits starts from the real thing.
TEST(StandIns, APrintedDesktopRunsAsTheBuiltInOne) {
  REQUIRE_BUILT("Brennick");
  const std::vector<std::string> call{"libBrennick", "0", "text", "/tmp/out.wav"};
  std::vector<std::string> print{"simulate", "--print-desktop"};
  print.insert(print.end(), call.begin(), call.end());
  const auto printed = runHost(print);
  ASSERT_EQ(printed.status, 0) << printed.err;
  const auto file = std::filesystem::temp_directory_path() /
                    ("ttsremote-printed-" + std::to_string(getpid()) + ".json");
  {
    std::ofstream out(file);
    out << printed.out;
  }
  std::vector<std::string> builtIn{"simulate", "--json"};
  builtIn.insert(builtIn.end(), call.begin(), call.end());
  std::vector<std::string> fromFile{"simulate", "--json", "--desktop", file.string()};
  fromFile.insert(fromFile.end(), call.begin(), call.end());
  const auto expected = runHost(builtIn);
  const auto actual = runHost(fromFile);
  std::filesystem::remove(file);
  EXPECT_EQ(actual.status, 0) << actual.err;
  EXPECT_EQ(records(actual), records(expected));
}

TEST(StandIns, ShowTheEditorsWindowsOpeningAndClosing) {
  REQUIRE_BUILT("Brennick");
  const auto run = runHost({"simulate", "--json", "libBrennick", "0", "text", "/tmp/out.wav"});
  const auto lines = linesOf(run.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"({"t":0.06,"event":"window-open","id":"export","owner":"Voicepeak"})"),
            lines.end());
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string message;  // a part of the one line on standard error
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, GiveTheirStatusAndOneLineAndRunNothing) {
  const auto run = runHost(GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out, "");  // the record is printed only after a call
  const auto lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("ttsremote: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().message), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    testing::Values(
        ErrorCase{"no_command", {}, 2, "name a command: list, simulate, run, snapshot, doctor"},
        // An output path is checked before the plug-in runs, with the system's reason.
        ErrorCase{"picture_in_a_missing_folder",
                  {"simulate", "--picture", "/nonexistent/x.svg", "libOrrimel"}, 2,
                  "ttsremote: cannot write the picture to /nonexistent/x.svg: No such file or "
                  "directory"},
        ErrorCase{"picture_is_a_folder", {"simulate", "--picture", "/", "libOrrimel"}, 2,
                  "cannot write the picture to /: Is a directory"},
        ErrorCase{"snapshot_picture_in_a_missing_folder",
                  {"snapshot", "--picture", "/nonexistent/x.svg"}, 2,
                  "cannot write the picture to /nonexistent/x.svg: No such file or directory"},
        ErrorCase{"host_unknown_option", {"--bogus"}, 2,
                  "ttsremote: unknown option \"--bogus\" (see ttsremote --help)"},
        // The host's own words for what the parser leaves over, whichever command it is.
        ErrorCase{"list_unknown_option_after_the_plugin", {"list", "libDravossi", "--bogus"}, 2,
                  "list: unknown option \"--bogus\" (see ttsremote list --help)"},
        ErrorCase{"snapshot_extra_word", {"snapshot", "extra"}, 2,
                  "snapshot: unexpected argument \"extra\""},
        ErrorCase{"snapshot_unknown_option", {"snapshot", "--bogus"}, 2,
                  "snapshot: unknown option \"--bogus\" (see ttsremote snapshot --help)"},
        ErrorCase{"doctor_two_plugins", {"doctor", "libDravossi", "libOrrimel"}, 2,
                  "doctor: unexpected argument \"libOrrimel\" (it takes at most one plug-in's name"},
        ErrorCase{"option_value_missing", {"simulate", "--desktop"}, 2,
                  "ttsremote: simulate: --desktop needs a value (see ttsremote simulate --help)"},
        ErrorCase{"option_after_the_plugin", {"simulate", "libDravossi", "1", "2", "--json"}, 2,
                  "libDravossi takes 2 arguments, 3 given: libDravossi moveX:int64 moveY:int64; "
                  "options go before the plug-in's name: ttsremote simulate --json libDravossi 1 2"},
        ErrorCase{"run_option_after_the_plugin", {"run", "libOrrimel", "--require-editor"}, 2,
                  "options go before the plug-in's name: ttsremote run --require-editor libOrrimel"},
        ErrorCase{"unknown_command", {"play"}, 2,
                  "unknown command \"play\" (commands: list, simulate, run, snapshot"},
        ErrorCase{"unknown_plugin", {"simulate", "libNobody"}, 2,
                  "unknown plug-in \"libNobody\"; the plug-ins are libBrennick, libCalvaro, "
                  "libDravossi"},
        ErrorCase{"no_plugin", {"simulate", "--json"}, 2, "simulate: name a plug-in: libBrennick"},
        ErrorCase{"wrong_count", {"simulate", "libOrrimel", "1"}, 2,
                  "libOrrimel takes no arguments, 1 given: libOrrimel (no arguments)"},
        ErrorCase{"not_an_integer", {"simulate", "libDravossi", "ten", "30"}, 2,
                  "moveX must be a whole number of the signed 64-bit range (decimal or 0x hex), "
                  "not \"ten\": libDravossi moveX:int64 moveY:int64"},
        ErrorCase{"beyond_64_bits", {"simulate", "libDravossi", "9223372036854775808", "0"}, 2,
                  "moveX must be a whole number"},
        ErrorCase{"key_code_beyond_16_bits", {"simulate", "libLunsett", "0", "0x10000"}, 2,
                  "charr must be a key code from 0 to 65535"},
        ErrorCase{"host_option_after_the_plugin", {"simulate", "libOrrimel", "--json"}, 2,
                  "libOrrimel takes no arguments, 1 given"},
        ErrorCase{"run_wrong_count", {"run", "libCalvaro", "1"}, 2,
                  "libCalvaro takes 2 arguments, 1 given: libCalvaro saveText:int64 cPath:text"},
        ErrorCase{"unknown_option", {"simulate", "--bogus", "libOrrimel"}, 2,
                  "simulate: unknown option \"--bogus\" (see ttsremote simulate --help)"},
        ErrorCase{"run_unknown_option", {"run", "--json", "libOrrimel"}, 2,
                  "run: unknown option \"--json\" (see ttsremote run --help)"},
        ErrorCase{"argument_with_a_line_feed", {"simulate", "libDravossi", "1\n2", "3"}, 2,
                  "not \"1\\n2\": libDravossi moveX:int64 moveY:int64"},
        ErrorCase{"plugin_name_with_an_escape", {"simulate", "\x1B[2J\xFF"}, 2,
                  "unknown plug-in \"\\x1B[2J\\xFF\""},
        ErrorCase{"desktop_file_name_with_a_line_feed", {"simulate", "--desktop", "no\nsuch.json", "libOrrimel"},
                  2, "no\\nsuch.json: cannot be read"},
        ErrorCase{"desktop_and_no_editor",
                  {"simulate", "--desktop", "x.json", "--no-editor", "libOrrimel"}, 2, "excludes"},
        ErrorCase{"missing_desktop_file", {"simulate", "--desktop", "/nonexistent/x.json", "libOrrimel"},
                  2, "/nonexistent/x.json: cannot be read"},
        ErrorCase{"malformed_desktop_file",
                  {"simulate", "--desktop", kDesktops + "bad/unknown-key.json", "libOrrimel"}, 2,
                  "bad/unknown-key.json: windows[0].bounds: unknown key \"height\""},
        ErrorCase{"number_beyond_a_double",
                  {"simulate", "--desktop", kDesktops + "bad/number-beyond-double.json", "libOrrimel"}, 2,
                  "bad/number-beyond-double.json: windows[0].bounds.Y: the number -1e400 is beyond "
                  "the range of a double"},
        ErrorCase{"nul_byte", {"simulate", "--desktop", kDesktops + "bad/nul-byte.json", "libOrrimel"},
                  2, "bad/nul-byte.json: not valid JSON: line 1, column 16: a NUL byte"},
        ErrorCase{"directory", {"simulate", "--desktop", kDesktops + "bad", "libOrrimel"}, 2,
                  "bad: a directory, not a regular file"},
        ErrorCase{"device", {"simulate", "--desktop", "/dev/zero", "libOrrimel"}, 2,
                  "/dev/zero: a character device, not a regular file"},
        // Reactions that set each other off end the run with the reaction's name, not the memory.
        ErrorCase{"reaction_reopens_its_window",
                  {"simulate", "--desktop", kDesktops + "bad/loop-reopens.json", "libOrrimel"}, 2,
                  "bad/loop-reopens.json: reactions[1] (on open of \"dialog\": open \"dialog\", "
                  "repeating) set off more than 10000 actions at 0.01 s without virtual time "
                  "moving: a reaction loop"},
        ErrorCase{"reactions_open_and_close",
                  {"simulate", "--desktop", kDesktops + "bad/loop-open-close.json", "libOrrimel"}, 2,
                  "bad/loop-open-close.json: reactions[2] (on close of \"dialog\": open \"dialog\", "
                  "repeating) set off more than 10000 actions"},
        ErrorCase{"reaction_a_nanosecond_later",
                  {"simulate", "--json", "--desktop", kDesktops + "bad/loop-nanosecond.json", "libOrrimel"}, 2,
                  "bad/loop-nanosecond.json: reactions[1] (on open of \"dialog\": open \"dialog\" "
                  "after 0.000000001 s, repeating) filled the record of the call (32 MiB)"},
        ErrorCase{"unknown_scenario", {"simulate", "--scenario", "nope", "libBrennick", "0", "a", "b"},
                  2, "unknown scenario \"nope\" for libBrennick (scenarios: default, no-dialog, "
                     "dialog-stays, export-stays)"},
        ErrorCase{"scenario_with_a_desktop_file",
                  {"simulate", "--desktop", kDesktops + "voicepeak.json", "--scenario", "no-dialog",
                   "libBrennick", "0", "a", "b"},
                  2, "--scenario picks a built-in desktop"},
        ErrorCase{"scenario_without_the_editor",
                  {"simulate", "--no-editor", "--scenario", "no-dialog", "libBrennick", "0", "a", "b"},
                  2, "--scenario needs the editor"},
        ErrorCase{"scenario_of_a_plain_plugin", {"simulate", "--scenario", "no-dialog", "libOrrimel"},
                  2, "libOrrimel has no scenarios"},
        ErrorCase{"plugin_without_a_command", {"libOrrimel", "1"}, 2,
                  "to call libOrrimel, write `ttsremote simulate libOrrimel ...`"}),
    [](const auto& info) { return std::string(info.param.name); });

// An echoed value is cut short: the line stays short whatever was typed.
TEST(Errors, EchoAHugeWordCutShort) {
  const std::string huge(100'000, 'k');
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"simulate", huge}, {"simulate", "libDravossi", huge, "1"}, {"simulate", "--desktop", huge, "libOrrimel"},
           {huge}, {"simulate", "--scenario", huge, "libBrennick", "0", "a", "b"}}) {
    const auto run = runHost(words);
    EXPECT_EQ(run.status, 2);
    const auto lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 2200u) << lines[0].substr(0, 80);
  }
}

// Output that cannot be written is an error: one line and a status that says so, never 0.
class WriteErrors : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WriteErrors, AreOneLineAndStatusFour) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto run = runHost(GetParam(), "", "/dev/full");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "ttsremote: cannot write the output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WriteErrors,
    testing::Values(std::vector<std::string>{"list"}, std::vector<std::string>{"list", "Orrimel"},
                    std::vector<std::string>{"list", "--json"},
                    std::vector<std::string>{"--help"}, std::vector<std::string>{"libOrrimel"},
                    std::vector<std::string>{"simulate", "libOrrimel"},
                    std::vector<std::string>{"simulate", "--json", "libOrrimel"},
                    std::vector<std::string>{"simulate", "--print-desktop", "libBrennick", "0", "a", "b"}),
    [](const auto& info) {
      std::string name;
      for (const auto& word : info.param) {
        for (const char c : word) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        name += '_';
      }
      return name;
    });

// `list --json`: one line per plug-in of the catalogue, in its order, with what a host developer
// needs to call it; with a name, that plug-in's line alone.
TEST(List, InJsonIsOneLinePerPlugInWithItsSignatureAndOldestMacOS) {
  const auto all = runHost({"list", "--json"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto lines = records(all);
  ASSERT_EQ(lines.size(), host::plugins().size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["name"], host::libraryName(host::plugins()[i]));
  }
  const auto one = runHost({"list", "--json", "lunsett"});
  ASSERT_EQ(one.status, 0) << one.err;
  const auto lunsett = records(one);
  ASSERT_EQ(lunsett.size(), 1u);
  const auto& l = lunsett[0];
  EXPECT_EQ(l["name"], "libLunsett");
  EXPECT_EQ(l["editor"], "COEIROINK");
  EXPECT_EQ(l["targetName"], "COEIROINK");
  EXPECT_EQ(l["signature"], "int64_t execute(int64_t mod, uint16_t charr)");
  EXPECT_EQ(l["parameters"][1]["name"], "charr");
  EXPECT_EQ(l["parameters"][1]["type"], "uint16");
  EXPECT_EQ(l["macosMinimum"], "14.0");
  ASSERT_EQ(l["results"].size(), 1u);
  EXPECT_EQ(l["results"][0]["value"], 1);
  const auto brennick = records(runHost({"list", "--json", "libBrennick"}));
  ASSERT_EQ(brennick.size(), 1u);
  EXPECT_EQ(brennick[0]["results"][1]["value"], -1);
  EXPECT_EQ(brennick[0]["signature"],
            "int64_t execute(int64_t type, const char* cNow, const char* cPath)");
  EXPECT_EQ(runHost({"list", "--json", "libNobody"}).status, 2);
}

// A desktop whose names hold line feeds and terminal escapes: the timeline shows them escaped,
// one line per step; the JSON Lines carry them exactly.
TEST(Simulate, ShowsNamesEscapedInTheTimeline) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("ttsremote-names-" + std::to_string(getpid()) + ".json");
  {
    std::ofstream out(file);
    out << R"({"apps": [{"pid": 100, "name": "\u001b[31mhost\u009b"}],
              "windows": [{"id": "host", "owner": "x", "pid": 100}],
              "reactions": [{"on": "key-down", "open": {"id": "evil\nid", "owner": "Evil\n2  Voicepeak", "pid": 7}}]})";
  }
  const auto readable = runHost({"simulate", "--desktop", file.string(), "libOrrimel"});
  const auto json = runHost({"simulate", "--json", "--desktop", file.string(), "libOrrimel"});
  std::filesystem::remove(file);
  EXPECT_EQ(readable.status, 0) << readable.err;
  const auto lines = linesOf(readable.out);
  EXPECT_EQ(lines.size(), 1 + linesOf(json.out).size());  // the heading, then one per record
  for (const auto& line : lines) {
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
    EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
  }
  EXPECT_NE(readable.out.find("to \\x1B[31mhost\\u009B"), std::string::npos) << readable.out;
  EXPECT_NE(readable.out.find("\"evil\\nid\" of Evil\\n2  Voicepeak"), std::string::npos) << readable.out;
  bool opened = false;
  for (const auto& r : records(json)) {
    if (r["event"] == "window-open") {
      EXPECT_EQ(r["owner"], "Evil\n2  Voicepeak");
      opened = true;
    }
    if (r["event"] == "key-down") {
      EXPECT_EQ(r["to"], "\x1B[31mhost\xC2\x9B");
    }
  }
  EXPECT_TRUE(opened);
}

TEST(ExitStatus, IsOneWhenThePluginReturnsMinusOne) {
  REQUIRE_BUILT("Calvaro");
  const auto run = runHost({"simulate", "--json", "--no-editor", "libCalvaro", "1", "/tmp/out.wav"});
  EXPECT_EQ(run.status, 1);
  const auto all = records(run);
  EXPECT_EQ(all.back()["value"], -1);
  std::size_t copies = 0;
  for (const auto& r : all) copies += r["event"] == "window-list";
  EXPECT_EQ(copies, 2u + 81u);  // the scan, the counted walk, and 81 copies of the wait
}

// Without a usable display a real run still runs (the plug-in returns as it would with no
// editor), and the host says why in one line of its own; the status is the result's.
class NoDisplay : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::filesystem::path build = std::filesystem::path(TTSREMOTE_BIN_DIR).parent_path();
    if (!std::filesystem::exists(std::string(TTSREMOTE_DESKTOP_DIR) + "/libOrrimel.so") ||
        !std::filesystem::exists(build / "lib" / "libttsremote-desktop.so")) {
      GTEST_SKIP() << "no real desktop backend built";
    }
    if (const char* display = std::getenv("DISPLAY")) saved_ = display;
    if (GetParam() == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", GetParam(), 1);
    }
  }
  void TearDown() override {
    if (saved_) {
      setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  std::optional<std::string> saved_;
};

TEST_P(NoDisplay, RunSaysSoInOneLineAndKeepsTheResultsStatus) {
  const auto run = runHost({"run", "libOrrimel"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("result  1 after ", 0), 0u) << run.out;
  const auto lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("ttsremote: no usable display: ", 0), 0u) << lines[0];
}

TEST_P(NoDisplay, RunWithRequireEditorDoesNotCallThePlugIn) {
  const auto run = runHost({"run", "--require-editor", "libOrrimel"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "");
  const auto lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("ttsremote: no usable display: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("so libOrrimel was not called (--require-editor)"), std::string::npos);
}

TEST_P(NoDisplay, SnapshotSaysSoInOneLine) {
  const auto run = runHost({"snapshot"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  const auto lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("ttsremote: no usable display: ", 0), 0u) << lines[0];
}

// No DISPLAY at all, and one naming a server that is not there.
INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay, testing::Values(nullptr, ":97"),
                         [](const auto& info) {
                           return std::string(info.param == nullptr ? "unset" : "absent_server");
                         });

// The host copied into a tree of its own, run from there: where it looks follows the tree.
class CopiedHost : public testing::Test {
 protected:
  void makeTree(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = std::filesystem::canonical(pattern);
    std::filesystem::create_directory(root_ / "bin");
    std::filesystem::copy_file(build_ / "bin" / "ttsremote", root_ / "bin" / "ttsremote");
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  HostRun run(const std::vector<std::string>& arguments) {
    return runHost(arguments, (root_ / "bin" / "ttsremote").string());
  }

  const std::filesystem::path build_ = std::filesystem::path(TTSREMOTE_BIN_DIR).parent_path();
  std::filesystem::path root_;
};

// A build tree without the plug-ins: the host says where it looked and how to build them.
class EmptyBuild : public CopiedHost {
 protected:
  void SetUp() override {
    makeTree("ttsremote-build");
    std::filesystem::create_directory_symlink(build_ / "lib", root_ / "lib");
  }
};

// An installation: PREFIX/bin/ttsremote, the desktop flavour in PREFIX/lib/ttsremote, the host's
// libraries in PREFIX/lib, and no sim flavour.
class Installed : public CopiedHost {
 protected:
  void SetUp() override {
    makeTree("ttsremote-prefix");
    std::filesystem::create_directories(root_ / "lib" / "ttsremote");
    for (const auto& entry : std::filesystem::directory_iterator(build_ / "lib")) {
      if (entry.path().extension() == ".so") {
        std::filesystem::create_symlink(entry.path(), root_ / "lib" / entry.path().filename());
      }
    }
    std::filesystem::create_symlink(build_ / "plugins" / "libOrrimel.so",
                                    root_ / "lib" / "ttsremote" / "libOrrimel.so");
  }
};

TEST_F(Installed, ListsAndRunsTheDesktopFlavourFromLibTtsremote) {
  REQUIRE_BUILT("Orrimel");
  if (!std::filesystem::exists(std::string(TTSREMOTE_DESKTOP_DIR) + "/libOrrimel.so")) {
    GTEST_SKIP() << "no desktop flavour in this build";
  }
  const auto list = run({"list", "libOrrimel"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("desktop"), std::string::npos) << list.out;
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  const auto result = run({"run", "libOrrimel"});
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(result.status, 0) << result.err;  // no editor: the plug-in's result is 1
}

TEST_F(Installed, SimulateSaysTheInstallationHasNoSimFlavour) {
  const auto result = run({"simulate", "libOrrimel"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
  EXPECT_NE(result.err.find("this installation holds the desktop flavour only"), std::string::npos)
      << result.err;
}

// `cmake --install` of this build into a prefix of the test's own: the host there simulates from
// the installed sim flavour and the built-in desktops alone, as the build tree does.
class InstallTree : public CopiedHost {
 protected:
  void SetUp() override {
    makeTree("ttsremote-install");
    const std::string command = std::string("'") + TTSREMOTE_CMAKE_COMMAND + "' --install '" +
                                build_.string() + "' --prefix '" + root_.string() +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

// A picture that cannot be written at the end (a full disk) is the host's failure, with the reason.
TEST(Picture, AFailedWriteSaysWhyAfterTheTimeline) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto run = runHost({"simulate", "--picture", "/dev/full", "libOrrimel"});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.out.find("result"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "ttsremote: cannot write the picture to /dev/full: No space left on device\n");
}

TEST_F(InstallTree, SimulatesAsTheBuildTreeDoes) {
  REQUIRE_BUILT("Brennick");
  const std::vector<std::string> call{"simulate", "libBrennick", "0", "Hello", "x.wav"};
  const auto installed = run(call);
  const auto built = runHost(call);
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  EXPECT_EQ(installed.out, built.out);
  EXPECT_FALSE(installed.out.empty());
  const auto scenario = std::vector<std::string>{"simulate", "--scenario", "no-dialog", "--json",
                                                 "libCalvaro", "1", "x.wav"};
  EXPECT_EQ(run(scenario).out, runHost(scenario).out);
}

TEST_F(EmptyBuild, SimulateSaysWhereItLookedAndHowToBuild) {
  const auto result = run({"simulate", "libOrrimel"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ttsremote: " + (root_ / "sim" / "libOrrimel.so").string() +
                            " is not built; build it with: cmake --build " + root_.string() +
                            " --target Orrimel-sim\n");
}

TEST_F(EmptyBuild, RunSaysWhatIsMissing) {
  const auto result = run({"run", "libOrrimel"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(linesOf(result.err).size(), 1u);
  EXPECT_NE(result.err.find("libOrrimel"), std::string::npos);
}

// Each command's help gives its own usage and exit statuses, not another command's.
struct CommandHelpCase {
  const char* command;
  const char* usage;
  std::vector<std::string> statuses;
};
void PrintTo(const CommandHelpCase& c, std::ostream* os) { *os << c.command; }

class CommandHelp : public testing::TestWithParam<CommandHelpCase> {};

TEST_P(CommandHelp, HasItsOwnUsageAndExitStatuses) {
  const auto run = runHost({GetParam().command, "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(GetParam().usage), std::string::npos) << run.out;
  for (const auto& status : GetParam().statuses) {
    EXPECT_NE(run.out.find(status), std::string::npos) << status << "\n" << run.out;
  }
  const bool callsAPlugin = std::string(GetParam().command) == "simulate" ||
                            std::string(GetParam().command) == "run";
  EXPECT_EQ(run.out.find("plug-in returned") != std::string::npos, callsAPlugin) << run.out;
  EXPECT_EQ(run.out.find("PLUGIN..."), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandHelp,
    testing::Values(
        CommandHelpCase{"list", "Usage: ttsremote list [OPTIONS] [PLUGIN]",
                        {"Exit status: 0, 2 for a usage error"}},
        CommandHelpCase{"simulate", "Usage: ttsremote simulate [OPTIONS] PLUGIN [ARG...]",
                        {"3 when the plug-in's sim flavour is not built"}},
        CommandHelpCase{"run", "Usage: ttsremote run [OPTIONS] PLUGIN [ARG...]",
                        {"5 when --require-editor found no window of the editor",
                         "130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stopped the call"}},
        CommandHelpCase{"snapshot", "Usage: ttsremote snapshot [OPTIONS]\n",
                        {"3 when there is no real desktop to read"}},
        CommandHelpCase{"doctor", "Usage: ttsremote doctor [OPTIONS] [PLUGIN]",
                        {"0 when no finding is a problem, 1 when one is"}}),
    [](const auto& info) { return std::string(info.param.command); });

// The version, and the commit the build was configured from when the source is a checkout.
TEST(Version, NamesTheCommitOfACheckout) {
  const auto run = runHost({"--version"});
  EXPECT_EQ(run.status, 0);
  const std::regex form(R"(ttsremote [0-9]+\.[0-9]+\.[0-9]+( \(commit ([0-9a-f]{12})\))?\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(run.out, match, form)) << run.out;
  const std::string source = TTSREMOTE_SOURCE_DIR;
  const bool checkout =
      std::system(("git -C '" + source + "' rev-parse --git-dir >/dev/null 2>&1").c_str()) == 0;
  if (!checkout) return;
  ASSERT_TRUE(match[2].matched) << run.out;
  // A commit of this checkout (the build may be older than the latest one).
  EXPECT_EQ(std::system(("git -C '" + source + "' cat-file -e " + match[2].str() + "^{commit}")
                            .c_str()),
            0)
      << run.out;
}

TEST(Version, ShortAndLongAreTheSame) {
  const auto shortForm = runHost({"-V"});
  EXPECT_EQ(shortForm.status, 0);
  EXPECT_EQ(shortForm.out, runHost({"--version"}).out);
}

struct HelpCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* shows;
};
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, GoesToStandardOutputWithStatusZero) {
  const auto run = runHost(GetParam().arguments);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(GetParam().shows), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Help,
    testing::Values(
        HelpCase{"host", {"--help"}, "Usage: ttsremote [OPTIONS] SUBCOMMAND"},
        HelpCase{"simulate", {"simulate", "--help"}, "Usage: ttsremote simulate [OPTIONS] PLUGIN [ARG...]"},
        HelpCase{"run", {"run", "--help"}, "Usage: ttsremote run [OPTIONS] PLUGIN [ARG...]"},
        HelpCase{"snapshot", {"snapshot", "--help"}, "--json"},
        HelpCase{"list", {"list"}, "libPastoval  MYukkuriVoice"},
        HelpCase{"list_one", {"list", "Calvaro"}, "saveText  int64"},
        HelpCase{"plugin", {"libBrennick", "--help"}, "Usage: ttsremote simulate [OPTIONS] libBrennick type cNow cPath"},
        HelpCase{"plugin_alone", {"brennick"}, "export-stays"},
        HelpCase{"plugin_after_simulate", {"simulate", "libBrennick", "--help"}, "cNow   text    the text to speak"},
        HelpCase{"plugin_after_run", {"run", "libLunsett", "-h"}, "charr  uint16"},
        HelpCase{"version_short", {"-V"}, "ttsremote "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote::test
