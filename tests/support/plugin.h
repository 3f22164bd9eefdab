// Building simulated desktops for the plug-ins a test loads, and reading what they did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim.h"
#include "support/loader.h"

namespace ttsremote::test {

// A well-formed window entry.
sim::Window window(std::string id, std::string owner, std::int32_t pid, std::int64_t x,
                   std::int64_t y, std::int64_t width, std::int64_t height);

// A desktop: the given windows front to back, one application per pid, the first window's
// application in front, a 1440 x 900 main screen and the cursor at (720, 450).
void setUpDesktop(const std::vector<sim::Window>& windows);

// The usual desktop: a host window "ttsremote" (pid 100) in front of the editor's main window.
inline constexpr std::int32_t kHostPid = 100;
inline constexpr std::int32_t kEditorPid = 501;
void setUpEditorDesktop(const std::string& owner, std::int64_t x = 100, std::int64_t y = 200,
                        std::int64_t width = 800, std::int64_t height = 600);

// Every event source, event and window list that calls on the desktop created was released, each
// once, and every context they opened was closed. The plug-in test programs check it after each
// test (plugin_main.cpp).
void expectReleased();

// The records of one kind, in order.
std::vector<sim::Record> recordsOf(sim::Op op);

// How a record reads in the suites' expectations: its name as the host's JSON Lines print it
// (sim::opName; a posted event is key-down, key-up, mouse-down or mouse-up), then what tells it
// apart: a pid, a pause in nanoseconds, a key code, a point, a window's id, the clipboard's
// text, " suppressed" for a post whose source had the suppression settings, " display=N" for
// a cursor move off the main display. A suite's style adds the details its expectations carry.
struct RecordStyle {
  bool nanosecondsFirst = false;  // "110000000 key-up ..."
  bool windowCount = false;       // window-list: " 3", or " none" when none could be had
  bool seconds = false;           // posted events: " t=0.110000"
  bool receiver = false;          // posted events: " to=Voicepeak", " to=-" with none in front
  // The flags of a key event: the label before the mask, and what stands for no mask (nullptr:
  // nothing). A mouse event shows a mask only when it has one.
  const char* flagsLabel = "flags=";
  const char* noFlags = nullptr;
};
std::string recordText(const sim::Record& r, const RecordStyle& style = {});

// "(720,450)": a point as recordText prints it, every digit a double carries.
std::string pointText(platform::Point point);

// Posted events as short strings, for readable comparisons:
// "key-down 0x0B flags=0x100000 t=0.010000 to=Voicepeak", "mouse-up (500,400) t=...".
std::vector<std::string> postedSummary();

}  // namespace ttsremote::test
