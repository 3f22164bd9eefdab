// The desktop probe: what the host reads of the real desktop beyond what a plug-in asks for
// (the window ids, the cursor in the window list's own coordinates), for `ttsremote snapshot`.
//
// Each real backend builds it into one small shared library, libttsremote-desktop, linked with
// that backend alone; the host loads it with dlopen when a command needs the real desktop. So
// the host, which links the simulated desktop, never links a second definition of the seam.
//
// The host and the probe are built together from one tree, so C++ types cross the boundary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform_types.h"

namespace ttsremote::probe {

struct Window {
  std::string id;                // the backend's own id of the window ("0x00400007" on X11)
  platform::WindowEntry entry;   // as the seam's window list gives it
};

struct Snapshot {
  std::vector<Window> windows;            // on screen, front to back
  std::optional<platform::Rect> screen;   // the main screen's frame
  std::optional<platform::Point> cursor;  // top-left origin, as the window list's bounds
  // The listed window that the desktop calls active, as an index into `windows` (X11: the one
  // _NET_ACTIVE_WINDOW names, by its client or its frame); nullopt when the desktop names none
  // of them or cannot say (no window manager; macOS).
  std::optional<std::size_t> active;
};

// Fills `snapshot` and returns true; false, with `problem` set to one line of why, when the
// window list cannot be had (on X11 the same line as DisplayFunction's). Never throws.
using SnapshotFunction = bool (*)(Snapshot* snapshot, std::string* problem) noexcept;

inline constexpr const char* kSnapshotSymbol = "ttsremoteProbeSnapshot";

// Whether a plug-in of the desktop flavour would find a usable desktop now: true, or false with
// `problem` set to one line of why, with no line end (on X11: "no DISPLAY is set", "no X server
// at :5 (Connection refused)", "the X server at :5 refused the connection: <its reason>", "the
// X server at :5 did not answer within 500 ms", "the X server at :5 answered with something that
// is not X11", "the X server stopped answering"). It opens a connection of its own, within the
// same deadlines as a plug-in's call (so it returns within about a second whatever the server
// does), and writes to no stream. Never throws.
//
// A plug-in says nothing of this itself (its result is the same with or without a desktop), so a
// host that wants to tell the user calls this, before or after `execute`, and prints the line.
using DisplayFunction = bool (*)(std::string* problem) noexcept;

inline constexpr const char* kDisplaySymbol = "ttsremoteProbeDisplay";

// Releases every key and button that synthetic input holds down on the desktop, on a connection
// of its own: what a host does after it stopped a call part-way (an interruption), since that
// call's own releases never came. Input the user holds is left as it is (on X11, XTest's
// releases reach only its own device). True when the desktop took the releases, else false with
// `problem` set to one line of why. Bounded by the same deadlines as DisplayFunction; never throws.
using ReleaseFunction = bool (*)(std::string* problem) noexcept;

inline constexpr const char* kReleaseSymbol = "ttsremoteProbeReleaseHeld";

#if defined(__APPLE__)
inline constexpr const char* kLibraryFileName = "libttsremote-desktop.dylib";
#elif defined(_WIN32)
inline constexpr const char* kLibraryFileName = "libttsremote-desktop.dll";
#else
inline constexpr const char* kLibraryFileName = "libttsremote-desktop.so";
#endif

}  // namespace ttsremote::probe
