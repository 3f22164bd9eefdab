// Desktop files: a simulated desktop described in JSON. One loader and one writer, shared by the
// tests, `ttsremote simulate` and `ttsremote snapshot`, so that they all mean the same thing.
//
//   {
//     "screen": {"width": 1440, "height": 900},      null: no main screen
//     "cursor": [720, 450],                          display space, top-left origin
//     "front": 100,                                  pid in front; default: the first window's
//     "apps": [{"pid": 100, "name": "ttsremote"}],   default: one per window pid, named after
//                                                    its owner
//     "clipboard": [{"type": "public.utf8-plain-text", "data": "old"}],   or just "old"
//     "windows": [                                   front to back; the one key that is required
//       {"id": "main", "owner": "Voicepeak", "pid": 501,
//        "bounds": {"X": 100, "Y": 200, "Width": 800, "Height": 600}}
//     ],
//     "reactions": [{"on": "key-down", "key": 46, "after": 0.05, "open": {...window...}}],
//     "faults": {"noWindowList": true}
//   }
//
// A window's owner, pid and bounds values are taken as the window server would give them: any
// JSON value (a number where text belongs, null, a fraction, a pid beyond 32 bits) and any of them
// absent. Everything else is checked: a file with bad JSON (a NUL byte, a number beyond the
// range of a double and nesting deeper than 64 levels included), a wrong type, an unknown key or
// a repeated one is refused as a whole. Comments (// and /* */) are allowed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim.h"

namespace ttsremote::sim {

// The most a desktop file may hold; a larger file (or what is not a regular file: a directory,
// a device, a pipe) is refused before it is read.
inline constexpr std::size_t kMaxDesktopFileBytes = 64 * 1024 * 1024;

// A desktop file that cannot be used. what() is one line: the file's name, the place in it, and
// what was expected there.
class DesktopFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the file at `path`. Throws DesktopFileError.
DesktopState loadDesktopFile(const std::string& path);

// The same for text already in memory; `name` stands for the file in messages.
DesktopState parseDesktopFile(std::string_view text, std::string_view name);

// A desktop file that parseDesktopFile reads back as the same state. Every key is written out,
// so the file shows the defaults it was given.
std::string desktopFileText(const DesktopState& state);

}  // namespace ttsremote::sim
