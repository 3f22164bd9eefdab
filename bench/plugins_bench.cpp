// Each of the fifteen plug-ins, desktop flavour, against the stand-in editor on the X server that
// DISPLAY names: the wall time of `execute` minus the pauses the call takes (its overhead).
//
// The pauses are not guessed: before timing, the sim flavour of the same plug-in runs once with
// the same arguments on a simulated desktop whose editor reacts as the stand-in does, at once.
// Its virtual clock then reads exactly the sum of the pauses of that sequence, polls included.
//
// One reaction can come late: the stand-in maps its dialog a few scheduler wake-ups after the
// click that asks for it, while libBrennick and libCalvaro look for it a few round trips later.
// When the dialog misses that first look, the call takes one more poll, a pause of 0.05 s. So the
// sim flavour also runs with the dialog one, two and three polls late, and each call is measured
// against the longest of those sequences that fits in its wall time. That is exact as long as the
// overhead stays below one poll pause; the number of late dialogs is a counter of its own.
//
//   ttsremote-bench-plugins [--calls N] [--standin PATH] [--sim-dir DIR] [--desktop-dir DIR]
//                           [--filter REGEX as --benchmark_filter] [benchmark flags]
//
// Each benchmark's manual time is the overhead of one call; the counters give the nominal pauses
// and the scans, events and pauses of the sequence, as the simulated desktop recorded them.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim.h"
#include "standins.h"

extern char** environ;

