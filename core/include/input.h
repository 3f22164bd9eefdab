// Synthetic input: each primitive posts exactly one event, from a source and an event of its
// own, both released before it returns. The shapes below build a key press and a click from
// them once for all plug-ins.
#pragma once

#include <cstdint>

#include "desktop.h"
#include "platform_types.h"

namespace ttsremote {

using KeyCode = std::uint16_t;      // a macOS virtual key code
using EventFlags = std::uint64_t;   // set on the event exactly, not merged with modifier state

inline constexpr EventFlags kShift = platform::kEventFlagMaskShift;
inline constexpr EventFlags kCommand = platform::kEventFlagMaskCommand;
inline constexpr EventFlags kCommandShift = kCommand | kShift;

// The plain primitives.
void keyDown(Desktop& desktop, KeyCode key) noexcept;
void keyUp(Desktop& desktop, KeyCode key) noexcept;
void keyDown(Desktop& desktop, KeyCode key, EventFlags flags) noexcept;
void keyUp(Desktop& desktop, KeyCode key, EventFlags flags) noexcept;
void leftClickDown(Desktop& desktop, platform::Point position) noexcept;
void leftClickUp(Desktop& desktop, platform::Point position) noexcept;

// The suppression form of the plain key primitives: during a 10 s suppression interval the
// source permits local keyboard events.
void suppressedKeyDown(Desktop& desktop, KeyCode key) noexcept;
void suppressedKeyUp(Desktop& desktop, KeyCode key) noexcept;

// Shapes: down, pause, up, with the same key and flags or at the same point.
void keyPress(Desktop& desktop, KeyCode key, Seconds hold) noexcept;
void keyPress(Desktop& desktop, KeyCode key, EventFlags flags, Seconds hold) noexcept;
void suppressedKeyPress(Desktop& desktop, KeyCode key, Seconds hold) noexcept;
void click(Desktop& desktop, platform::Point position, Seconds hold) noexcept;

}  // namespace ttsremote
