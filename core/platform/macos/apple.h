// The Apple API the macOS backend calls, declared by this project: the C functions, types,
// constants and keys of the system libraries below, and nothing more. The backend and the fake
// used by the Linux tests (tests/macos/) both include this header, so the two cannot drift apart.
//
// Symbols by system library, as the link sees them (a leading underscore in Mach-O):
//
//   CoreFoundation  /System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation
//     functions: CFRelease CFGetTypeID
//                CFArrayGetTypeID CFArrayGetCount CFArrayGetValueAtIndex
//                CFDictionaryGetTypeID CFDictionaryGetValue
//                CFNumberGetTypeID CFNumberIsFloatType CFNumberGetValue
//                CFStringGetTypeID CFStringGetLength CFStringGetBytes CFStringCreateWithBytes
//   CoreGraphics    /System/Library/Frameworks/CoreGraphics.framework/Versions/A/CoreGraphics
//     functions: CGWindowListCopyWindowInfo
//                CGEventSourceCreate
//                CGEventSourceSetLocalEventsFilterDuringSuppressionState
//                CGEventSourceSetLocalEventsSuppressionInterval
//                CGEventCreateKeyboardEvent CGEventCreateMouseEvent CGEventSetFlags CGEventPost
//                CGDisplayMoveCursorToPoint
//     data:      kCGWindowOwnerName kCGWindowOwnerPID kCGWindowBounds
//   AppKit          /System/Library/Frameworks/AppKit.framework/Versions/C/AppKit
//     data:      NSPasteboardTypeString NSApp
//     classes (looked up by name at run time, no link symbol): NSRunningApplication NSEvent
//                NSScreen NSPasteboard
//   Foundation      /System/Library/Frameworks/Foundation.framework/Versions/C/Foundation
//     no link symbol; classes looked up by name at run time: NSThread NSProcessInfo
//   libobjc         /usr/lib/libobjc.A.dylib
//     functions: objc_getClass sel_registerName objc_msgSend
//                objc_autoreleasePoolPush objc_autoreleasePoolPop
//
// Messages sent through objc_msgSend (selector, receiver, argument and result types):
//   +[NSRunningApplication runningApplicationWithProcessIdentifier:]  pid_t -> id
//   -[NSRunningApplication activateWithOptions:]        NSApplicationActivationOptions -> BOOL
//   +[NSEvent mouseLocation]                            -> NSPoint
//   +[NSScreen mainScreen]                              -> id;  -[NSScreen frame] -> NSRect
//   +[NSPasteboard generalPasteboard]                   -> id
//   -[NSPasteboard clearContents]                       -> NSInteger
//   -[NSPasteboard setString:forType:]                  NSString*, NSPasteboardType -> BOOL
//   +[NSThread sleepForTimeInterval:]                   NSTimeInterval -> void
//   +[NSThread isMainThread]                            -> BOOL
//   +[NSProcessInfo processInfo]                        -> id
//   -[NSProcessInfo isOperatingSystemAtLeastVersion:]   NSOperatingSystemVersion -> BOOL
//   -[NSObject respondsToSelector:]                     SEL -> BOOL
//   -[NSApplication yieldActivationToApplication:]      NSRunningApplication* -> void (macOS 14)
//
// Sizes are those of the 64-bit ABI: long is 64 bits, CGFloat is double, BOOL is bool on arm64.
#pragma once

#include <cstdint>

