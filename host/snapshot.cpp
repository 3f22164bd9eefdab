// `ttsremote snapshot`: the real desktop's window list, read through the desktop probe of this
// platform's backend (libttsremote-desktop, loaded beside the plug-ins' support libraries).

#include <cstdio>
#include <string>
#include <variant>

#include "commands.h"
#include "desktop_file.h"
#include "library.h"
#include "picture.h"
#include "printable.h"
#include "presence.h"
#include "probe.h"
#include "snapshot.h"

namespace ttsremote::host {
namespace {

// Any X client names its own windows: a name is shown escaped, so that it cannot forge a row or
// reach the terminal.
constexpr std::size_t kWhole = std::string::npos;

// A value as the table shows it: "-" when absent, "?" when present but not of its kind.
std::string shown(const platform::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return printable(*text, kWhole);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
  return std::holds_alternative<platform::Absent>(value) ? "-" : "?";
}

sim::DesktopState stateOf(const probe::Snapshot& desktop) {
  sim::DesktopState state;
  for (const auto& window : desktop.windows) state.windows.push_back({window.id, window.entry});
  state.applications = sim::applicationsOf(state.windows);
  if (!state.applications.empty()) state.front = state.applications.front().pid;
  state.mainScreen = desktop.screen;
  if (desktop.cursor) state.cursor = *desktop.cursor;
  return state;
}

// A cell padded with blanks to `width` bytes, on the left or the right; a longer one as it is.
std::string cell(const std::string& text, std::size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

void printRow(std::ostream& out, const std::vector<std::string>& cells) {
  constexpr std::size_t kWidths[] = {4, 12, 24, 8, 7, 7, 7, 7};
  constexpr std::size_t kFirstRight = 4;  // the bounds, right-aligned
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != 0) line += ' ';
    // The notes after the bounds, as they are.
    line += i < std::size(kWidths) ? cell(cells[i], kWidths[i], i >= kFirstRight) : cells[i];
  }
  out << line << "\n";
}

}  // namespace

void printSnapshotTable(const probe::Snapshot& desktop, std::ostream& out) {
  if (desktop.screen) {
    out << "screen " << desktop.screen->width << " x " << desktop.screen->height;
  } else {
    out << "no screen";
  }
  if (desktop.cursor) out << ", cursor at (" << desktop.cursor->x << ", " << desktop.cursor->y << ")";
  out << "\n";
  printRow(out, {"#", "window", "owner", "pid", "x", "y", "width", "height"});
  int index = 1;
  for (std::size_t i = 0; i < desktop.windows.size(); ++i) {
    const auto& window = desktop.windows[i];
    platform::BoundsDictionary bounds{platform::Absent{}, platform::Absent{}, platform::Absent{},
                                      platform::Absent{}};
    if (const auto* dictionary = std::get_if<platform::BoundsDictionary>(&window.entry.bounds)) {
      bounds = *dictionary;
    }
    std::vector<std::string> cells{std::to_string(index++), printable(window.id, kWhole),
                                   shown(window.entry.ownerName), shown(window.entry.ownerPID),
                                   shown(bounds.x), shown(bounds.y), shown(bounds.width),
                                   shown(bounds.height)};
    // Listed as the plug-ins see it, and said: the one in front, and one that shows nothing.
    std::string notes;
    if (desktop.active == i) notes = "active";
    if (liesOffScreen(window, desktop.screen)) notes += notes.empty() ? "off screen" : ", off screen";
    if (!notes.empty()) cells.push_back(notes);
    printRow(out, cells);
  }
}

int runSnapshot(bool json, const std::string& picturePath, std::ostream& out, std::ostream& err) {
  probe::Snapshot snapshot;
  try {
    const DesktopLibrary library;
    const auto read = library.function<probe::SnapshotFunction>(probe::kSnapshotSymbol);
    if (read == nullptr) {
      err << "ttsremote: no real desktop backend is built on this platform, so there is no window "
             "list to read\n";
      return kExitNotLoaded;
    }
    std::string problem;
    if (!read(&snapshot, &problem)) {
      err << errorLine("no usable display: " + problem);
      return kExitNotLoaded;
    }
    if (json) {
      out << sim::desktopFileText(stateOf(snapshot));
    } else {
      printSnapshotTable(snapshot, out);
    }
    out.flush();
  } catch (const std::exception& error) {
    err << errorLine(std::string("snapshot failed: ") + error.what());
    return kExitBroken;
  }
  // The picture shows the very list the table or the file shows; a picture that cannot be
  // written is the host's error, as for simulate.
  if (!picturePath.empty()) writePicture(picturePath, snapshotPicture(snapshot));
  return kExitDone;
}

}  // namespace ttsremote::host
