// The X11 backend in-process, on whatever X server DISPLAY names (bench/run starts one with a
// crowd of windows): one window-list copy, the connection a call opens, the building blocks of a
// sequence, and how late a pause wakes while the call owns the clipboard.
//
// Each figure is one operation as a plug-in's call makes it. The benchmark's own "editor" is a
// window of this process (owner "Bench Editor"), so that a scan has a match to activate.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "automation.h"
#include "platform.h"

namespace {

using namespace ttsremote;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEditorOwner = "Bench Editor";
constexpr KeyCode kKeyB = 0x0B;
constexpr std::string_view kClipboardText = "/home/user/exports/take-01.wav";
constexpr int kRepetitions = 5;
// Pause lengths the plug-ins take, and how many of each are timed (about 3 to 10 s each).
constexpr double kPauses[] = {0.01, 0.05, 0.1, 0.2};
constexpr int kPauseSamples[] = {300, 120, 80, 50};

double percentile99(const std::vector<double>& values) {
  if (values.empty()) return 0;
  std::vector<double> sorted(values);
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

double maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A window of this process's own, mapped, that takes no events: what the scans find and activate.
class EditorWindow {
 public:
  EditorWindow() {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    const xcb_screen_t& screen = *it.data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen.root, 100, 200, 800, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, 0, nullptr);
    std::string wmClass = "bench";
    wmClass.push_back('\0');
    wmClass += kEditorOwner;
    wmClass.push_back('\0');
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    const char pidName[] = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, sizeof pidName - 1, pidName), nullptr);
    if (atom != nullptr) {
      const auto pid = static_cast<std::uint32_t>(getpid());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32,
                          1, &pid);
      std::free(atom);
    }
    xcb_map_window(c_, window_);
    // Viewable before the first scan, also when a window manager maps it.
    for (int tries = 0; tries < 2000; ++tries) {
      auto* attributes = xcb_get_window_attributes_reply(
          c_, xcb_get_window_attributes(c_, window_), nullptr);
      const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (viewable) {
        ready_ = true;
        break;
      }
      usleep(5000);
    }
  }
  ~EditorWindow() { xcb_disconnect(c_); }
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;
  bool ready() const { return ready_; }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  bool ready_ = false;
};

// One copy of the on-screen window list, on a connection that is already open: the cost of each
// scan and of each poll of a wait.
void WindowListCopy(benchmark::State& state) {
  Desktop desktop;
  const auto copy = [&] {
    return platform::copyWindowInfo(desktop.context(), platform::kWindowListOptionOnScreenOnly,
                                    platform::kNullWindowID);
  };
  const auto first = copy();
  if (!first) state.SkipWithError("no window list: is DISPLAY set?");
  for (auto _ : state) {
    auto list = copy();
    benchmark::DoNotOptimize(list);
  }
  state.counters["windows"] = first ? static_cast<double>(first->size()) : 0;
}
BENCHMARK(WindowListCopy)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

// What every call pays once: the connection, its atoms and the XTest query, then the disconnect.
void CallConnection(benchmark::State& state) {
  for (auto _ : state) {
    Desktop desktop;
    benchmark::DoNotOptimize(platform::mainScreenFrame(desktop.context()));
  }
}
BENCHMARK(CallConnection)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

// The first-match scan with its activation, as every plug-in begins.
void ScanAndActivate(benchmark::State& state) {
  Desktop desktop;
  for (auto _ : state) {
    const auto* match = activateFirstMatch(desktop, scanTargetWindows(desktop, kEditorOwner));
    if (match == nullptr) {
      state.SkipWithError("the benchmark's own editor window was not found");
      break;
    }
  }
}
BENCHMARK(ScanAndActivate)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

// A key press without its pause: the key-down and the key-up.
void KeyDownUp(benchmark::State& state) {
  Desktop desktop;
  for (auto _ : state) {
    keyDown(desktop, kKeyB);
    keyUp(desktop, kKeyB);
  }
}
BENCHMARK(KeyDownUp)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

// Text onto the clipboard: the selection taken with a real server time.
void ClipboardText(benchmark::State& state) {
  Desktop desktop;
  for (auto _ : state) putClipboardText(desktop, kClipboardText);
}
BENCHMARK(ClipboardText)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

// How late one pause wakes, in a call that owns the clipboard (so the pause waits on the
// connection, ready to answer paste requests). One pause per repetition; the manual time is the
// lateness alone.
void PauseLateness(benchmark::State& state, double seconds) {
  Desktop desktop;
  putClipboardText(desktop, kClipboardText);
  for (auto _ : state) {
    const auto start = Clock::now();
    pause(desktop, seconds);
    const std::chrono::duration<double> slept = Clock::now() - start;
    state.SetIterationTime(slept.count() - seconds);
  }
}

void registerPauses() {
  for (std::size_t i = 0; i < std::size(kPauses); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "PauseLateness/%g", kPauses[i]);
    benchmark::RegisterBenchmark(name, PauseLateness, kPauses[i])
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kPauseSamples[i])
        ->ComputeStatistics("p99", percentile99)
        ->ComputeStatistics("max", maximum)
        ->ReportAggregatesOnly(true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "ttsremote-bench-desktop: DISPLAY is not set (bench/run starts an X server)\n");
    return 2;
  }
  const EditorWindow editor;
  if (!editor.ready()) {
    std::fprintf(stderr, "ttsremote-bench-desktop: the benchmark's editor window did not appear\n");
    return 1;
  }
  registerPauses();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
