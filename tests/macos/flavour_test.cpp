// Every plug-in through the macOS backend over the fake (build/macos-fake) leaves the same record
// on the simulated desktop as its sim flavour (build/sim): the same seam calls in the same order
// at the same virtual times with the same arguments, the same result, output and desktop after.
// Run on every desktop file of tests/desktops, on a desktop without an editor, and with each
// fault, with a few argument sets per plug-in.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "desktop_file.h"
#include "fake.h"
#include "sim.h"
#include "standins.h"
#include "support/loader.h"

namespace ttsremote {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

using Execute = std::function<std::int64_t(const test::Plugin&)>;

struct PluginCall {
  std::string plugin;
  std::string arguments;  // as failures name the call
  Execute execute;
};

template <typename... Arguments>
PluginCall call(std::string plugin, std::string arguments, Arguments... values) {
  return {std::move(plugin), std::move(arguments), [=](const test::Plugin& p) {
            return p.execute<std::int64_t(Arguments...)>()(values...);
          }};
}

// A few argument sets for each plug-in of the host's table: the usual, the other mode, and
// extremes the core's arithmetic must take.
std::vector<PluginCall> pluginCalls() {
  using I = std::int64_t;
  std::vector<PluginCall> calls = {
      call("Brennick", "1, text, path", I{1}, "Hello", "/Users/me/voice.wav"),
      call("Brennick", "0, empty, bad UTF-8", I{0}, "", "/tmp/\xFF\x41.wav"),
      call("Calvaro", "1, path", I{1}, "/Users/me/voice.wav"),
      call("Calvaro", "0, empty", I{0}, ""),
      call("Nettlin", "1", I{1}),
      call("Nettlin", "0", I{0}),
      call("Orrimel", "none"),
      call("Pastoval", "none"),
      call("Lunsett", "0, 0x0E", I{0}, std::uint16_t{0x0E}),
      call("Lunsett", "1, 0x01", I{1}, std::uint16_t{0x01}),
      call("Lunsett", "2, 0x01", I{2}, std::uint16_t{0x01}),
      call("Morvish", "1, 0xFFFF", I{1}, std::uint16_t{0xFFFF}),
      call("Morvish", "0, 0x24", I{0}, std::uint16_t{0x24}),
  };
  for (const char* plugin : {"Dravossi", "Esquavel", "Fandrel", "Gorvath"}) {
    calls.push_back(call(plugin, "40, 20", I{40}, I{20}));
    calls.push_back(call(plugin, "-5, 1000", I{-5}, I{1000}));
    calls.push_back(call(plugin, "max, min", kMax, kMin));
  }
  for (const char* plugin : {"Halvenor", "Istrel"}) {
    calls.push_back(call(plugin, "40, 20, 60, 1", I{40}, I{20}, I{60}, I{1}));
    calls.push_back(call(plugin, "40, 20, 60, 0", I{40}, I{20}, I{60}, I{0}));
    calls.push_back(call(plugin, "min, max, -1, 7", kMin, kMax, I{-1}, I{7}));
  }
  for (const char* plugin : {"Jorvane", "Kellimar"}) {
    calls.push_back(call(plugin, "40, 20, 60", I{40}, I{20}, I{60}));
    calls.push_back(call(plugin, "0, -10, 5000", I{0}, I{-10}, I{5000}));
  }
  return calls;
}

std::string text(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

std::string text(const platform::Point& point) {
  return "(" + text(point.x) + "," + text(point.y) + ")";
}

// Every field of a record, so that nothing differs unseen.
std::string line(const sim::Record& r) {
  std::ostringstream out;
  out << r.t << " " << sim::opName(r.op) << " count=" << (r.windowCount ? std::to_string(*r.windowCount) : "-")
      << " option=" << r.option << " relativeTo=" << r.relativeTo << " pid=" << r.pid
      << " app=" << r.app.value_or("-") << " options=" << r.options << " seconds=" << text(r.seconds)
      << " source=" << r.source << " event=" << r.event << " state=" << r.state
      << " filter=" << r.filter << " suppressionState=" << r.suppressionState
      << " keyboard=" << r.keyboard << " key=" << r.key << " down=" << r.down
      << " mouseType=" << r.mouseType << " button=" << r.button << " point=" << text(r.point)
      << " flags=" << (r.flags ? std::to_string(*r.flags) : "-") << " suppressed=" << r.suppressed
      << " tap=" << r.tap << " to=" << r.to.value_or("-") << " frame="
      << (r.frame ? text(platform::Point{r.frame->x, r.frame->y}) + text(platform::Point{r.frame->width, r.frame->height}) : "-")
      << " display=" << r.display << " text=" << r.text << " type=" << r.type
      << " window=" << r.windowId << " owner=" << r.owner.value_or("-");
  return out.str();
}

// What one call left: its result, what it printed, the record, and the desktop after it.
struct Outcome {
  std::int64_t result = 0;
  std::string output;
  std::vector<std::string> record;
  std::string desktopAfter;
};

// Standard output into a file of its own while a plug-in runs.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile(), &std::fclose) {
    std::fflush(stdout);
    saved_ = dup(fileno(stdout));
    dup2(fileno(file_.get()), fileno(stdout));
  }
  ~CapturedOutput() { restore(); }
  std::string text() {
    restore();
    std::rewind(file_.get());
    std::string result;
    char buffer[256];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, file_.get())) result.append(buffer, n);
    return result;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, fileno(stdout));
    close(saved_);
    saved_ = -1;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file_;
  int saved_ = -1;
};