namespace ttsremote::apple {

// ----- CoreFoundation ----------------------------------------------------------------------------

using Boolean = unsigned char;
using UInt8 = std::uint8_t;
using CFIndex = long;
using CFTypeID = unsigned long;
using CFTypeRef = const void*;
using CFTimeInterval = double;
using CFStringEncoding = std::uint32_t;
using CFNumberType = CFIndex;

struct __CFAllocator;
struct __CFArray;
struct __CFDictionary;
struct __CFNumber;
struct __CFString;
using CFAllocatorRef = const __CFAllocator*;
using CFArrayRef = const __CFArray*;
using CFDictionaryRef = const __CFDictionary*;
using CFNumberRef = const __CFNumber*;
using CFStringRef = const __CFString*;

struct CFRange {
  CFIndex location;
  CFIndex length;
};

// A null allocator argument means the default allocator.
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// CFNumberType.
inline constexpr CFNumberType kCFNumberSInt8Type = 1;
inline constexpr CFNumberType kCFNumberSInt16Type = 2;
inline constexpr CFNumberType kCFNumberSInt32Type = 3;
inline constexpr CFNumberType kCFNumberSInt64Type = 4;
inline constexpr CFNumberType kCFNumberFloat32Type = 5;
inline constexpr CFNumberType kCFNumberFloat64Type = 6;
inline constexpr CFNumberType kCFNumberCharType = 7;
inline constexpr CFNumberType kCFNumberShortType = 8;
inline constexpr CFNumberType kCFNumberIntType = 9;
inline constexpr CFNumberType kCFNumberLongType = 10;
inline constexpr CFNumberType kCFNumberLongLongType = 11;
inline constexpr CFNumberType kCFNumberFloatType = 12;
inline constexpr CFNumberType kCFNumberDoubleType = 13;
inline constexpr CFNumberType kCFNumberCFIndexType = 14;
inline constexpr CFNumberType kCFNumberNSIntegerType = 15;
inline constexpr CFNumberType kCFNumberCGFloatType = 16;

extern "C" {
void CFRelease(CFTypeRef object);  // never with null: that crashes
CFTypeID CFGetTypeID(CFTypeRef object);

CFTypeID CFArrayGetTypeID(void);
CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

CFTypeID CFDictionaryGetTypeID(void);
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);

CFTypeID CFNumberGetTypeID(void);
Boolean CFNumberIsFloatType(CFNumberRef number);
// False when the value does not convert to the asked type without loss (it is still written).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);

CFTypeID CFStringGetTypeID(void);
CFIndex CFStringGetLength(CFStringRef string);  // in UTF-16 units
// Converts the characters of range; returns how many converted, and the bytes in usedBufLen.
// With a null buffer it only measures.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen);
// Null when the bytes are not valid in the encoding.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes,
                                    CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation);
}  // extern "C"

// ----- CoreGraphics ------------------------------------------------------------------------------

using CGFloat = double;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

using CGWindowID = std::uint32_t;
using CGWindowListOption = std::uint32_t;
using CGDirectDisplayID = std::uint32_t;
using CGError = std::int32_t;
using CGEventSourceStateID = std::int32_t;
using CGEventFilterMask = std::uint32_t;
using CGEventSuppressionState = std::uint32_t;
using CGKeyCode = std::uint16_t;
using CGEventType = std::uint32_t;
using CGMouseButton = std::uint32_t;
using CGEventFlags = std::uint64_t;
using CGEventTapLocation = std::uint32_t;

struct __CGEventSource;
struct __CGEvent;
using CGEventSourceRef = __CGEventSource*;
using CGEventRef = __CGEvent*;

extern "C" {
// Owned by the caller; null when there is no list.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);
extern const CFStringRef kCGWindowOwnerName;  // CFString
extern const CFStringRef kCGWindowOwnerPID;   // CFNumber, a pid_t
extern const CFStringRef kCGWindowBounds;     // CFDictionary of X, Y, Width, Height

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state);
void CGEventSourceSetLocalEventsFilterDuringSuppressionState(CGEventSourceRef source,
                                                             CGEventFilterMask filter,
                                                             CGEventSuppressionState state);
void CGEventSourceSetLocalEventsSuppressionInterval(CGEventSourceRef source,
                                                    CFTimeInterval seconds);

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey,
                                      bool keyDown);
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

CGError CGDisplayMoveCursorToPoint(CGDirectDisplayID display, CGPoint point);
}  // extern "C"

// ----- The Objective-C runtime -------------------------------------------------------------------

struct objc_object;
struct objc_class;
struct objc_selector;
using id = objc_object*;
using Class = objc_class*;
using SEL = objc_selector*;
using BOOL = bool;

extern "C" {
Class objc_getClass(const char* name);  // null when no class has the name
SEL sel_registerName(const char* name);
// Declared without a prototype on purpose: every call casts it to the exact function type of
// the method, receiver and selector first. On arm64 structures (NSPoint, NSRect) come back in
// registers through this one entry.
void objc_msgSend(void);
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* pool);
}  // extern "C"

// ----- Foundation and AppKit ---------------------------------------------------------------------

using NSInteger = long;
using NSUInteger = unsigned long;
using NSTimeInterval = double;
using NSApplicationActivationOptions = NSUInteger;

struct NSOperatingSystemVersion {
  NSInteger majorVersion;
  NSInteger minorVersion;
  NSInteger patchVersion;
};

extern "C" {
extern const id NSPasteboardTypeString;  // an NSString*
extern id NSApp;  // the process's NSApplication; nil when the process never made one
}  // extern "C"

}  // namespace ttsremote::apple
