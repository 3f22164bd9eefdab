// The window list: CGWindowListCopyWindowInfo, whose array is the snapshot itself. Each value is
// read from the entry's dictionary when the core asks for it, and only then, into the seam's
// values as the window server gave it. What an odd value means is the core's to decide, so
// nothing is judged here: a key absent is Absent, a value of the wrong kind is Other, and numbers
// keep their kind.

#include <optional>
#include <string>
#include <utility>

#include "macos.h"

namespace ttsremote::macos {
namespace {

using namespace apple;

// The keys of a bounds dictionary, in the order of platform::BoundKey.
constexpr std::array<std::string_view, 4> kBoundsKeys = {"X", "Y", "Width", "Height"};

// Characters are converted as UTF-8; a lossByte of 0 stops at one that cannot be.
constexpr UInt8 kNoLossByte = 0;

bool isA(CFTypeRef value, CFTypeID type) noexcept {
  return value != nullptr && CFGetTypeID(value) == type;
}

// The whole string as UTF-8; nullopt when some character has no UTF-8 form (a lone surrogate).
std::optional<std::string> textOf(CFStringRef string) {
  const CFRange all{0, CFStringGetLength(string)};
  CFIndex size = 0;
  if (CFStringGetBytes(string, all, kCFStringEncodingUTF8, kNoLossByte, false, nullptr, 0,
                       &size) != all.length) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  CFIndex written = 0;
  if (size > 0 &&
      CFStringGetBytes(string, all, kCFStringEncodingUTF8, kNoLossByte, false,
                       reinterpret_cast<UInt8*>(text.data()), size, &written) != all.length) {
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(written));
  return text;
}

platform::Value textValue(CFTypeRef value) {
  if (value == nullptr) return platform::Absent{};
  if (!isA(value, CFStringGetTypeID())) return platform::Other{};
  if (auto text = textOf(static_cast<CFStringRef>(value))) return std::move(*text);
  return platform::Other{};
}

// A floating CFNumber stays a double (fractions and out-of-range values are the core's to
// judge); an integer one is an int64 when it fits, else the nearest double, which the core
// finds out of range.
platform::Value numberValue(CFTypeRef value) noexcept {
  if (value == nullptr) return platform::Absent{};
  if (!isA(value, CFNumberGetTypeID())) return platform::Other{};
  const auto number = static_cast<CFNumberRef>(value);
  if (!CFNumberIsFloatType(number)) {
    std::int64_t integer = 0;
    if (CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) return integer;
  }
  double real = 0;
  CFNumberGetValue(number, kCFNumberFloat64Type, &real);
  return real;
}

CFArrayRef arrayOf(platform::WindowListRef list) noexcept {
  return reinterpret_cast<CFArrayRef>(static_cast<std::uintptr_t>(list));
}

// The value of `key` in the list's entry at `index`; null when there is no such entry, the entry
// is not a dictionary (it shows no key at all) or the key is absent.
CFTypeRef entryValue(platform::WindowListRef list, std::size_t index, CFStringRef key) noexcept {
  const auto array = arrayOf(list);
  if (array == nullptr || index >= static_cast<std::size_t>(CFArrayGetCount(array))) {
    return nullptr;
  }
  const auto entry = CFArrayGetValueAtIndex(array, static_cast<CFIndex>(index));
  if (!isA(entry, CFDictionaryGetTypeID())) return nullptr;
  return CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), key);
}

// The bounds key's name, made once per call; null when it cannot be made.
CFStringRef boundsKey(platform::Context* context, platform::BoundKey key) noexcept {
  auto& made = context->boundsKeys[static_cast<std::size_t>(key)];
  if (made == nullptr) made = createString(kBoundsKeys[static_cast<std::size_t>(key)]);
  return made;
}

}  // namespace
}  // namespace ttsremote::macos

namespace ttsremote::platform {

WindowListRef copyWindowInfo(Context*, std::uint32_t option, std::uint32_t relativeToWindow,
                             std::string_view) noexcept {
  using namespace apple;
  const auto list = CGWindowListCopyWindowInfo(option, relativeToWindow);
  if (list == nullptr) return WindowListRef::none;
  if (CFGetTypeID(list) != CFArrayGetTypeID()) {
    CFRelease(list);
    return WindowListRef::none;
  }
  return static_cast<WindowListRef>(reinterpret_cast<std::uintptr_t>(list));
}

std::size_t windowCount(Context*, WindowListRef list) noexcept {
  const auto array = macos::arrayOf(list);
  if (array == nullptr) return 0;
  const auto count = apple::CFArrayGetCount(array);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

Value windowOwnerName(Context*, WindowListRef list, std::size_t index) noexcept {
  try {
    return macos::textValue(macos::entryValue(list, index, apple::kCGWindowOwnerName));
  } catch (...) {
    return Other{};  // out of memory for the text: not a name the core can match
  }
}

Value windowOwnerPID(Context*, WindowListRef list, std::size_t index) noexcept {
  return macos::numberValue(macos::entryValue(list, index, apple::kCGWindowOwnerPID));
}

BoundValue windowBound(Context* context, WindowListRef list, std::size_t index,
                       BoundKey key) noexcept {
  using namespace apple;
  const auto bounds = macos::entryValue(list, index, kCGWindowBounds);
  if (bounds == nullptr) return {};
  if (!macos::isA(bounds, CFDictionaryGetTypeID())) return {BoundsShape::other, Absent{}};
  const auto name = context == nullptr ? nullptr : macos::boundsKey(context, key);
  if (name == nullptr) return {BoundsShape::dictionary, Absent{}};
  return {BoundsShape::dictionary,
          macos::numberValue(CFDictionaryGetValue(static_cast<CFDictionaryRef>(bounds), name))};
}

void releaseWindowList(Context*, WindowListRef list) noexcept {
  if (list != WindowListRef::none) apple::CFRelease(macos::arrayOf(list));
}

}  // namespace ttsremote::platform