Outcome run(const test::Plugin& plugin, const Execute& execute, const sim::DesktopState& desktop) {
  sim::reset();
  sim::setDesktop(desktop);
  applefake::reset();
  Outcome outcome;
  {
    CapturedOutput output;
    outcome.result = execute(plugin);
    outcome.output = output.text();
  }
  for (const auto& record : sim::record()) outcome.record.push_back(line(record));
  outcome.desktopAfter = sim::desktopFileText(sim::desktop());
  return outcome;
}

// A desktop to run on: a desktop file, none (no editor), a stand-in editor that exports, and
// faults on top. Built in the test, so that a file the loader refuses fails its own test.
struct DesktopCase {
  std::string name;
  std::function<sim::DesktopState()> state;
};

void PrintTo(const DesktopCase& desktop, std::ostream* out) { *out << desktop.name; }

std::vector<DesktopCase> desktops() {
  std::vector<DesktopCase> cases;
  const std::filesystem::path folder = TTSREMOTE_SOURCE_DIR "/tests/desktops";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    cases.push_back({file.stem().string(), [file] { return sim::loadDesktopFile(file.string()); }});
  }
  cases.push_back({"no-editor", [] { return sim::DesktopState{}; }});

  // The export plug-ins' whole sequences: the stand-in editors in each of their scenarios.
  const std::tuple<const char*, sim::StandIn, sim::Box> standIns[] = {
      {"Voicepeak", sim::StandIn::voicepeakExport, {100, 200, 800, 600}},
      {"VoiSona Talk", sim::StandIn::voiSonaTalkExport,
       *sim::mainWindowOf(sim::StandIn::voiSonaTalkExport)}};
  for (const auto& [owner, standIn, main] : standIns) {
    for (const auto& scenario : sim::scenariosOf(standIn)) {
      cases.push_back({std::string(owner) + "-" + std::string(scenario.name),
                       [owner = std::string(owner), standIn = standIn, main = main,
                        scenario = std::string(scenario.name)] {
                         sim::DesktopState state;
                         state.windows = {sim::standInWindow("host", "ttsremote", 100, {0, 0, 400, 300}),
                                          sim::standInWindow("main", owner, 501, main)};
                         state.applications = sim::applicationsOf(state.windows);
                         state.front = 100;
                         state.reactions = sim::scenarioReactions(standIn, owner, scenario);
                         return state;
                       }});
    }
  }

  // Each fault, on a desktop where the plug-ins have much to do.
  const std::pair<const char*, sim::Faults> faults[] = {
      {"no-window-list", {.noWindowList = true}}, {"no-source", {.noSource = true}},
      {"no-event", {.noEvent = true}},             {"no-main-screen", {.noMainScreen = true}},
      {"no-application", {.noApplication = true}}};
  const auto base = cases;
  for (const auto& desktop : base) {
    if (desktop.name != "left-display" && desktop.name.rfind("Voicepeak-", 0) != 0) continue;
    for (const auto& [name, fault] : faults) {
      cases.push_back({desktop.name + "+" + name, [state = desktop.state, fault = fault] {
                         auto faulty = state();
                         faulty.faults = fault;
                         return faulty;
                       }});
    }
  }
  return cases;
}

class MacosFlavour : public testing::TestWithParam<DesktopCase> {};

TEST_P(MacosFlavour, EveryPluginLeavesTheRecordOfItsSimFlavour) {
  const auto& desktop = GetParam();
  const auto state = desktop.state();
  for (const auto& c : pluginCalls()) {
    const std::string what = "lib" + c.plugin + "(" + c.arguments + ") on " + desktop.name;
    const test::Plugin simFlavour(c.plugin);
    const test::Plugin macosFlavour(c.plugin, TTSREMOTE_MACOS_FAKE_DIR);
    const auto expected = run(simFlavour, c.execute, state);
    EXPECT_TRUE(applefake::calls().empty()) << what << ": the sim flavour reached the fake";
    const auto actual = run(macosFlavour, c.execute, state);
    // The calls went through the backend and the fake, not straight to the simulated desktop.
    EXPECT_FALSE(applefake::calls().empty()) << what;
    EXPECT_EQ(actual.result, expected.result) << what;
    EXPECT_EQ(actual.output, expected.output) << what;
    EXPECT_EQ(actual.record, expected.record) << what;
    EXPECT_EQ(actual.desktopAfter, expected.desktopAfter) << what;
    const auto health = applefake::health();
    EXPECT_EQ(health, (applefake::Health{})) << what << ": objects alive, pools open or misuse";
    EXPECT_EQ(sim::openContexts(), 0u) << what;
    EXPECT_EQ(sim::liveSources() + sim::liveEvents() + sim::badReleases(), 0u) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, MacosFlavour, testing::ValuesIn(desktops()),
                         [](const testing::TestParamInfo<DesktopCase>& info) {
                           std::string name;
                           for (const char ch : info.param.name) {
                             name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                           }
                           return name;
                         });

// ----- Symbol binding ------------------------------------------------------------------------------

std::string shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

TEST(MacosFlavourLibraries, TheBackendIsInsideThePluginAndTheFakeIsWhatItLinks) {
  for (const auto& name : test::builtPlugins()) {
    const std::string path = std::string(TTSREMOTE_MACOS_FAKE_DIR) + "/lib" + name + ".so";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // The seam is the backend's, bound inside the plug-in: nothing of it is exported or imported.
    EXPECT_EQ(shell("nm -D --defined-only --format=posix '" + path + "' | cut -d' ' -f1"),
              "execute\n")
        << path;
    EXPECT_EQ(shell("nm -D --undefined-only '" + path + "' | grep -c ttsremote"), "0\n") << path;
    const auto needed = shell("readelf -d '" + path + "' | grep NEEDED");
    EXPECT_NE(needed.find("[libttsremote-apple-fake.so]"), std::string::npos) << path;
    EXPECT_EQ(needed.find("libttsremote-sim"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace ttsremote
