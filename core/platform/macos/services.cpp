// AppKit and Foundation services: the mouse location, the main screen, the general pasteboard
// and the blocking sleep, each a class method or two sent through the runtime.

#include "macos.h"

namespace ttsremote::macos {
namespace {

using namespace apple;

constexpr const char* kMouseLocation = "mouseLocation";
constexpr const char* kMainScreen = "mainScreen";
constexpr const char* kFrame = "frame";
constexpr const char* kGeneralPasteboard = "generalPasteboard";
constexpr const char* kClearContents = "clearContents";
constexpr const char* kSetStringForType = "setString:forType:";
constexpr const char* kSleepForTimeInterval = "sleepForTimeInterval:";

id generalPasteboard() noexcept {
  const id pasteboard = classNamed(kNSPasteboard);
  return pasteboard == nullptr ? nullptr : send<id>(pasteboard, kGeneralPasteboard);
}

}  // namespace
}  // namespace ttsremote::macos

namespace ttsremote::platform {

void sleepForTimeInterval(Context*, double seconds) noexcept {
  if (const apple::id thread = macos::classNamed(macos::kNSThread)) {
    macos::send<void>(thread, macos::kSleepForTimeInterval, apple::NSTimeInterval{seconds});
  }
}

std::optional<Point> mouseLocation(Context*) noexcept {
  const apple::id event = macos::classNamed(macos::kNSEvent);
  if (event == nullptr) return std::nullopt;
  const auto location = macos::send<apple::CGPoint>(event, macos::kMouseLocation);
  return Point{location.x, location.y};
}

std::optional<Rect> mainScreenFrame(Context* context) noexcept {
  // The screen comes back autoreleased: it needs the call's pool.
  if (context == nullptr) return std::nullopt;
  const apple::id screenClass = macos::classNamed(macos::kNSScreen);
  if (screenClass == nullptr) return std::nullopt;
  const apple::id screen = macos::send<apple::id>(screenClass, macos::kMainScreen);
  if (screen == nullptr) return std::nullopt;  // no display
  const auto frame = macos::send<apple::CGRect>(screen, macos::kFrame);
  return Rect{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
}

bool clearClipboard(Context* context) noexcept {
  if (context == nullptr) return false;
  const apple::id pasteboard = macos::generalPasteboard();
  if (pasteboard == nullptr) return false;
  macos::send<apple::NSInteger>(pasteboard, macos::kClearContents);
  return true;
}

bool setClipboardString(Context* context, std::string_view text, std::string_view type) noexcept {
  if (context == nullptr) return false;
  // The pasteboard keeps its own copy of the string: ours is released when this returns.
  const macos::Owned string(macos::createString(text));
  if (!string) return false;
  // The plain-text type is AppKit's own constant; any other type is made from its name.
  const bool plainText = type == kPasteboardTypeString;
  const macos::Owned madeType(plainText ? nullptr : macos::createString(type));
  const auto typeObject = plainText ? apple::NSPasteboardTypeString
                                    : reinterpret_cast<apple::id>(const_cast<void*>(madeType.get()));
  if (typeObject == nullptr) return false;
  const apple::id pasteboard = macos::generalPasteboard();
  if (pasteboard == nullptr) return false;
  return macos::send<apple::BOOL>(pasteboard, macos::kSetStringForType,
                                  reinterpret_cast<apple::id>(const_cast<void*>(string.get())),
                                  typeObject);
}

}  // namespace ttsremote::platform
