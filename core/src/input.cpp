#include "input.h"

#include <optional>

#include "platform.h"

namespace ttsremote {
namespace {

constexpr Seconds kSuppressionInterval = 10.0;

enum class Suppression { kNone, kPermitLocalKeyboard };

// One event from a source of its own: create the source (it may be absent; the event is then
// created without one), create the event, set its flags, post it, release the event, then the
// source. An event that cannot be created is not posted.
template <typename CreateEvent>
void postOne(Desktop& desktop, Suppression suppression, std::optional<EventFlags> flags,
             CreateEvent createEvent) noexcept {
  auto* context = desktop.context();
  const auto source =
      platform::createEventSource(context, platform::kEventSourceStateHIDSystemState);
  if (source != platform::SourceRef::none && suppression == Suppression::kPermitLocalKeyboard) {
    platform::setLocalEventsFilterDuringSuppressionState(
        context, source, platform::kEventFilterMaskPermitLocalKeyboardEvents,
        platform::kEventSuppressionStateSuppressionInterval);
    platform::setLocalEventsSuppressionInterval(context, source, kSuppressionInterval);
  }
  const auto event = createEvent(context, source);
  if (event != platform::EventRef::none) {
    if (flags) platform::setEventFlags(context, event, *flags);
    platform::postEvent(context, platform::kHIDEventTap, event);
    platform::releaseEvent(context, event);
  }
  if (source != platform::SourceRef::none) platform::releaseSource(context, source);
}

void postKey(Desktop& desktop, KeyCode key, bool down, Suppression suppression,
             std::optional<EventFlags> flags) noexcept {
  postOne(desktop, suppression, flags, [&](platform::Context* context, platform::SourceRef source) {
    return platform::createKeyboardEvent(context, source, key, down);
  });
}

void postLeftButton(Desktop& desktop, std::uint32_t type, platform::Point position) noexcept {
  postOne(desktop, Suppression::kNone, std::nullopt,
          [&](platform::Context* context, platform::SourceRef source) {
            return platform::createMouseEvent(context, source, type, position,
                                              platform::kMouseButtonLeft);
          });
}

}  // namespace

void keyDown(Desktop& desktop, KeyCode key) noexcept {
  postKey(desktop, key, true, Suppression::kNone, std::nullopt);
}
void keyUp(Desktop& desktop, KeyCode key) noexcept {
  postKey(desktop, key, false, Suppression::kNone, std::nullopt);
}
void keyDown(Desktop& desktop, KeyCode key, EventFlags flags) noexcept {
  postKey(desktop, key, true, Suppression::kNone, flags);
}
void keyUp(Desktop& desktop, KeyCode key, EventFlags flags) noexcept {
  postKey(desktop, key, false, Suppression::kNone, flags);
}
void suppressedKeyDown(Desktop& desktop, KeyCode key) noexcept {
  postKey(desktop, key, true, Suppression::kPermitLocalKeyboard, std::nullopt);
}
void suppressedKeyUp(Desktop& desktop, KeyCode key) noexcept {
  postKey(desktop, key, false, Suppression::kPermitLocalKeyboard, std::nullopt);
}
void leftClickDown(Desktop& desktop, platform::Point position) noexcept {
  postLeftButton(desktop, platform::kEventLeftMouseDown, position);
}
void leftClickUp(Desktop& desktop, platform::Point position) noexcept {
  postLeftButton(desktop, platform::kEventLeftMouseUp, position);
}

void keyPress(Desktop& desktop, KeyCode key, Seconds hold) noexcept {
  keyDown(desktop, key);
  pause(desktop, hold);
  keyUp(desktop, key);
}
void keyPress(Desktop& desktop, KeyCode key, EventFlags flags, Seconds hold) noexcept {
  keyDown(desktop, key, flags);
  pause(desktop, hold);
  keyUp(desktop, key, flags);
}
void suppressedKeyPress(Desktop& desktop, KeyCode key, Seconds hold) noexcept {
  suppressedKeyDown(desktop, key);
  pause(desktop, hold);
  suppressedKeyUp(desktop, key);
}
void click(Desktop& desktop, platform::Point position, Seconds hold) noexcept {
  leftClickDown(desktop, position);
  pause(desktop, hold);
  leftClickUp(desktop, position);
}

}  // namespace ttsremote
