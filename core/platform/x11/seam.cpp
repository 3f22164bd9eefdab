// The seam on the X11 backend: each operation forwards to ttsremote::x11, on the call's call.

#include <new>

#include "platform.h"
#include "x11.h"

namespace ttsremote::platform {

struct Context {
  x11::Call* call;
};

namespace {
x11::Call* callOf(Context* context) noexcept {
  return context == nullptr ? nullptr : context->call;
}
}  // namespace

Context* openContext() noexcept {
  auto* call = x11::openCall();
  if (call == nullptr) return nullptr;
  auto* context = new (std::nothrow) Context{call};
  if (context == nullptr) x11::closeCall(call);
  return context;
}

void closeContext(Context* context) noexcept {
  if (context == nullptr) return;
  x11::closeCall(context->call);
  delete context;
}

std::optional<WindowList> copyWindowInfo(Context* context, std::uint32_t option,
                                         std::uint32_t relativeToWindow) noexcept {
  return x11::copyWindowInfo(callOf(context), option, relativeToWindow);
}

std::optional<Application> runningApplication(Context* context, std::int32_t pid) noexcept {
  return x11::runningApplication(callOf(context), pid);
}

bool activateApplication(Context* context, const Application& application,
                         std::uint64_t options) noexcept {
  return x11::activateApplication(callOf(context), application, options);
}

void sleepForTimeInterval(Context* context, double seconds) noexcept {
  x11::sleepForTimeInterval(callOf(context), seconds);
}

SourceRef createEventSource(Context* context, std::int32_t state) noexcept {
  return x11::createEventSource(callOf(context), state);
}

void setLocalEventsFilterDuringSuppressionState(Context* context, SourceRef source,
                                                std::uint32_t filter,
                                                std::uint32_t state) noexcept {
  x11::setLocalEventsFilterDuringSuppressionState(callOf(context), source, filter, state);
}

void setLocalEventsSuppressionInterval(Context* context, SourceRef source,
                                       double seconds) noexcept {
  x11::setLocalEventsSuppressionInterval(callOf(context), source, seconds);
}

void releaseSource(Context* context, SourceRef source) noexcept {
  x11::releaseSource(callOf(context), source);
}

EventRef createKeyboardEvent(Context* context, SourceRef source, std::uint16_t key,
                             bool keyDown) noexcept {
  return x11::createKeyboardEvent(callOf(context), source, key, keyDown);
}

EventRef createMouseEvent(Context* context, SourceRef source, std::uint32_t type, Point point,
                          std::uint32_t button) noexcept {
  return x11::createMouseEvent(callOf(context), source, type, point, button);
}

void setEventFlags(Context* context, EventRef event, std::uint64_t flags) noexcept {
  x11::setEventFlags(callOf(context), event, flags);
}

void postEvent(Context* context, std::uint32_t tap, EventRef event) noexcept {
  x11::postEvent(callOf(context), tap, event);
}

void releaseEvent(Context* context, EventRef event) noexcept {
  x11::releaseEvent(callOf(context), event);
}

std::optional<Point> mouseLocation(Context* context) noexcept {
  return x11::mouseLocation(callOf(context));
}

std::optional<Rect> mainScreenFrame(Context* context) noexcept {
  return x11::mainScreenFrame(callOf(context));
}

std::int32_t moveCursorToPoint(Context* context, std::uint32_t display, Point point) noexcept {
  return x11::moveCursorToPoint(callOf(context), display, point);
}

bool clearClipboard(Context* context) noexcept {
  return x11::clearClipboard(callOf(context));
}

bool setClipboardString(Context* context, std::string_view text, std::string_view type) noexcept {
  return x11::setClipboardString(callOf(context), text, type);
}

}  // namespace ttsremote::platform
