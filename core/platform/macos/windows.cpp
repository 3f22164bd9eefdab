// The window list: CGWindowListCopyWindowInfo, each entry read into the seam's values as the
// window server gave it. What an odd value means is the core's to decide, so nothing is judged
// here: a key absent is Absent, a value of the wrong kind is Other, and numbers keep their kind.

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "macos.h"

namespace ttsremote::macos {
namespace {

using namespace apple;

// The keys of a bounds dictionary, in the order of BoundsDictionary's fields.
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

// The four bound keys, created once per list.
struct KeyNames {
  std::array<CFStringRef, 4> keys{};
  KeyNames() noexcept {
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = createString(kBoundsKeys[i]);
  }
  ~KeyNames() {
    for (const auto key : keys) {
      if (key != nullptr) CFRelease(key);
    }
  }
  KeyNames(const KeyNames&) = delete;
  KeyNames& operator=(const KeyNames&) = delete;
};

platform::BoundsValue boundsValue(CFTypeRef value, const KeyNames& names) noexcept {
  if (value == nullptr) return platform::Absent{};
  if (!isA(value, CFDictionaryGetTypeID())) return platform::Other{};
  const auto dictionary = static_cast<CFDictionaryRef>(value);
  const auto bound = [&](std::size_t i) {
    const auto key = names.keys[i];
    return key == nullptr ? platform::Value{platform::Absent{}}
                          : numberValue(CFDictionaryGetValue(dictionary, key));
  };
  return platform::BoundsDictionary{bound(0), bound(1), bound(2), bound(3)};
}

platform::WindowEntry entryOf(CFTypeRef value, const KeyNames& names) {
  platform::WindowEntry entry{platform::Absent{}, platform::Absent{}, platform::Absent{}};
  // An entry that is not a dictionary shows no key at all.
  if (!isA(value, CFDictionaryGetTypeID())) return entry;
  const auto dictionary = static_cast<CFDictionaryRef>(value);
  entry.ownerName = textValue(CFDictionaryGetValue(dictionary, kCGWindowOwnerName));
  entry.ownerPID = numberValue(CFDictionaryGetValue(dictionary, kCGWindowOwnerPID));
  entry.bounds = boundsValue(CFDictionaryGetValue(dictionary, kCGWindowBounds), names);
  return entry;
}

}  // namespace
}  // namespace ttsremote::macos

namespace ttsremote::platform {

std::optional<WindowList> copyWindowInfo(Context*, std::uint32_t option,
                                         std::uint32_t relativeToWindow) noexcept {
  using namespace apple;
  const macos::Owned list(CGWindowListCopyWindowInfo(option, relativeToWindow));
  if (!list || CFGetTypeID(list.get()) != CFArrayGetTypeID()) return std::nullopt;
  try {
    const auto array = static_cast<CFArrayRef>(list.get());
    const macos::KeyNames names;
    const auto count = CFArrayGetCount(array);
    WindowList entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (CFIndex i = 0; i < count; ++i) {
      entries.push_back(macos::entryOf(CFArrayGetValueAtIndex(array, i), names));
    }
    return entries;
  } catch (...) {
    return std::nullopt;  // out of memory: as if there were no list
  }
}

}  // namespace ttsremote::platform
