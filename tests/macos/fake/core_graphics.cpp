// The fake's CoreGraphics: the window list built from the simulated desktop's, and event sources,
// events and the cursor move passed on to it, each call listed.

#include <limits>

#include "sim.h"
#include "state.h"

namespace ttsremote::applefake {
namespace {

// The simulated desktop's entry values as the window server would give them: text as a
// CFString, a pid that fits 32 bits as a 32-bit CFNumber (as pids come), other integers as
// 64-bit ones, floating values as Float64, and a value of another kind as an empty array.
Object* valueObject(const platform::Value& value) {
  if (std::holds_alternative<platform::Absent>(value)) return nullptr;
  if (const auto* name = std::get_if<std::string>(&value)) {
    bool valid = false;
    auto units = utf16Of(*name, &valid);
    if (valid) return makeStringObject(std::move(units), false);
    return make<Array>();
  }
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    auto* number = make<Number>();
    const bool narrow = *integer >= std::numeric_limits<std::int32_t>::min() &&
                        *integer <= std::numeric_limits<std::int32_t>::max();
    number->type = narrow ? kCFNumberSInt32Type : kCFNumberSInt64Type;
    number->integer = *integer;
    return number;
  }
  if (const auto* real = std::get_if<double>(&value)) {
    auto* number = make<Number>();
    number->type = kCFNumberFloat64Type;
    number->floating = true;
    number->real = *real;
    return number;
  }
  return make<Array>();
}

// Adds a key and a value the dictionary takes over (both +1 already, or constants).
void put(Dictionary& dictionary, Object* key, Object* value) {
  if (value == nullptr) {
    releaseObject(key);
    return;
  }
  dictionary.entries.emplace_back(key, value);
}

bool isKey(const Object* key, std::u16string_view name) {
  const auto* string = dynamic_cast<const String*>(key);
  return string != nullptr && string->units == name;
}

// A window list copied from the simulated desktop, as the window server hands one out: an array
// of entry dictionaries. Each value is read from the simulated desktop's copy, through the seam,
// when the backend first looks it up, so the simulated desktop notes what the backend read.
struct ListedArray : Array {
  explicit ListedArray(platform::WindowListRef list_) : list(list_) {}
  ~ListedArray() override { platform::releaseWindowList(simContext(), list); }
  platform::WindowListRef list;
};

// The bounds dictionary of one entry: a key of it is read when first looked up.
struct ListedBounds : Dictionary {
  ListedBounds(platform::WindowListRef list_, std::size_t index_) : list(list_), index(index_) {}
  void beforeLookup(const Object* key) override {
    static constexpr std::pair<std::u16string_view, platform::BoundKey> kKeys[] = {
        {u"X", platform::BoundKey::x},
        {u"Y", platform::BoundKey::y},
        {u"Width", platform::BoundKey::width},
        {u"Height", platform::BoundKey::height}};
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      if (read[i] || !isKey(key, kKeys[i].first)) continue;
      read[i] = true;
      const auto bound = platform::windowBound(simContext(), list, index, kKeys[i].second);
      put(*this, makeStringObject(std::u16string(kKeys[i].first), false),
          valueObject(bound.value));
    }
  }
  platform::WindowListRef list;
  std::size_t index;
  bool read[4] = {false, false, false, false};
};

// One entry: its owner name, process id and bounds, each read when first looked up.
struct ListedEntry : Dictionary {
  ListedEntry(platform::WindowListRef list_, std::size_t index_) : list(list_), index(index_) {}
  void beforeLookup(const Object* key) override {
    auto* context = simContext();
    if (!nameRead && isKey(key, u"kCGWindowOwnerName")) {
      nameRead = true;
      put(*this, alive(kCGWindowOwnerName),
          valueObject(platform::windowOwnerName(context, list, index)));
    } else if (!pidRead && isKey(key, u"kCGWindowOwnerPID")) {
      pidRead = true;
      put(*this, alive(kCGWindowOwnerPID),
          valueObject(platform::windowOwnerPID(context, list, index)));
    } else if (!boundsRead && isKey(key, u"kCGWindowBounds")) {
      boundsRead = true;
      // The shape of the bounds is no read of a value: it is taken from the copy unnoted.
      const auto window = sim::listedWindow(list, index);
      if (!window || std::holds_alternative<platform::Absent>(window->entry.bounds)) return;
      Object* bounds = std::holds_alternative<platform::BoundsDictionary>(window->entry.bounds)
                           ? static_cast<Object*>(make<ListedBounds>(list, index))
                           : make<Array>();
      put(*this, alive(kCGWindowBounds), bounds);
    }
  }
  platform::WindowListRef list;
  std::size_t index;
  bool nameRead = false, pidRead = false, boundsRead = false;
};

Array* windowListOf(platform::WindowListRef list) {
  auto* array = make<ListedArray>(list);
  const auto count = platform::windowCount(simContext(), list);
  for (std::size_t i = 0; i < count; ++i) array->values.push_back(make<ListedEntry>(list, i));
  return array;
}

std::string nameOf(const EventSource* source) {
  return source == nullptr ? "null" : "source#" + std::to_string(source->handle);
}

std::string nameOf(const Event* event) {
  return event == nullptr ? "null" : "event#" + std::to_string(event->handle);
}

// A source argument: null is allowed (no source); anything else must be a live source.
bool sourceArgument(CGEventSourceRef reference, EventSource** source) {
  *source = aliveAs<EventSource>(reference);
  if (reference != nullptr && *source == nullptr) {
    ++state().counters.badUses;
    return false;
  }
  return true;
}

