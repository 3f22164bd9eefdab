// The seam's values: window entries as the window server describes them, points, rectangles,
// opaque handles and the raw values of the platform's constants. Plug-ins and the core share these
// types; the operations that produce them (platform.h) are private to the core and the backends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ttsremote::platform {

// ----- Window list entries, as the window server describes them ---------------------------------
//
// Values arrive untyped: a key may be absent, hold the expected kind, or hold something else.
// The core alone decides what each anomaly means (core/src/windows.cpp).

struct Absent {
  friend bool operator==(Absent, Absent) = default;
};
// Present but neither text nor a number (a null, a list, a dictionary where a number belongs).
struct Other {
  friend bool operator==(Other, Other) = default;
};
using Value = std::variant<Absent, Other, std::string, std::int64_t, double>;

// The "X", "Y", "Width" and "Height" keys of a window's bounds dictionary.
struct BoundsDictionary {
  Value x, y, width, height;
  friend bool operator==(const BoundsDictionary&, const BoundsDictionary&) = default;
};
// The bounds key itself: absent, not a dictionary, or a dictionary.
using BoundsValue = std::variant<Absent, Other, BoundsDictionary>;

// One entry read whole, as the simulated desktop holds it and the desktop probe prints it. The
// seam itself hands a snapshot out one value at a time (platform.h).
struct WindowEntry {
  Value ownerName;      // kCGWindowOwnerName: text when well formed
  Value ownerPID;       // kCGWindowOwnerPID: a 32-bit integer when well formed
  BoundsValue bounds;   // kCGWindowBounds: top-left origin, points
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// One key of a bounds dictionary.
enum class BoundKey : std::uint8_t { x, y, width, height };

// What an entry's kCGWindowBounds holds, as far as one key of it is concerned.
enum class BoundsShape : std::uint8_t { absent, other, dictionary };
struct BoundValue {
  BoundsShape bounds = BoundsShape::absent;
  Value value;  // for a dictionary: the key's value in it
  friend bool operator==(const BoundValue&, const BoundValue&) = default;
};

// ----- Geometry ----------------------------------------------------------------------------------

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// ----- Handles -----------------------------------------------------------------------------------

// The backend's state for one call of a plug-in (for X11: the connection). Opened at the start of
// a call, closed before the call returns; nothing of it survives.
struct Context;

// Opaque handles; 0 means "could not be created".
enum class SourceRef : std::uintptr_t { none = 0 };
enum class EventRef : std::uintptr_t { none = 0 };
// A snapshot of the window list (a CFArray of entry dictionaries), read on demand.
enum class WindowListRef : std::uintptr_t { none = 0 };

// A running application found for a process id (NSRunningApplication).
struct Application {
  std::int32_t pid = 0;
};

// ----- Raw values of the platform's constants ----------------------------------------------------

inline constexpr std::uint32_t kWindowListOptionOnScreenOnly = 1;  // kCGWindowListOptionOnScreenOnly
inline constexpr std::uint32_t kNullWindowID = 0;                  // kCGNullWindowID
inline constexpr std::uint64_t kActivateAllWindows = 1;            // NSApplicationActivateAllWindows
inline constexpr std::uint64_t kActivateIgnoringOtherApps = 2;     // NSApplicationActivateIgnoringOtherApps
inline constexpr std::int32_t kEventSourceStateHIDSystemState = 1; // kCGEventSourceStateHIDSystemState
inline constexpr std::uint32_t kEventFilterMaskPermitLocalKeyboardEvents = 2;
inline constexpr std::uint32_t kEventSuppressionStateSuppressionInterval = 0;
inline constexpr std::uint32_t kHIDEventTap = 0;                   // kCGHIDEventTap
inline constexpr std::uint32_t kEventLeftMouseDown = 1;            // kCGEventLeftMouseDown
inline constexpr std::uint32_t kEventLeftMouseUp = 2;              // kCGEventLeftMouseUp
inline constexpr std::uint32_t kMouseButtonLeft = 0;               // kCGMouseButtonLeft
inline constexpr std::uint32_t kMainDisplayID = 0;                 // display 0, as the cursor move takes it
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";  // NSPasteboardTypeString

// Event flag masks (CGEventFlags).
inline constexpr std::uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kEventFlagMaskCommand = 0x100000;

}  // namespace ttsremote::platform
