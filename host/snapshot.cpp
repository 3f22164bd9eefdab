// `ttsremote snapshot`: the real desktop's window list, read through the desktop probe of this
// platform's backend (libttsremote-desktop, loaded beside the plug-ins' support libraries).

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <variant>

#include "desktop_file.h"
#include "library.h"
#include "probe.h"
#include "snapshot.h"

namespace ttsremote::host {
namespace {

using Desktop = probe::Snapshot;

// The probe library, loaded for one command; nullopt with `problem` set when it is not there.
class Probe {
 public:
  Probe() {
    const auto file = buildPlaces().build / "lib" / probe::kLibraryFileName;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    snapshot_ = reinterpret_cast<probe::SnapshotFunction>(dlsym(handle_, probe::kSnapshotSymbol));
  }
  ~Probe() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  probe::SnapshotFunction snapshot() const noexcept { return snapshot_; }

 private:
  void* handle_ = nullptr;
  probe::SnapshotFunction snapshot_ = nullptr;
};

// A value as the table shows it: "-" when absent, "?" when present but not of its kind.
std::string shown(const platform::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
  return std::holds_alternative<platform::Absent>(value) ? "-" : "?";
}

sim::DesktopState stateOf(const Desktop& desktop) {
  sim::DesktopState state;
  for (const auto& window : desktop.windows) state.windows.push_back({window.id, window.entry});
  state.applications = sim::applicationsOf(state.windows);
  if (!state.applications.empty()) state.front = state.applications.front().pid;
  state.mainScreen = desktop.screen;
  if (desktop.cursor) state.cursor = *desktop.cursor;
  return state;
}

void printTable(const Desktop& desktop, std::ostream& out) {
  if (desktop.screen) {
    out << "screen " << desktop.screen->width << " x " << desktop.screen->height;
  } else {
    out << "no screen";
  }
  if (desktop.cursor) out << ", cursor at (" << desktop.cursor->x << ", " << desktop.cursor->y << ")";
  out << "\n";
  char line[512];
  std::snprintf(line, sizeof line, "%-4s %-12s %-24s %-8s %7s %7s %7s %7s\n", "#", "window", "owner",
                "pid", "x", "y", "width", "height");
  out << line;
  int index = 1;
  for (const auto& window : desktop.windows) {
    platform::BoundsDictionary bounds{platform::Absent{}, platform::Absent{}, platform::Absent{},
                                      platform::Absent{}};
    if (const auto* dictionary = std::get_if<platform::BoundsDictionary>(&window.entry.bounds)) {
      bounds = *dictionary;
    }
    std::snprintf(line, sizeof line, "%-4d %-12s %-24s %-8s %7s %7s %7s %7s\n", index++,
                  window.id.c_str(), shown(window.entry.ownerName).c_str(),
                  shown(window.entry.ownerPID).c_str(), shown(bounds.x).c_str(), shown(bounds.y).c_str(),
                  shown(bounds.width).c_str(), shown(bounds.height).c_str());
    out << line;
  }
}

}  // namespace

int runSnapshot(bool json, std::ostream& out, std::ostream& err) {
  try {
    const Probe probe;
    if (probe.snapshot() == nullptr) {
      err << "ttsremote: no real desktop backend is built on this platform, so there is no window "
             "list to read\n";
      return kExitNotLoaded;
    }
    Desktop snapshot;
    std::string problem;
    if (!probe.snapshot()(&snapshot, &problem)) {
      err << "ttsremote: cannot read the window list: " << problem << "\n";
      return kExitNotLoaded;
    }
    if (json) {
      out << sim::desktopFileText(stateOf(snapshot));
    } else {
      printTable(snapshot, out);
    }
    out.flush();
    return kExitDone;
  } catch (const std::exception& error) {
    err << "ttsremote: snapshot failed: " << error.what() << "\n";
    return kExitBroken;
  }
}

}  // namespace ttsremote::host
