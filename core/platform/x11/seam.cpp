// The seam on the X11 backend: each operation forwards to ttsremote::x11, on the call's session.

#include <new>

#include "platform.h"
#include "x11.h"

namespace ttsremote::platform {

struct Context {
  x11::Session* session;
};

namespace {
x11::Session* sessionOf(Context* context) noexcept {
  return context == nullptr ? nullptr : context->session;
}
}  // namespace

Context* openContext() noexcept {
  auto* session = x11::openSession();
  if (session == nullptr) return nullptr;
  auto* context = new (std::nothrow) Context{session};
  if (context == nullptr) x11::closeSession(session);
  return context;
}

void closeContext(Context* context) noexcept {
  if (context == nullptr) return;
  x11::closeSession(context->session);
  delete context;
}

std::optional<WindowList> copyWindowInfo(Context* context, std::uint32_t option,
                                         std::uint32_t relativeToWindow) noexcept {
  return x11::copyWindowInfo(sessionOf(context), option, relativeToWindow);
}

std::optional<Application> runningApplication(Context* context, std::int32_t pid) noexcept {
  return x11::runningApplication(sessionOf(context), pid);
}

bool activateApplication(Context* context, const Application& application,
                         std::uint64_t options) noexcept {
  return x11::activateApplication(sessionOf(context), application, options);
}

void sleepForTimeInterval(Context* context, double seconds) noexcept {
  x11::sleepForTimeInterval(sessionOf(context), seconds);
}

SourceRef createEventSource(Context* context, std::int32_t state) noexcept {
  return x11::createEventSource(sessionOf(context), state);
}

void setLocalEventsFilterDuringSuppressionState(Context* context, SourceRef source,
                                                std::uint32_t filter,
                                                std::uint32_t state) noexcept {
  x11::setLocalEventsFilterDuringSuppressionState(sessionOf(context), source, filter, state);
}

void setLocalEventsSuppressionInterval(Context* context, SourceRef source,
                                       double seconds) noexcept {
  x11::setLocalEventsSuppressionInterval(sessionOf(context), source, seconds);
}

void releaseSource(Context* context, SourceRef source) noexcept {
  x11::releaseSource(sessionOf(context), source);
}

EventRef createKeyboardEvent(Context* context, SourceRef source, std::uint16_t key,
                             bool keyDown) noexcept {
  return x11::createKeyboardEvent(sessionOf(context), source, key, keyDown);
}

EventRef createMouseEvent(Context* context, SourceRef source, std::uint32_t type, Point point,
                          std::uint32_t button) noexcept {
  return x11::createMouseEvent(sessionOf(context), source, type, point, button);
}

void setEventFlags(Context* context, EventRef event, std::uint64_t flags) noexcept {
  x11::setEventFlags(sessionOf(context), event, flags);
}

void postEvent(Context* context, std::uint32_t tap, EventRef event) noexcept {
  x11::postEvent(sessionOf(context), tap, event);
}

void releaseEvent(Context* context, EventRef event) noexcept {
  x11::releaseEvent(sessionOf(context), event);
}

std::optional<Point> mouseLocation(Context* context) noexcept {
  return x11::mouseLocation(sessionOf(context));
}

std::optional<Rect> mainScreenFrame(Context* context) noexcept {
  return x11::mainScreenFrame(sessionOf(context));
}

std::int32_t moveCursorToPoint(Context* context, std::uint32_t display, Point point) noexcept {
  return x11::moveCursorToPoint(sessionOf(context), display, point);
}

bool clearClipboard(Context* context) noexcept {
  return x11::clearClipboard(sessionOf(context));
}

bool setClipboardString(Context* context, std::string_view text, std::string_view type) noexcept {
  return x11::setClipboardString(sessionOf(context), text, type);
}

}  // namespace ttsremote::platform
