// Event sources, keyboard and mouse events, and the cursor move: Quartz Event Services and the
// display calls, one to one. A source or an event is handed to the core as its handle and
// released by it with CFRelease, never when null.

#include "macos.h"

namespace ttsremote::macos {
namespace {

apple::CGEventSourceRef sourceOf(platform::SourceRef source) noexcept {
  return reinterpret_cast<apple::CGEventSourceRef>(static_cast<std::uintptr_t>(source));
}

apple::CGEventRef eventOf(platform::EventRef event) noexcept {
  return reinterpret_cast<apple::CGEventRef>(static_cast<std::uintptr_t>(event));
}

platform::EventRef handleOf(apple::CGEventRef event) noexcept {
  return static_cast<platform::EventRef>(reinterpret_cast<std::uintptr_t>(event));
}

apple::CGPoint pointOf(platform::Point point) noexcept { return {point.x, point.y}; }

}  // namespace
}  // namespace ttsremote::macos

namespace ttsremote::platform {

using macos::eventOf;
using macos::sourceOf;

SourceRef createEventSource(Context*, std::int32_t state) noexcept {
  return static_cast<SourceRef>(
      reinterpret_cast<std::uintptr_t>(apple::CGEventSourceCreate(state)));
}

void setLocalEventsFilterDuringSuppressionState(Context*, SourceRef source, std::uint32_t filter,
                                                std::uint32_t state) noexcept {
  if (source == SourceRef::none) return;
  apple::CGEventSourceSetLocalEventsFilterDuringSuppressionState(sourceOf(source), filter, state);
}

void setLocalEventsSuppressionInterval(Context*, SourceRef source, double seconds) noexcept {
  if (source == SourceRef::none) return;
  apple::CGEventSourceSetLocalEventsSuppressionInterval(sourceOf(source), seconds);
}

void releaseSource(Context*, SourceRef source) noexcept {
  if (source != SourceRef::none) apple::CFRelease(sourceOf(source));
}

EventRef createKeyboardEvent(Context*, SourceRef source, std::uint16_t key,
                             bool keyDown) noexcept {
  return macos::handleOf(apple::CGEventCreateKeyboardEvent(sourceOf(source), key, keyDown));
}

EventRef createMouseEvent(Context*, SourceRef source, std::uint32_t type, Point point,
                          std::uint32_t button) noexcept {
  return macos::handleOf(
      apple::CGEventCreateMouseEvent(sourceOf(source), type, macos::pointOf(point), button));
}

void setEventFlags(Context*, EventRef event, std::uint64_t flags) noexcept {
  if (event != EventRef::none) apple::CGEventSetFlags(eventOf(event), flags);
}

void postEvent(Context*, std::uint32_t tap, EventRef event) noexcept {
  if (event != EventRef::none) apple::CGEventPost(tap, eventOf(event));
}

void releaseEvent(Context*, EventRef event) noexcept {
  if (event != EventRef::none) apple::CFRelease(eventOf(event));
}

std::int32_t moveCursorToPoint(Context*, std::uint32_t display, Point point) noexcept {
  return apple::CGDisplayMoveCursorToPoint(display, macos::pointOf(point));
}

}  // namespace ttsremote::platform