namespace {

using namespace ttsremote;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDefaultCalls = 10;
constexpr auto kStandInPatience = std::chrono::seconds(10);
// Between two timed calls, so that the stand-in has logged the last one's events.
constexpr auto kSettle = std::chrono::milliseconds(50);
constexpr std::int64_t kDone = 1;
constexpr std::int32_t kSimEditorPid = 501;
// The export plug-ins' poll interval while they wait for the dialog, and how many polls late the
// dialog is allowed to be.
constexpr double kDialogPoll = 0.05;
constexpr int kLatePolls = 3;

struct Bounds {
  std::int64_t x, y, width, height;
  std::string text() const {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
           std::to_string(height);
  }
};

// The stand-in's windows, left of the crowd of bench/open_windows.cpp.
constexpr Bounds kMainWindow{100, 200, 800, 600};
// libBrennick: Control+M opens the export window; a click released on its dialog button (around
// where the plug-in clicks second: five eighths across, fifteen sixteenths down) opens the file
// dialog; keypad Enter closes the dialog, and the export window closes right after it.
constexpr Bounds kExportWindow{300, 250, 640, 420};
constexpr Bounds kExportButton{390, 383, 20, 20};  // window coordinates; the click is at 400,393
constexpr Bounds kFileDialog{370, 160, 700, 480};
// libCalvaro: a click released on the export button of the main window (thirty-one thirty-
// seconds down, the middle across) opens the save dialog; keypad Enter closes it.
constexpr Bounds kSaveButton{390, 575, 20, 10};    // window coordinates; the click is at 400,580
constexpr Bounds kSaveDialog{250, 150, 600, 400};

using Execute = void*;

struct Case {
  std::string module;
  std::string owner;
  std::vector<std::string> standInOptions;  // beyond --owner, --log and --main
  std::function<std::int64_t(Execute)> call;
  // The simulated editor's reactions, if any, with the dialog opening that late.
  std::function<void(sim::DesktopState&, sim::Nanoseconds dialogAfter)> reactions;
};

template <typename... Args>
std::function<std::int64_t(Execute)> callWith(Args... args) {
  return [=](Execute execute) {
    return reinterpret_cast<std::int64_t (*)(Args...)>(execute)(args...);
  };
}

sim::Window simWindow(std::string id, const std::string& owner, Bounds b) {
  return {std::move(id), {owner, std::int64_t{kSimEditorPid},
                          platform::BoundsDictionary{b.x, b.y, b.width, b.height}}};
}

// The simulated editors: the stand-ins of the simulated desktop on the X11 stand-in's geometry,
// answering at once but for the dialog.
void voicepeakExport(sim::DesktopState& state, sim::Nanoseconds dialogAfter) {
  sim::VoicepeakExport editor;
  editor.pid = kSimEditorPid;
  editor.exportWindow = {kExportWindow.x, kExportWindow.y, kExportWindow.width,
                         kExportWindow.height};
  editor.fileDialog = {kFileDialog.x, kFileDialog.y, kFileDialog.width, kFileDialog.height};
  editor.exportOpensAfter = 0;
  editor.dialogOpensAfter = dialogAfter;
  editor.dialogClosesAfter = 0;
  editor.exportClosesAfter = 0;
  for (auto& reaction : sim::standInReactions(editor)) state.reactions.push_back(reaction);
}

void voisonaExport(sim::DesktopState& state, sim::Nanoseconds dialogAfter) {
  sim::VoiSonaTalkExport editor;
  editor.pid = kSimEditorPid;
  editor.mainWindow = {kMainWindow.x, kMainWindow.y, kMainWindow.width, kMainWindow.height};
  editor.saveDialog = {kSaveDialog.x, kSaveDialog.y, kSaveDialog.width, kSaveDialog.height};
  editor.dialogOpensAfter = dialogAfter;
  editor.dialogClosesAfter = 0;
  for (auto& reaction : sim::standInReactions(editor)) state.reactions.push_back(reaction);
}

// The texts that libBrennick and libCalvaro get: they must outlive the cases, which hold pointers.
struct Texts {
  std::string now = "Benchmarks read this sentence aloud.";
  std::string path;
};

// Each plug-in with arguments that take its whole sequence: libBrennick type 0 (Command+M);
// libCalvaro saveText 1 (both clicks); the point 100 right and 100 up of the window's
// bottom-left corner; saveX 30, saveY1 10, saveY2 60 with mode 0 (a click, then the cursor on
// the second point); mod 1 and charr 0x01 (Command+S); playType 0 (Shift+Space).
std::vector<Case> cases(const Texts& texts) {
  using I = std::int64_t;
  const char* cNow = texts.now.c_str();
  const char* cPath = texts.path.c_str();
  const std::vector<std::string> brennickStandIn = {
      "--second", kExportWindow.text(), "--second-on", "m",
      "--dialog", kFileDialog.text(),   "--dialog-on", "second:" + kExportButton.text(),
      "--second-closes-after", "0"};
  const std::vector<std::string> calvaroStandIn = {"--dialog", kSaveDialog.text(), "--dialog-on",
                                                   "main:" + kSaveButton.text()};
  return {
      {"Brennick", "Voicepeak", brennickStandIn,
       callWith<I, const char*, const char*>(0, cNow, cPath), voicepeakExport},
      {"Calvaro", "VoiSona Talk", calvaroStandIn,
       callWith<I, const char*>(1, cPath), voisonaExport},
      {"Dravossi", "COEIROINK", {}, callWith<I, I>(100, 100), {}},
      {"Esquavel", "VOICEVOX", {}, callWith<I, I>(100, 100), {}},
      {"Fandrel", "SHAREVOX", {}, callWith<I, I>(100, 100), {}},
      {"Gorvath", "COEIROINK", {}, callWith<I, I>(100, 100), {}},
      {"Halvenor", "SHAREVOX", {}, callWith<I, I, I, I>(30, 10, 60, 0), {}},
      {"Istrel", "COEIROINK", {}, callWith<I, I, I, I>(30, 10, 60, 0), {}},
      {"Jorvane", "COEIROINK", {}, callWith<I, I, I>(30, 10, 60), {}},
      {"Kellimar", "VOICEVOX", {}, callWith<I, I, I>(30, 10, 60), {}},
      {"Lunsett", "COEIROINK", {}, callWith<I, std::uint16_t>(1, 0x01), {}},
      {"Morvish", "SHAREVOX", {}, callWith<I, std::uint16_t>(1, 0x01), {}},
      {"Nettlin", "VoiSona Talk", {}, callWith<I>(0), {}},
      {"Orrimel", "Voicepeak", {}, callWith<>(), {}},
      {"Pastoval", "MYukkuriVoice", {}, callWith<>(), {}},
  };
}

// ----- Plug-in libraries ---------------------------------------------------------------------------

class Library {
 public:
  explicit Library(const fs::path& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) error_ = dlerror();
  }
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Execute execute() const { return handle_ == nullptr ? nullptr : dlsym(handle_, "execute"); }
  const std::string& error() const { return error_; }

 private:
  void* handle_;
  std::string error_;
};

// ----- The sim flavour: the pauses of the sequence ----------------------------------------------

// One step of a sequence as a minimal poll loop repeats it: a look at the window list, or a pause.
struct Beat {
  bool look = false;
  double seconds = 0;
};

struct Sequence {
  std::vector<Beat> beats;
  double pauses = 0;     // seconds of virtual time: the sum of the pauses taken
  std::int64_t result = 0;
  int scans = 0;         // window-list copies the core asked for
  int activations = 0;
  int events = 0;        // events posted
  int sleeps = 0;
};

