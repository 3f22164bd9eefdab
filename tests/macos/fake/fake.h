// The fake Apple API: every C symbol of core/platform/macos/apple.h in one shared library, and the
// Objective-C classes the backend messages, answered through a fake objc_msgSend. It is backed by
// the simulated desktop: the window list is the sim's, a posted event is the sim's event, the
// mouse location, main screen, pasteboard and sleep are the sim's, and each autorelease pool is a
// sim context (opened when pushed, closed when popped). So a plug-in built over the macOS backend
// and this fake leaves the same record in the simulated desktop as its sim flavour.
//
// Core Foundation's semantics that the backend relies on are kept: type ids, retain counts,
// integer and floating CFNumbers with lossy conversions reported, CFStrings as UTF-16 read back
// as UTF-8. What would crash or raise on the real system (a release of null or of a freed
// object, a message the receiver does not answer) is counted instead, for the tests to see.
//
// This header is the fake's control API for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apple.h"

namespace ttsremote::applefake {

struct Health {
  std::size_t liveObjects = 0;           // objects made by the fake and not yet freed
  std::size_t openPools = 0;             // autorelease pools pushed and not popped
  std::size_t badReleases = 0;           // CFRelease of a freed or unknown object, or a constant
  std::size_t nullReleases = 0;          // CFRelease(NULL)
  std::size_t badUses = 0;               // an argument that is not the object it must be
  std::size_t unrecognized = 0;          // messages the receiver does not answer
  std::size_t nilMessages = 0;           // messages sent to nil
  std::size_t unpooledAutoreleases = 0;  // objects autoreleased with no pool in place
  friend bool operator==(const Health&, const Health&) = default;
};

Health health();

// Every effectful call, in order, one line each: CoreGraphics calls with their arguments and
// results ("CGEventSourceCreate(1) -> source#1"), CFRelease of sources and events, and every
// Objective-C message ("[NSRunningApplication(501) activateWithOptions:3]"). Reads of Core
// Foundation objects and pool pushes and pops are not listed (health() counts the pools).
std::vector<std::string> calls();

// Clears the calls and the counters, and puts back the defaults below. Objects still alive stay
// alive and counted.
void reset();

// What the system reports to isOperatingSystemAtLeastVersion: (default 14.0.0).
// -[NSApplication yieldActivationToApplication:] exists from 14 on.
void setSystemVersion(apple::NSOperatingSystemVersion version);
// Whether the host has an NSApplication (NSApp); default none.
void setHostApplication(bool present);
// What +[NSThread isMainThread] answers (default yes).
void setMainThread(bool main);

// In place of the simulated desktop's window list, CGWindowListCopyWindowInfo returns `list`
// (retained by the fake; the caller keeps its own reference). Null returns to the sim's.
void replaceWindowList(apple::CFArrayRef list);

// Core Foundation values for such a list, each owned by the caller (+1).
apple::CFNumberRef makeNumber(apple::CFNumberType type, std::int64_t value);  // integer types
apple::CFNumberRef makeNumber(apple::CFNumberType type, double value);        // floating types
// An unsigned value beyond INT64_MAX, held the way Core Foundation holds one: an integer type
// whose read as kCFNumberSInt64Type is lossy.
apple::CFNumberRef makeUnsignedNumber(std::uint64_t value);
apple::CFStringRef makeString(std::string_view utf8);
apple::CFStringRef makeString(std::u16string_view units);  // any UTF-16, lone surrogates too
apple::CFArrayRef makeArray(const std::vector<apple::CFTypeRef>& values);  // retains each
apple::CFDictionaryRef makeDictionary(
    const std::vector<std::pair<apple::CFTypeRef, apple::CFTypeRef>>& entries);  // retains

apple::CFIndex retainCount(apple::CFTypeRef object);

}  // namespace ttsremote::applefake
