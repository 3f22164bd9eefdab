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

// Every event source and event that calls on the desktop created was released, each once, and
// every context they opened was closed. The plug-in test programs check it after each test
// (plugin_main.cpp).
void expectReleased();

// The records of one kind, in order.
std::vector<sim::Record> recordsOf(sim::Op op);

// Posted events as short strings, for readable comparisons:
// "key-down 0x0B flags=0x100000 t=0.010000 to=Voicepeak", "mouse-up (500,400) t=...".
std::vector<std::string> postedSummary();

}  // namespace ttsremote::test