std::optional<Sequence> sequenceOf(const Library& library, const Case& c, int latePolls) {
  sim::reset();
  sim::DesktopState state;
  state.windows.push_back(simWindow("main", c.owner, kMainWindow));
  state.applications = sim::applicationsOf(state.windows);
  state.mainScreen = platform::Rect{0, 0, 1920, 1080};
  state.cursor = {1500, 900};
  if (c.reactions) c.reactions(state, sim::toNanoseconds(latePolls * kDialogPoll));
  sim::setDesktop(state);
  Sequence sequence;
  sequence.result = c.call(library.execute());
  sequence.pauses = static_cast<double>(sim::now()) / sim::kSecond;
  for (const auto& record : sim::record()) {
    if (record.op == sim::Op::windowList) sequence.beats.push_back({true, 0});
    if (record.op == sim::Op::sleep) sequence.beats.push_back({false, record.seconds});
    sequence.scans += record.op == sim::Op::windowList;
    sequence.activations += record.op == sim::Op::activate;
    sequence.events += record.op == sim::Op::post;
    sequence.sleeps += record.op == sim::Op::sleep;
  }
  if (sequence.result != kDone) return std::nullopt;
  return sequence;
}

// The sequence with the editor reacting at once, then (for the plug-ins that wait for a dialog)
// with the dialog 1, 2, ... polls late.
struct Nominal {
  std::vector<Sequence> byLatePolls;

  // The late polls that a call of this wall time took: the most that fit in it.
  int latePollsOf(double wall) const {
    int late = 0;
    for (int k = 1; k < static_cast<int>(byLatePolls.size()); ++k) {
      if (byLatePolls[k].pauses <= wall) late = k;
    }
    return late;
  }
};

std::optional<Nominal> nominalOf(const Case& c, const fs::path& simDir, std::string& error) {
  const Library library(simDir / ("lib" + c.module + ".so"));
  if (library.execute() == nullptr) {
    error = "cannot load the sim flavour: " + library.error();
    return std::nullopt;
  }
  Nominal nominal;
  for (int late = 0; late <= (c.reactions ? kLatePolls : 0); ++late) {
    const auto sequence = sequenceOf(library, c, late);
    if (!sequence) {
      error = "the sequence did not finish with the editor " + std::to_string(late) + " polls late";
      return std::nullopt;
    }
    nominal.byLatePolls.push_back(*sequence);
  }
  return nominal;
}

// ----- The stand-in editor, a process of its own ----------------------------------------------------

