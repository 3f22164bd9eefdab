// The context of one call: an autorelease pool pushed when it opens and popped when it closes,
// so that what AppKit hands back during the call is freed before the call returns.

#include <new>

#include "macos.h"

namespace ttsremote::macos {

apple::CFStringRef createString(std::string_view utf8) noexcept {
  // A pointer for the empty text too: the bytes argument is never null.
  static constexpr apple::UInt8 kNoBytes[1] = {0};
  const auto* bytes =
      utf8.empty() ? kNoBytes : reinterpret_cast<const apple::UInt8*>(utf8.data());
  return apple::CFStringCreateWithBytes(apple::kCFAllocatorDefault, bytes,
                                        static_cast<apple::CFIndex>(utf8.size()),
                                        apple::kCFStringEncodingUTF8, false);
}

}  // namespace ttsremote::macos

namespace ttsremote::platform {

Context* openContext() noexcept {
  auto* context = new (std::nothrow) Context;
  if (context != nullptr) context->pool = apple::objc_autoreleasePoolPush();
  return context;
}

void closeContext(Context* context) noexcept {
  if (context == nullptr) return;
  // The application looked up lives in the pool: forget it before the pool frees it.
  context->application = nullptr;
  for (const auto key : context->boundsKeys) {
    if (key != nullptr) apple::CFRelease(key);
  }
  if (context->pool != nullptr) apple::objc_autoreleasePoolPop(context->pool);
  delete context;
}

}  // namespace ttsremote::platform
