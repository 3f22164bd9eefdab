/*
 * Supplies the two axes of a plug-in test, calls with fixed arguments and simulated desktops, and
 * the means to run one against the other. A call holds a function that takes a plug-in, while a
 * desktop case holds a function that builds its state afresh, so neither does its work until
 * asked. Running a call resets the simulation's shared state, installs the desktop, and turns all
 * that can be seen afterwards into text: result, standard output, records, reads and final
 * desktop. Two outcomes can then be compared line by line.
 */
#include "cases.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <tuple>

#include <unistd.h>

#include "desktop_file.h"
#include "fake.h"
#include "standins.h"

namespace ttsremote::macostest {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The overloads are picked by exact type. Text is copied into a std::string, so the Argument owns
// it and holds no pointer.
Argument argument(std::int64_t value) { return value; }
Argument argument(const char* value) { return std::string(value); }
Argument argument(std::uint16_t value) { return value; }

// The types deduced from the values also form the signature the plug-in is executed with, which is
// why call sites spell out I{0} or std::uint16_t{0x0E}: a bare 0 would deduce int and ask for
// another function type. The lambda captures the values by copy because it runs long after this
// returns. With no values the signature is std::int64_t().
template <typename... Arguments>
PluginCall call(std::string plugin, std::string arguments, Arguments... values) {
  return {std::move(plugin), std::move(arguments),
          [=](const test::Plugin& p) { return p.execute<std::int64_t(Arguments...)>()(values...); },
          {argument(values)...}};
}

// Seventeen significant digits are enough to tell any two unequal doubles apart: 0.1 prints as
// 0.10000000000000001, where the default of six digits would hide small differences.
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
  // An absent optional prints as "-", so a count that was never set stays distinct from count=0.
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

// Standard output into a file of its own while a plug-in runs.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile(), &std::fclose) {
    // Text already buffered must go out to the real stdout before the descriptor is switched, or
    // it would land in the captured file.
    std::fflush(stdout);
    saved_ = dup(fileno(stdout));
    dup2(fileno(file_.get()), fileno(stdout));
  }
  // Puts stdout back even when the plug-in call throws before text() is reached.
  ~CapturedOutput() { restore(); }
  std::string text() {
    restore();
    // The duplicated descriptor shares its file offset with file_, so after the writes it stands
    // at the end; without the rewind nothing would be read.
    std::rewind(file_.get());
    std::string result;
    char buffer[256];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, file_.get())) result.append(buffer, n);
    return result;
  }

 private:
  // Flushes while stdout still points at the file, so the last buffered output is captured too.
  // Setting saved_ to -1 makes a second call do nothing, as happens when the destructor follows
  // text().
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

}  // namespace

