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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
// Rounds of the window list against its limits (each: first copy, floor, round trip, repeat
// copy), and the rest after a first copy's call has closed, for the server to clean up after it.
constexpr int kLimitRounds = 200;
constexpr auto kTeardown = std::chrono::milliseconds(3);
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

// The window list against its limits, measured in turn within each round so that all five see
// the same server: the floor (one QueryTree of the root, then one GetGeometry for each child,
// pipelined, on a plain connection), the bench's own target-only copy (targetOnly below), one
// round trip (GetInputFocus), the first copy of a call as a plug-in's scan takes it (a fresh
// call's connection, opened before the clock starts) and a repeat copy in a call that has copied
// before, with nothing changed in between. Each figure is the median of the rounds.
// A closed call's selections cost the server some work after the call: the round waits that out
// before the floor, so that it lands on none of the figures.
class RawConnection {
 public:
  RawConnection() {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    clientList_ = atom("_NET_CLIENT_LIST_STACKING");
    netWmPid_ = atom("_NET_WM_PID");
  }
  ~RawConnection() { xcb_disconnect(c_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return !xcb_connection_has_error(c_); }

  std::size_t floor() {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (tree == nullptr) return 0;
    const auto* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    cookies_.clear();
    for (int i = 0; i < count; ++i) cookies_.push_back(xcb_get_geometry(c_, children[i]));
    std::free(tree);
    for (const auto cookie : cookies_) std::free(xcb_get_geometry_reply(c_, cookie, nullptr));
    return cookies_.size();
  }
  void roundTrip() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // The bench's own target-only copy, the least a correct scan for one owner name reads: the
  // root's children and the window manager's client list; the WM_CLASS of each of them; then,
  // for the windows of that owner name alone, attributes, geometry, parent and _NET_WM_PID. Each
  // stage pipelined. Returns the viewable windows of that name.
  std::size_t targetOnly(std::string_view owner) {
    const auto treeCookie = xcb_query_tree(c_, root_);
    const auto listCookie =
        xcb_get_property(c_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, kClientListLength);
    std::vector<xcb_window_t> windows;
    if (auto* tree = xcb_query_tree_reply(c_, treeCookie, nullptr)) {
      const auto* children = xcb_query_tree_children(tree);
      windows.assign(children, children + xcb_query_tree_children_length(tree));
      std::free(tree);
    }
    if (auto* list = xcb_get_property_reply(c_, listCookie, nullptr)) {
      const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
      windows.insert(windows.end(), clients, clients + xcb_get_property_value_length(list) / 4);
      std::free(list);
    }
    std::vector<xcb_get_property_cookie_t> classes;
    classes.reserve(windows.size());
    for (const auto window : windows) {
      classes.push_back(xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0,
                                         kWmClassLength));
    }
    std::vector<xcb_window_t> matches;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      auto* reply = xcb_get_property_reply(c_, classes[i], nullptr);
      if (reply == nullptr) continue;
      const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply)),
                                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      const auto instanceEnd = value.find('\0');
      if (instanceEnd != std::string_view::npos) {
        auto name = value.substr(instanceEnd + 1);
        name = name.substr(0, name.find('\0'));
        if (name == owner) matches.push_back(windows[i]);
      }
      std::free(reply);
    }
    struct Asked {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_geometry_cookie_t geometry;
      xcb_query_tree_cookie_t tree;
      xcb_get_property_cookie_t pid;
    };
    std::vector<Asked> asked;
    for (const auto window : matches) {
      asked.push_back({xcb_get_window_attributes(c_, window), xcb_get_geometry(c_, window),
                       xcb_query_tree(c_, window),
                       xcb_get_property(c_, 0, window, netWmPid_, XCB_ATOM_CARDINAL, 0, 1)});
    }
    std::size_t viewable = 0;
    for (const auto& a : asked) {
      auto* attributes = xcb_get_window_attributes_reply(c_, a.attributes, nullptr);
      viewable += attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      std::free(xcb_get_geometry_reply(c_, a.geometry, nullptr));
      std::free(xcb_query_tree_reply(c_, a.tree, nullptr));
      std::free(xcb_get_property_reply(c_, a.pid, nullptr));
    }
    return viewable;
  }

 private:
  static constexpr std::uint32_t kClientListLength = 65536;
  static constexpr std::uint32_t kWmClassLength = 1024;

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply == nullptr ? XCB_ATOM_NONE : reply->atom;
    std::free(reply);
    return value;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t clientList_ = XCB_ATOM_NONE;
  xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
  std::vector<xcb_get_geometry_cookie_t> cookies_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One copy of the window list as a plug-in's scan takes it, walked to the end (the counting use).