platform::SourceRef handleOf(const EventSource* source) {
  return static_cast<platform::SourceRef>(source == nullptr ? 0 : source->handle);
}

CGEventRef eventFor(platform::EventRef handle) {
  if (handle == platform::EventRef::none) return nullptr;
  auto* event = make<Event>();
  event->handle = static_cast<std::uintptr_t>(handle);
  return reinterpret_cast<CGEventRef>(event);
}

}  // namespace
}  // namespace ttsremote::applefake

namespace ttsremote::apple {

using namespace applefake;

extern "C" {

const CFStringRef kCGWindowOwnerName =
    reinterpret_cast<CFStringRef>(makeStringObject(u"kCGWindowOwnerName", true));
const CFStringRef kCGWindowOwnerPID =
    reinterpret_cast<CFStringRef>(makeStringObject(u"kCGWindowOwnerPID", true));
const CFStringRef kCGWindowBounds =
    reinterpret_cast<CFStringRef>(makeStringObject(u"kCGWindowBounds", true));

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow) {
  FAKE_LOCKED;
  logCall("CGWindowListCopyWindowInfo(" + std::to_string(option) + ", " +
          std::to_string(relativeToWindow) + ")");
  if (s.windowList != nullptr) {
    retainObject(alive(s.windowList));
    return s.windowList;
  }
  const auto list = platform::copyWindowInfo(simContext(), option, relativeToWindow, {});
  if (list == platform::WindowListRef::none) return nullptr;
  return reinterpret_cast<CFArrayRef>(windowListOf(list));
}

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID) {
  FAKE_LOCKED;
  const auto handle = platform::createEventSource(simContext(), stateID);
  EventSource* source = nullptr;
  if (handle != platform::SourceRef::none) {
    source = make<EventSource>();
    source->handle = static_cast<std::uintptr_t>(handle);
  }
  logCall("CGEventSourceCreate(" + std::to_string(stateID) + ") -> " + nameOf(source));
  return reinterpret_cast<CGEventSourceRef>(source);
}

void CGEventSourceSetLocalEventsFilterDuringSuppressionState(CGEventSourceRef reference,
                                                             CGEventFilterMask filter,
                                                             CGEventSuppressionState state) {
  FAKE_LOCKED;
  auto* source = aliveAs<EventSource>(reference);
  if (source == nullptr) {
    ++s.counters.badUses;
    return;
  }
  logCall("CGEventSourceSetLocalEventsFilterDuringSuppressionState(" + nameOf(source) + ", " +
          std::to_string(filter) + ", " + std::to_string(state) + ")");
  platform::setLocalEventsFilterDuringSuppressionState(simContext(), handleOf(source), filter,
                                                       state);
}

void CGEventSourceSetLocalEventsSuppressionInterval(CGEventSourceRef reference,
                                                    CFTimeInterval seconds) {
  FAKE_LOCKED;
  auto* source = aliveAs<EventSource>(reference);
  if (source == nullptr) {
    ++s.counters.badUses;
    return;
  }
  logCall("CGEventSourceSetLocalEventsSuppressionInterval(" + nameOf(source) + ", " +
          text(seconds) + ")");
  platform::setLocalEventsSuppressionInterval(simContext(), handleOf(source), seconds);
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef reference, CGKeyCode key, bool keyDown) {
  FAKE_LOCKED;
  EventSource* source = nullptr;
  if (!sourceArgument(reference, &source)) return nullptr;
  const auto event = eventFor(
      platform::createKeyboardEvent(simContext(), handleOf(source), key, keyDown));
  logCall("CGEventCreateKeyboardEvent(" + nameOf(source) + ", " + hex(key) + ", " +
          (keyDown ? "true" : "false") + ") -> " + nameOf(aliveAs<Event>(event)));
  return event;
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef reference, CGEventType type, CGPoint point,
                                   CGMouseButton button) {
  FAKE_LOCKED;
  EventSource* source = nullptr;
  if (!sourceArgument(reference, &source)) return nullptr;
  const auto event = eventFor(platform::createMouseEvent(simContext(), handleOf(source), type,
                                                         {point.x, point.y}, button));
  logCall("CGEventCreateMouseEvent(" + nameOf(source) + ", " + std::to_string(type) + ", " +
          text(point) + ", " + std::to_string(button) + ") -> " + nameOf(aliveAs<Event>(event)));
  return event;
}

void CGEventSetFlags(CGEventRef reference, CGEventFlags flags) {
  FAKE_LOCKED;
  auto* event = aliveAs<Event>(reference);
  if (event == nullptr) {
    ++s.counters.badUses;
    return;
  }
  logCall("CGEventSetFlags(" + nameOf(event) + ", " + hex(flags) + ")");
  platform::setEventFlags(simContext(), static_cast<platform::EventRef>(event->handle), flags);
}

void CGEventPost(CGEventTapLocation tap, CGEventRef reference) {
  FAKE_LOCKED;
  auto* event = aliveAs<Event>(reference);
  if (event == nullptr) {
    ++s.counters.badUses;
    return;
  }
  logCall("CGEventPost(" + std::to_string(tap) + ", " + nameOf(event) + ")");
  platform::postEvent(simContext(), tap, static_cast<platform::EventRef>(event->handle));
}

CGError CGDisplayMoveCursorToPoint(CGDirectDisplayID display, CGPoint point) {
  FAKE_LOCKED;
  logCall("CGDisplayMoveCursorToPoint(" + std::to_string(display) + ", " + text(point) + ")");
  return platform::moveCursorToPoint(simContext(), display, {point.x, point.y});
}

}  // extern "C"

}  // namespace ttsremote::apple