class StandIn {
 public:
  StandIn(const fs::path& program, const Case& c, const fs::path& log) : log_(log) {
    std::vector<std::string> argv = {program.string(), "--owner", c.owner, "--log", log.string(),
                                     "--main", kMainWindow.text()};
    argv.insert(argv.end(), c.standInOptions.begin(), c.standInOptions.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~StandIn() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // True once its main window is mapped (its log says so).
  bool waitUntilMapped() const {
    if (pid_ <= 0) return false;
    const auto deadline = Clock::now() + kStandInPatience;
    while (Clock::now() < deadline) {
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) {
        if (line.find("\"event\":\"map\"") != std::string::npos &&
            line.find("\"window\":\"main\"") != std::string::npos) {
          return true;
        }
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

struct Places {
  fs::path standIn = TTSREMOTE_BENCH_STANDIN_PATH;
  fs::path simDir = TTSREMOTE_BENCH_SIM_DIR;
  fs::path desktopDir = TTSREMOTE_BENCH_DESKTOP_DIR;
  fs::path work;  // logs and the export path
};

class PluginRun;

// The one plug-in whose stand-in runs now: Google Benchmark runs all repetitions of one benchmark
// before the next, so a run ends the previous one's stand-in when it starts its own.
struct Active {
  PluginRun* run = nullptr;
};

// One plug-in's benchmark: its library and stand-in live from its first repetition to its last.
class PluginRun {
 public:
  PluginRun(Case c, Nominal nominal, const Places& places, Active& active)
      : case_(std::move(c)), nominal_(nominal), places_(places), active_(active) {}

  void operator()(benchmark::State& state) {
    if (!prepare(state)) return;
    std::this_thread::sleep_for(kSettle);
    std::int64_t result = 0;
    const Sequence& onTime = nominal_.byLatePolls.front();
    for (auto _ : state) {
      const auto start = Clock::now();
      result = case_.call(library_->execute());
      const std::chrono::duration<double> wall = Clock::now() - start;
      const int late = nominal_.latePollsOf(wall.count());
      const Sequence& taken = nominal_.byLatePolls[late];
      state.SetIterationTime(std::max(0.0, wall.count() - taken.pauses));
      state.counters["wall_ms"] = wall.count() * 1e3;
      state.counters["late_polls"] = late;
    }
    if (result != kDone) {
      state.SkipWithError(("lib" + case_.module + " returned " + std::to_string(result)).c_str());
    }
    state.counters["nominal_ms"] = onTime.pauses * 1e3;
    state.counters["scans"] = onTime.scans;
    state.counters["activations"] = onTime.activations;
    state.counters["events"] = onTime.events;
    state.counters["pauses"] = onTime.sleeps;
  }

  void finish() {
    standIn_.reset();
    library_.reset();
  }

 private:
  bool prepare(benchmark::State& state) {
    if (library_ && standIn_) return true;
    if (active_.run != nullptr && active_.run != this) active_.run->finish();
    active_.run = this;
    library_ = std::make_unique<Library>(places_.desktopDir / ("lib" + case_.module + ".so"));
    if (library_->execute() == nullptr) {
      state.SkipWithError(("cannot load the desktop flavour: " + library_->error()).c_str());
      return false;
    }
    const fs::path log = places_.work / ("standin-" + case_.module + ".jsonl");
    standIn_ = std::make_unique<StandIn>(places_.standIn, case_, log);
    if (!standIn_->waitUntilMapped()) {
      state.SkipWithError("the stand-in editor did not come up");
      return false;
    }
    // One untimed call first: the library's code paged in, the stand-in past its first focus.
    if (case_.call(library_->execute()) != kDone) {
      state.SkipWithError(("the first call of lib" + case_.module + " failed").c_str());
      return false;
    }
    return true;
  }

  Case case_;
  Nominal nominal_;
  const Places& places_;
  Active& active_;
  std::unique_ptr<Library> library_;
  std::unique_ptr<StandIn> standIn_;
};

// ----- A wait that runs out -------------------------------------------------------------------------

// A waiting plug-in with no editor on screen: its dialog wait looks at the window list 81 times,
// 0.05 s apart, and the call ends with -1. Its overhead beyond the pauses is that of its polls
// (and the few events before them): what a minimal poll loop of the same sequence is held to.
class RunOut {
 public:
  RunOut(fs::path library, std::function<std::int64_t(Execute)> call, Sequence sequence)
      : path_(std::move(library)), call_(std::move(call)), sequence_(std::move(sequence)) {}

  void operator()(benchmark::State& state) {
    const Library library(path_);
    if (library.execute() == nullptr) {
      state.SkipWithError(("cannot load the desktop flavour: " + library.error()).c_str());
      return;
    }
    std::int64_t result = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      result = call_(library.execute());
      const std::chrono::duration<double> wall = Clock::now() - start;
      state.SetIterationTime(std::max(0.0, wall.count() - sequence_.pauses));
    }
    if (result != sequence_.result) {
      state.SkipWithError(("the call returned " + std::to_string(result)).c_str());
    }
    state.counters["nominal_ms"] = sequence_.pauses * 1e3;
    state.counters["scans"] = sequence_.scans;
    state.counters["events"] = sequence_.events;
  }

 private:
  fs::path path_;
  std::function<std::int64_t(Execute)> call_;
  Sequence sequence_;
};

// The sequence of a call with no editor on screen, from the sim flavour.
std::optional<Sequence> runOutSequence(const fs::path& simLibrary,
                                       const std::function<std::int64_t(Execute)>& call) {
  const Library library(simLibrary);
  if (library.execute() == nullptr) return std::nullopt;
  sim::reset();
  sim::DesktopState state;
  state.mainScreen = platform::Rect{0, 0, 1920, 1080};
  state.cursor = {1500, 900};
  sim::setDesktop(state);
  Sequence sequence;
  sequence.result = call(library.execute());
  sequence.pauses = static_cast<double>(sim::now()) / sim::kSecond;
  for (const auto& record : sim::record()) {
    if (record.op == sim::Op::windowList) sequence.beats.push_back({true, 0});
    if (record.op == sim::Op::sleep) sequence.beats.push_back({false, record.seconds});
    sequence.scans += record.op == sim::Op::windowList;
    sequence.events += record.op == sim::Op::post;
  }
  return sequence;
}

// ----- A minimal poll loop -------------------------------------------------------------------------

// What a waiting plug-in is held to: its sequence's pauses, slept, with one round trip
// (GetInputFocus) on a connection of its own for each of its looks at the window list, and
// nothing else. Its overhead is its wall time beyond the pauses, as a plug-in's is.
class PollLoop {
 public:
  explicit PollLoop(Sequence sequence) : sequence_(std::move(sequence)) {}

  void operator()(benchmark::State& state) {
    int looks = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      auto* c = xcb_connect(nullptr, nullptr);
      looks = 0;
      for (const auto& beat : sequence_.beats) {
        if (beat.look) {
          std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
          ++looks;
        } else {
          std::this_thread::sleep_for(std::chrono::duration<double>(beat.seconds));
        }
      }
      const bool broken = xcb_connection_has_error(c) != 0;
      xcb_disconnect(c);
      const std::chrono::duration<double> wall = Clock::now() - start;
      if (broken) {
        state.SkipWithError("the poll loop's connection broke");
        break;
      }
      state.SetIterationTime(std::max(0.0, wall.count() - sequence_.pauses));
    }
    state.counters["looks"] = looks;
    state.counters["nominal_ms"] = sequence_.pauses * 1e3;
  }

 private:
  Sequence sequence_;
};

double maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Takes "--name value" out of argv, so that Google Benchmark sees only its own flags.
std::optional<std::string> takeOption(int& argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) != 0) continue;
    std::string value = argv[i + 1];
    for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
    argc -= 2;
    return value;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Places places;
  int calls = kDefaultCalls;
  // Two at least: the median and the worst come from repetitions.
  if (auto v = takeOption(argc, argv, "--calls")) calls = std::max(2, std::atoi(v->c_str()));
  if (auto v = takeOption(argc, argv, "--standin")) places.standIn = *v;
  if (auto v = takeOption(argc, argv, "--sim-dir")) places.simDir = *v;
  if (auto v = takeOption(argc, argv, "--desktop-dir")) places.desktopDir = *v;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "ttsremote-bench-plugins: DISPLAY is not set (bench/run starts an X server)\n");
    return 2;
  }

  std::string pattern = (fs::temp_directory_path() / "ttsremote-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("ttsremote-bench-plugins: mkdtemp");
    return 1;
  }
  places.work = pattern;

  Texts texts;
  texts.path = (places.work / "export.wav").string();
  Active active;
  std::vector<std::unique_ptr<PluginRun>> runs;
  std::vector<std::unique_ptr<PollLoop>> loops;
  std::vector<std::unique_ptr<RunOut>> runOuts;
  const auto registerTimed = [&](const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(calls)
        ->ComputeStatistics("max", maximum)
        ->ReportAggregatesOnly(true);
  };
  // First, while no stand-in runs: the waiting plug-ins without their editor, each beside a
  // minimal poll loop of the same sequence.
  for (auto& c : cases(texts)) {
    if (!c.reactions) continue;
    const auto sequence = runOutSequence(places.simDir / ("lib" + c.module + ".so"), c.call);
    if (!sequence) {
      std::fprintf(stderr, "ttsremote-bench-plugins: lib%s without its editor did not run\n",
                   c.module.c_str());
      return 1;
    }
    auto runOut = std::make_unique<RunOut>(places.desktopDir / ("lib" + c.module + ".so"), c.call,
                                           *sequence);
    auto* rawRunOut = runOut.get();
    registerTimed("RunOut/lib" + c.module, [rawRunOut](benchmark::State& state) { (*rawRunOut)(state); });
    auto loop = std::make_unique<PollLoop>(*sequence);
    auto* rawLoop = loop.get();
    registerTimed("PollLoop/lib" + c.module, [rawLoop](benchmark::State& state) { (*rawLoop)(state); });
    runOuts.push_back(std::move(runOut));
    loops.push_back(std::move(loop));
  }
  for (auto& c : cases(texts)) {
    std::string error;
    const auto nominal = nominalOf(c, places.simDir, error);
    if (!nominal) {
      std::fprintf(stderr, "ttsremote-bench-plugins: lib%s on the simulated desktop: %s\n",
                   c.module.c_str(), error.c_str());
      return 1;
    }
    const std::string name = "Plugin/lib" + c.module;
    auto run = std::make_unique<PluginRun>(std::move(c), *nominal, places, active);
    auto* raw = run.get();
    benchmark::RegisterBenchmark(name.c_str(), [raw](benchmark::State& state) { (*raw)(state); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(calls)
        ->ComputeStatistics("max", maximum)
        ->ReportAggregatesOnly(true);
    runs.push_back(std::move(run));
  }
  benchmark::RunSpecifiedBenchmarks();
  for (auto& run : runs) run->finish();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(places.work, ignored);
  return 0;
}
