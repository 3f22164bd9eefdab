/*
 * Decides, before a plug-in is called, whether its editor is among the desktop's windows and what
 * to report if it is not. lookBeforeTheCall() reads a snapshot through the desktop library, and
 * editorAbsence() turns it into a sentence, or into nothing when the editor is there. An empty
 * result from lookBeforeTheCall() lets the call go ahead; a number is the exit status to stop
 * with. Only requireEditor turns an absence or an unreadable desktop into a stop.
 */
#include "presence.h"

#include <variant>

#include "commands.h"
#include "exit_status.h"
#include "library.h"
#include "printable.h"

namespace ttsremote::host {
namespace {

std::string quoted(const platform::Value& ownerName) {
  if (const auto* name = std::get_if<std::string>(&ownerName)) return "\"" + printable(*name) + "\"";
  return "a window without an owner name";
}

// The owner name must equal the editor's exactly, case included; an entry without a text name
// never matches.
bool isTheEditor(const PluginInfo& plugin, const probe::Window& window) {
  const auto* name = std::get_if<std::string>(&window.entry.ownerName);
  return name != nullptr && *name == plugin.editor;
}

const probe::Window* frontWindow(const probe::Snapshot& desktop) {
  // An absent or out-of-range index falls back to the first listed window that is not off the
  // screen.
  if (desktop.active && *desktop.active < desktop.windows.size()) {
    return &desktop.windows[*desktop.active];
  }
  for (const auto& window : desktop.windows) {
    // No one would call a helper parked off the screen the application in front.
    if (!liesOffScreen(window, desktop.screen)) return &window;
  }
  return nullptr;
}

}  // namespace

bool liesOffScreen(const probe::Window& window, const std::optional<platform::Rect>& screen) {
  const auto* bounds = std::get_if<platform::BoundsDictionary>(&window.entry.bounds);
  // What cannot be measured is not called off screen, so such a window can still be named as the
  // front one.
  if (bounds == nullptr || !screen) return false;
  const auto* x = std::get_if<std::int64_t>(&bounds->x);
  const auto* y = std::get_if<std::int64_t>(&bounds->y);
  const auto* width = std::get_if<std::int64_t>(&bounds->width);
  const auto* height = std::get_if<std::int64_t>(&bounds->height);
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return false;
  // Touching an edge counts as off: with the screen starting at x 0, a window at -200 of width 200
  // ends at 0 and is off; at -199 it ends at 1 and passes this test.
  return *x + *width <= screen->x || *x >= screen->x + screen->width ||
         *y + *height <= screen->y || *y >= screen->y + screen->height;
}

std::optional<std::string> editorAbsence(const PluginInfo& plugin, const probe::Snapshot& desktop) {
  for (const auto& window : desktop.windows) {
    if (isTheEditor(plugin, window)) return std::nullopt;
  }
  std::string text = "no \"" + std::string(plugin.editor) + "\" window is on screen";
  if (const auto* front = frontWindow(desktop)) {
    text += "; " + quoted(front->entry.ownerName) + " (window " + printable(front->id) +
            ") is in front";
  } else {
    // The second text covers windows that all lie off the screen, with no usable active index.
    text += desktop.windows.empty() ? ", nor any other"
                                    : "; which application is in front cannot be told";
  }
  return text;
}

std::optional<int> lookBeforeTheCall(const PluginInfo& plugin, bool requireEditor,
                                     std::ostream& err) {
  const std::string name = libraryName(plugin);
  const DesktopLibrary library;
  const auto read = library.function<probe::SnapshotFunction>(probe::kSnapshotSymbol);
  if (read == nullptr) {
    // Without the function nothing can be checked, which is passed over silently unless the editor
    // is required.
    if (!requireEditor) return std::nullopt;
    err << errorLine("--require-editor: whether \"" + std::string(plugin.editor) +
                     "\" is on screen cannot be told without " + library.file().string() +
                     ", so " + name + " was not called");
    return kExitNotLoaded;
  }
  probe::Snapshot desktop;
  std::string problem;
  if (!read(&desktop, &problem)) {
    // The plug-in says nothing when it finds no display (it returns as with no editor).
    if (!requireEditor) {
      err << errorLine("no usable display: " + problem);
      return std::nullopt;
    }
    err << errorLine("no usable display: " + problem + ", so " + name +
                     " was not called (--require-editor)");
    return kExitNoEditor;
  }
  const auto absence = editorAbsence(plugin, desktop);
  if (!absence) return std::nullopt;
  if (requireEditor) {
    err << errorLine(*absence + ", so " + name + " was not called (--require-editor)");
    return kExitNoEditor;
  }
  err << errorLine("warning: " + *absence + "; " + name +
                   " runs anyway, and what it sends goes to the front (--require-editor refuses)");
  return std::nullopt;
}

}  // namespace ttsremote::host
