// The seam: every operation the core needs from a desktop, and nothing else.
//
// Each operation mirrors one call of the macOS desktop (named in its comment), so a backend is a
// thin translation and the simulated desktop can record exactly what the core asked for. Only
// the core calls these functions. A backend implements all of them; which one a plug-in gets is
// decided when it is linked.
//
// Every operation is noexcept: a platform failure is a value (an empty handle, an empty optional,
// false), never an exception, an exit or an abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform_types.h"

namespace ttsremote::platform {

// ----- Operations --------------------------------------------------------------------------------

// Start and end of one call. openContext never fails: a context without a desktop (no display)
// is valid, and every operation on it fails softly.
Context* openContext() noexcept;
void closeContext(Context* context) noexcept;

// ----- The window list: one snapshot, read an entry and a key at a time ---------------------------
//
// A scan reads what it uses and no more: the owner names up to where its walk ends, and the
// process id and bounds of the entry it acts on. Values come raw, as the window server has them.

// CGWindowListCopyWindowInfo(option, relativeToWindow): front to back; none when no list.
// `ownerName` is the owner name the caller looks for (empty: none in particular). The entries of
// that owner name are complete; of the others a backend may give less, and the core asks them for
// their owner name only: the name as far as it was read (never `ownerName`), their process id and
// bounds possibly Absent, and whether they are on screen possibly unchecked. Without an owner
// name, every entry is complete. Released with releaseWindowList.
WindowListRef copyWindowInfo(Context* context, std::uint32_t option,
                             std::uint32_t relativeToWindow, std::string_view ownerName) noexcept;
// CFArrayGetCount.
std::size_t windowCount(Context* context, WindowListRef list) noexcept;
// CFArrayGetValueAtIndex, then CFDictionaryGetValue of kCGWindowOwnerName. Absent past the end.
Value windowOwnerName(Context* context, WindowListRef list, std::size_t index) noexcept;
// CFArrayGetValueAtIndex, then CFDictionaryGetValue of kCGWindowOwnerPID and CFNumberGetValue.
Value windowOwnerPID(Context* context, WindowListRef list, std::size_t index) noexcept;
// CFArrayGetValueAtIndex, CFDictionaryGetValue of kCGWindowBounds, then of `key` in it, and
// CFNumberGetValue.
BoundValue windowBound(Context* context, WindowListRef list, std::size_t index,
                       BoundKey key) noexcept;
// CFRelease of the list; none is ignored.
void releaseWindowList(Context* context, WindowListRef list) noexcept;

// NSRunningApplication runningApplicationWithProcessIdentifier:
std::optional<Application> runningApplication(Context* context, std::int32_t pid) noexcept;
// activateWithOptions:
bool activateApplication(Context* context, const Application& application,
                         std::uint64_t options) noexcept;

// NSThread sleepForTimeInterval:
void sleepForTimeInterval(Context* context, double seconds) noexcept;

// CGEventSourceCreate, CGEventSourceSetLocalEventsFilterDuringSuppressionState,
// CGEventSourceSetLocalEventsSuppressionInterval, CFRelease of a source.
SourceRef createEventSource(Context* context, std::int32_t state) noexcept;
void setLocalEventsFilterDuringSuppressionState(Context* context, SourceRef source,
                                                std::uint32_t filter,
                                                std::uint32_t state) noexcept;
void setLocalEventsSuppressionInterval(Context* context, SourceRef source,
                                       double seconds) noexcept;
void releaseSource(Context* context, SourceRef source) noexcept;

// CGEventCreateKeyboardEvent, CGEventCreateMouseEvent, CGEventSetFlags, CGEventPost, CFRelease.
EventRef createKeyboardEvent(Context* context, SourceRef source, std::uint16_t key,
                             bool keyDown) noexcept;
EventRef createMouseEvent(Context* context, SourceRef source, std::uint32_t type, Point point,
                          std::uint32_t button) noexcept;
void setEventFlags(Context* context, EventRef event, std::uint64_t flags) noexcept;
void postEvent(Context* context, std::uint32_t tap, EventRef event) noexcept;
void releaseEvent(Context* context, EventRef event) noexcept;

// NSEvent mouseLocation: bottom-left origin, y up. nullopt when it cannot be read.
std::optional<Point> mouseLocation(Context* context) noexcept;
// NSScreen mainScreen.frame; nullopt when there is no main screen.
std::optional<Rect> mainScreenFrame(Context* context) noexcept;
// CGDisplayMoveCursorToPoint: top-left origin. Returns 0 on success.
std::int32_t moveCursorToPoint(Context* context, std::uint32_t display, Point point) noexcept;

// NSPasteboard generalPasteboard clearContents, setString:forType:.
bool clearClipboard(Context* context) noexcept;
bool setClipboardString(Context* context, std::string_view text, std::string_view type) noexcept;

}  // namespace ttsremote::platform
