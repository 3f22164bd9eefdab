// The doctor's look at the desktop on Windows (core/platform/doctor.h), in the desktop library
// beside the probe.

#include <new>

#include "doctor.h"
#include "platform.h"
#include "win32.h"

// The doctor's facts (doctor.h): whether input reaches the desktop, every visible window with an
// owner name (on screen, front to back, then the minimised ones) with its executable's file name
// where the owner name is another, the primary monitor, and the requested keys without a virtual
// key.
extern "C" __declspec(dllexport) bool ttsremoteDoctorExamine(
    const ttsremote::doctor::Request* request, ttsremote::doctor::Examination* examination,
    std::string* problem) noexcept {
  using namespace ttsremote;
  auto* call = platform::openContext();
  bool done = false;
  try {
    if (call == nullptr) throw std::bad_alloc();
    doctor::WindowsFacts facts;
    const auto why = windows::whyNoDesktop();
    facts.inputDesktop = !why;
    if (why) facts.noInputDesktop = *why;
    examination->windows.clear();
    examination->missingKeys.clear();
    windows::OwnerNames names;
    const auto add = [&](const windows::ListedWindow& window, doctor::Presence presence) {
      const auto bounds = windows::boundsOf(window.window);
      if (!bounds) return;  // closed since it was listed
      doctor::Window seen;
      seen.id = windows::windowId(window.window);
      seen.ownerName = names.of(window.pid);
      const auto* owner = std::get_if<std::string>(&seen.ownerName);
      if (owner == nullptr) return;  // a process this one cannot open: no name to match
      seen.ownerPID = std::int64_t{window.pid};
      if (presence == doctor::Presence::onScreen) seen.bounds = *bounds;
      seen.presence = presence;
      if (auto file = windows::executableFileName(window.pid);
          file && file->rfind(*owner + ".", 0) != 0) {
        seen.executable = std::move(*file);
      }
      examination->windows.push_back(std::move(seen));
    };
    for (const auto& window : windows::listWindows()) add(window, doctor::Presence::onScreen);
    for (const auto& window : windows::minimisedWindows()) add(window, doctor::Presence::minimised);
    examination->screen = platform::mainScreenFrame(call);
    for (const auto key : request->keys) {
      if (!windows::virtualKeyOf(key)) examination->missingKeys.push_back(key);
    }
    examination->win32 = std::move(facts);
    done = true;
  } catch (...) {
    *problem = "out of memory";
    done = false;
  }
  platform::closeContext(call);
  return done;
}
