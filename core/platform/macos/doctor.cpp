// The doctor's look at a Mac (doctor.h): whether this process is trusted for Accessibility,
// which the events a plug-in posts need; the window list as the plug-ins read it, and the windows
// that are listed but not on screen (minimised, hidden, on another space); the main screen.
// Facts only; the host says what they mean. Built into the macOS desktop library beside the
// backend, whose seam gives the window list and the screen.

#include <cstddef>
#include <string>
#include <vector>

#include "doctor.h"
#include "platform.h"
#include "whole_list.h"

// HIServices, in the ApplicationServices umbrella framework: the one call the doctor makes beyond
// the seam. Boolean is an unsigned char.
extern "C" unsigned char AXIsProcessTrusted(void);

namespace ttsremote::macos {
namespace {

// kCGWindowListOptionAll: every window, on screen or not.
constexpr std::uint32_t kWindowListOptionAll = 0;

void examine(platform::Context* context, doctor::Examination& out) {
  auto& facts = out.macos.emplace();
  facts.accessibilityTrusted = AXIsProcessTrusted() != 0;
  out.screen = platform::mainScreenFrame(context);

  const auto onScreen =
      platform::wholeWindowList(context, platform::kWindowListOptionOnScreenOnly);
  facts.windowList = onScreen.has_value();
  if (!onScreen) return;
  std::size_t index = 0;
  for (const auto& entry : *onScreen) {
    out.windows.push_back({"#" + std::to_string(++index), entry.ownerName, entry.ownerPID,
                           entry.bounds, std::nullopt, doctor::Presence::onScreen, std::nullopt});
  }
  // The full list holds the on-screen entries too; what is left after taking each of them out
  // once is off screen. Entries carry no window number through the seam, so equal ones pair up.
  const auto all = platform::wholeWindowList(context, kWindowListOptionAll);
  if (!all) return;
  std::vector<bool> matched(onScreen->size(), false);
  for (const auto& entry : *all) {
    bool shown = false;
    for (std::size_t i = 0; i < onScreen->size() && !shown; ++i) {
      if (!matched[i] && (*onScreen)[i] == entry) matched[i] = shown = true;
    }
    if (shown || !std::holds_alternative<std::string>(entry.ownerName)) continue;
    out.windows.push_back({"#" + std::to_string(++index), entry.ownerName, entry.ownerPID,
                           entry.bounds, std::nullopt, doctor::Presence::minimised, std::nullopt});
  }
}

}  // namespace
}  // namespace ttsremote::macos

extern "C" __attribute__((visibility("default"))) bool ttsremoteDoctorExamine(
    const ttsremote::doctor::Request*, ttsremote::doctor::Examination* examination,
    std::string* problem) noexcept {
  using namespace ttsremote;
  auto* context = platform::openContext();
  if (context == nullptr) {
    *problem = "out of memory";
    return false;
  }
  bool done = true;
  try {
    // Every virtual key code is a key on a Mac: nothing is missing from the keyboard map.
    *examination = {};
    macos::examine(context, *examination);
  } catch (...) {
    *problem = "out of memory";
    done = false;
  }
  platform::closeContext(context);
  return done;
}
