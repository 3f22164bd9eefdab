// Private to the macOS backend: the state of one call, and the small tools its files share for
// calling Core Foundation and sending Objective-C messages from plain C++.
//
// Objective-C exceptions cannot be caught from plain C++ portably, so none may be raised: every
// message goes to a receiver checked for nil, names a selector its class documents (those added
// in later systems are asked with respondsToSelector: first), and gets no nil object argument.
// C++ exceptions (only allocation can throw here) are caught inside each seam operation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "apple.h"
#include "platform.h"

#if defined(__APPLE__) && !defined(__aarch64__)
// Elsewhere a structure result comes back through objc_msgSend_stret, which is not declared.
#error "the macOS backend is for arm64"
#endif

namespace ttsremote::platform {

// One call: its autorelease pool (a host may call from a thread that has none), the running
// application last looked up, which activation uses, and the keys of a bounds dictionary, made
// when the call first reads a bound. The application lives in the pool, which pops when the
// call's context closes, and the keys are released then; nothing outlives the call.
struct Context {
  void* pool = nullptr;
  std::int32_t applicationPid = 0;
  apple::id application = nullptr;
  std::array<apple::CFStringRef, 4> boundsKeys{};  // "X", "Y", "Width", "Height"; null until made
};

}  // namespace ttsremote::platform

namespace ttsremote::macos {

// Class and selector names the backend sends messages to.
inline constexpr const char* kNSRunningApplication = "NSRunningApplication";
inline constexpr const char* kNSEvent = "NSEvent";
inline constexpr const char* kNSScreen = "NSScreen";
inline constexpr const char* kNSPasteboard = "NSPasteboard";
inline constexpr const char* kNSThread = "NSThread";
inline constexpr const char* kNSProcessInfo = "NSProcessInfo";

// A message with the method's exact function type: receiver, selector, then the arguments.
template <typename Result, typename... Arguments>
Result send(apple::id receiver, const char* selector, Arguments... arguments) noexcept {
  using Method = Result (*)(apple::id, apple::SEL, Arguments...);
  return reinterpret_cast<Method>(&apple::objc_msgSend)(receiver, apple::sel_registerName(selector),
                                                         arguments...);
}

// A class as the receiver of its class methods; null when the system has no such class.
inline apple::id classNamed(const char* name) noexcept {
  return reinterpret_cast<apple::id>(apple::objc_getClass(name));
}

// A Core Foundation object this code created or copied: released once, when it goes.
class Owned {
 public:
  explicit Owned(apple::CFTypeRef object) noexcept : object_(object) {}
  ~Owned() {
    if (object_ != nullptr) apple::CFRelease(object_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  apple::CFTypeRef get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  apple::CFTypeRef object_;
};

// A CFString of UTF-8 bytes, owned by the caller; null when the bytes are not UTF-8.
apple::CFStringRef createString(std::string_view utf8) noexcept;

}  // namespace ttsremote::macos
