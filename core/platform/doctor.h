// The doctor's look at a real desktop: what `ttsremote doctor` needs to say what stands between
// each plug-in and its editor. Like the probe (probe.h), each real backend builds it into
// libttsremote-desktop, which the host loads with dlopen; the backend gathers facts, and the host
// alone decides what they mean for each plug-in.
//
// The host and the library are built together from one tree, so C++ types cross the boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform_types.h"

namespace ttsremote::doctor {

struct Request {
  // macOS virtual key codes the plug-ins may send; the answer names those this desktop's keyboard
  // map cannot produce.
  std::vector<std::uint16_t> keys;
};

// Where a window is, as far as a plug-in can tell.
enum class Presence {
  onScreen,   // in the window list the plug-ins read
  minimised,  // X11: WM_STATE Iconic; macOS: listed, but not on screen; Windows: IsIconic
  unmapped,   // X11: a window with a class that is not mapped (withdrawn, or hidden by its program)
};

// A window that carries an owner name: every one on screen, and on X11 and Windows those that are
// not (on Windows the minimised ones).
struct Window {
  std::string id;                       // the backend's own id ("0x00400007" on X11)
  platform::Value ownerName;            // as the plug-ins read it (X11: WM_CLASS's class)
  platform::Value ownerPID;
  platform::BoundsValue bounds;         // as the window list gives it; Absent when not listed
  std::optional<std::string> instance;  // X11: WM_CLASS's instance, when it has one
  Presence presence = Presence::onScreen;
  // Windows: the executable's file name ("voicevox.exe"), when the owner name is another (it
  // comes from the version resource then)
  std::optional<std::string> executable;
};

struct X11Facts {
  std::string display;                  // DISPLAY as the process has it; empty when unset
  bool connected = false;
  bool xtest = false;
  bool windowManager = false;           // _NET_SUPPORTING_WM_CHECK names a window that confirms it
  std::string windowManagerName;        // its _NET_WM_NAME, when it has one
  bool activeWindow = false;            // _NET_SUPPORTED holds _NET_ACTIVE_WINDOW
  bool clientListStacking = false;      // ... and _NET_CLIENT_LIST_STACKING
  std::optional<std::string> clipboardManager;  // the owner of CLIPBOARD_MANAGER: "0x00600001"
};

struct MacFacts {
  bool accessibilityTrusted = false;    // AXIsProcessTrusted
  bool windowList = false;              // the window list could be had
};

struct WindowsFacts {
  // Whether this process reaches the desktop that takes input; when not, one line of why (a
  // service's session, a locked workstation, a UAC prompt in front).
  bool inputDesktop = false;
  std::string noInputDesktop;
};

struct Examination {
  std::optional<X11Facts> x11;
  std::optional<MacFacts> macos;
  std::optional<WindowsFacts> win32;
  std::optional<platform::Rect> screen;  // the main screen's frame
  std::vector<Window> windows;           // on screen first, front to back, then the others
  std::vector<std::uint16_t> missingKeys;  // of the request's keys, those the map lacks
  // Why the look ended before it had read everything (a server that stopped answering part-way):
  // what it did read is above, and the rest is not known.
  std::optional<std::string> cutShort;
};

// Fills `examination` and returns true; false, with `problem` set to one line of why, when the
// desktop could not be examined at all (out of memory). No display is a fact, not a failure.
// Never throws.
using ExamineFunction = bool (*)(const Request* request, Examination* examination,
                                 std::string* problem) noexcept;

inline constexpr const char* kExamineSymbol = "ttsremoteDoctorExamine";

}  // namespace ttsremote::doctor