std::optional<std::int64_t> copyOf(Desktop& desktop) {
  return countTargetWindows(desktop, kEditorOwner);
}

// The entries of a whole list.
std::optional<std::size_t> entriesOf(Desktop& desktop) {
  const auto list = platform::copyWindowInfo(desktop.context(), platform::kWindowListOptionOnScreenOnly,
                                             platform::kNullWindowID, {});
  if (list == platform::WindowListRef::none) return std::nullopt;
  const auto count = platform::windowCount(desktop.context(), list);
  platform::releaseWindowList(desktop.context(), list);
  return count;
}

double secondsOf(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void WindowListLimits(benchmark::State& state) {
  RawConnection raw;
  Desktop kept;
  const auto listed = entriesOf(kept);
  if (!raw.connected() || !listed || !copyOf(kept)) {
    state.SkipWithError("no window list: is DISPLAY set?");
    return;
  }
  std::vector<double> floors, targetOnlys, roundTrips, firsts, repeats;
  std::size_t children = 0, targetMatches = 0;
  for (auto _ : state) {
    {
      Desktop fresh;
      platform::mainScreenFrame(fresh.context());  // the connection, before the clock
      std::optional<std::int64_t> list;
      firsts.push_back(secondsOf([&] { list = copyOf(fresh); }));
      if (!list) state.SkipWithError("a first copy failed");
    }
    // The server drops the closed call's selections in its own time: not in what follows.
    std::this_thread::sleep_for(kTeardown);
    raw.roundTrip();
    floors.push_back(secondsOf([&] { children = raw.floor(); }));
    targetOnlys.push_back(secondsOf([&] { targetMatches = raw.targetOnly(kEditorOwner); }));
    roundTrips.push_back(secondsOf([&] { raw.roundTrip(); }));
    std::optional<std::int64_t> again;
    repeats.push_back(secondsOf([&] { again = copyOf(kept); }));
    if (!again) state.SkipWithError("a repeat copy failed");
    state.SetIterationTime(firsts.back());
  }
  const double floor = median(floors), roundTrip = median(roundTrips);
  const double targetOnly = median(targetOnlys);
  const double first = median(firsts), repeat = median(repeats);
  state.counters["windows"] = static_cast<double>(*listed);
  state.counters["children"] = static_cast<double>(children);
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["target_only_ms"] = targetOnly * 1e3;
  state.counters["target_matches"] = static_cast<double>(targetMatches);
  state.counters["first_per_target_only"] = targetOnly > 0 ? first / targetOnly : 0;
  state.counters["round_trip_ms"] = roundTrip * 1e3;
  state.counters["first_ms"] = first * 1e3;
  state.counters["first_max_ms"] = maximum(firsts) * 1e3;
  state.counters["repeat_ms"] = repeat * 1e3;
  state.counters["repeat_max_ms"] = maximum(repeats) * 1e3;
  state.counters["first_per_floor"] = floor > 0 ? first / floor : 0;
  state.counters["repeat_per_round_trip"] = roundTrip > 0 ? repeat / roundTrip : 0;
}
BENCHMARK(WindowListLimits)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(kLimitRounds);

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
    const auto match = activateFirstMatch(desktop, scanTargetWindows(desktop, kEditorOwner));
    if (!match) {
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

// `--count KIND N`: for counting what the server writes (bench/run attaches strace to it between
// "ready" and "done"): N operations of one kind, after a line on standard input.
int countOperations(const std::string& kind, int n) {
  RawConnection raw;
  Desktop kept;
  // Two copies first: the second starts keeping the list, so the counted ones are all repeats.
  if (!raw.connected() || !copyOf(kept) || !copyOf(kept)) return 1;
  std::vector<std::unique_ptr<Desktop>> fresh;
  for (int i = 0; kind == "first" && i < n; ++i) {
    fresh.push_back(std::make_unique<Desktop>());
    platform::mainScreenFrame(fresh.back()->context());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  for (int i = 0; i < n; ++i) {
    if (kind == "floor") {
      raw.floor();
    } else if (kind == "target-only") {
      raw.targetOnly(kEditorOwner);
    } else if (kind == "round-trip") {
      raw.roundTrip();
    } else if (kind == "first") {
      copyOf(*fresh[static_cast<std::size_t>(i)]);
    } else {
      copyOf(kept);
    }
  }
  raw.roundTrip();  // every answer is in before the count stops
  std::printf("done\n");
  std::fflush(stdout);
  std::fgets(line, sizeof line, stdin);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--count") {
    return countOperations(argv[2], std::atoi(argv[3]));
  }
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