std::vector<PluginCall> pluginCalls() {
  using I = std::int64_t;
  // The bad path is written \xFF\x41 and not \xFFA, since a hex escape takes in every hex digit
  // that follows it.
  std::vector<PluginCall> calls = {
      call("Brennick", "1, text, path", I{1}, "Hello", "/Users/me/voice.wav"),
      call("Brennick", "0, empty, bad UTF-8", I{0}, "", "/tmp/\xFF\x41.wav"),
      call("Brennick", "1, long text, long path", I{1},
           "A sentence longer than a short string holds, twice over: A sentence longer.",
           "/Users/me/Documents/Exports/a rather long file name for the voice.wav"),
      call("Calvaro", "1, path", I{1}, "/Users/me/voice.wav"),
      call("Calvaro", "0, empty", I{0}, ""),
      call("Calvaro", "1, long path", I{1}, "/Users/me/Documents/Exports/a rather long file name for the voice.wav"),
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

Outcome observe(const sim::DesktopState& desktop, const std::function<std::int64_t()>& call) {
  // The simulation's state is global, so it is cleared first and the desktop set after; otherwise
  // records and reads of an earlier call would show up in this outcome.
  sim::reset();
  sim::setDesktop(desktop);
  applefake::reset();
  Outcome outcome;
  {
    CapturedOutput output;
    outcome.result = call();
    outcome.output = output.text();
  }
  for (const auto& record : sim::record()) outcome.record.push_back(line(record));
  for (const auto& read : sim::entryReads()) {
    outcome.reads.push_back(std::to_string(read.copy) + " " + std::to_string(read.index) + " " +
                            read.windowId + " " + sim::fieldName(read.field));
  }
  // Taken after the call, so changes the plug-in made to the desktop are part of the outcome.
  outcome.desktopAfter = sim::desktopFileText(sim::desktop());
  return outcome;
}

std::vector<DesktopCase> desktops() {
  std::vector<DesktopCase> cases;
  const std::filesystem::path folder = TTSREMOTE_SOURCE_DIR "/tests/desktops";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the order of the cases the same from
  // run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // Only the path is captured. The file is loaded each time the state is asked for, so no run
    // sees a desktop changed by another.
    cases.push_back({file.stem().string(), [file] { return sim::loadDesktopFile(file.string()); }});
  }
  cases.push_back({"no-editor", [] { return sim::DesktopState{}; }});

  // Every editor's window at once, so that each plug-in finds its own and runs its sequence
  // through, not only its scan; nothing reacts, so the export plug-ins wait out their limits.
  cases.push_back({"every-editor", [] {
    constexpr const char* kEditors[] = {"COEIROINK", "MYukkuriVoice", "SHAREVOX",
                                        "VOICEVOX",  "VoiSona Talk",  "Voicepeak"};
    sim::DesktopState state;
    // An owner name longer than a short std::string holds, so that the long form is read too.
    state.windows = {sim::standInWindow("host", "ttsremote", 100, {0, 0, 400, 300}),
                     sim::standInWindow("other", "An application with a name longer than most", 300,
                                        {900, 500, 300, 200})};
    std::int32_t pid = 501;
    std::int64_t offset = 0;
    for (const char* editor : kEditors) {
      // Each editor gets its own pid, 501 to 506, and a position 37 further along both axes, from
      // (420, 60) to (605, 245), so records show which window was meant.
      state.windows.push_back(sim::standInWindow(editor, editor, pid++, {420 + offset, 60 + offset, 640, 480}));
      offset += 37;
    }
    // Derived from the windows, so it has to follow the last push_back.
    state.applications = sim::applicationsOf(state.windows);
    state.front = 100;
    return state;
  }});

  // The export plug-ins' whole sequences: the stand-in editors in each of their scenarios.
  const std::tuple<const char*, sim::StandIn, sim::Box> standIns[] = {
      {"Voicepeak", sim::StandIn::voicepeakExport, {100, 200, 800, 600}},
      {"VoiSona Talk", sim::StandIn::voiSonaTalkExport,
       *sim::mainWindowOf(sim::StandIn::voiSonaTalkExport)}};
  for (const auto& [owner, standIn, main] : standIns) {
    for (const auto& scenario : sim::scenariosOf(standIn)) {
      // The captures are copies, with the names turned into std::string, because the function
      // outlives the loop variables it is built from.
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
  // A copy is needed because push_back may reallocate cases during the loop. It also keeps faults
  // from stacking, as the added cases are not visited themselves.
  const auto base = cases;
  for (const auto& desktop : base) {
    // rfind with position 0 is a prefix test, so every Voicepeak scenario passes while those of
    // VoiSona Talk are skipped. Each desktop that passes adds five cases, such as
    // "every-editor+no-event".
    if (desktop.name != "left-display" && desktop.name != "every-editor" &&
        desktop.name.rfind("Voicepeak-", 0) != 0) {
      continue;
    }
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

// Replaces everything but letters and digits: "every-editor+no-event" becomes
// "every_editor_no_event". Names that differ only in punctuation come out the same. The cast
// matters because std::isalnum is undefined for negative values, which a plain char can hold.
std::string testName(const DesktopCase& desktop) {
  std::string name;
  for (const char ch : desktop.name) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return name;
}

}  // namespace ttsremote::macostest
