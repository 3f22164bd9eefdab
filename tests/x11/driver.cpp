// A test-only library shaped like a plug-in: the automation core on the X11 backend, driven
// through entry points that the end-to-end tests need and no plug-in has.

#include <cstdint>
#include <cstddef>

#include "automation.h"
#include "platform.h"

namespace {

using namespace ttsremote;

constexpr Seconds kPauseAfterActivation = 0.2;
constexpr Seconds kPauseKeyDownToUp = 0.02;
constexpr Seconds kPauseBetweenKeys = 0.02;
constexpr KeyCode kKeyB = 0x0B;
constexpr platform::Point kHoldAt{10, 10};

}  // namespace

// Puts the text on the clipboard, then pauses: the clipboard is served meanwhile.
extern "C" TTSREMOTE_EXPORT std::int64_t ttsremoteDriverClipboard(const char* text,
                                                                  double seconds) {
  return guardedCall([&] {
    Desktop desktop;
    putClipboardText(desktop, textArgument(text));
    pause(desktop, seconds);
    return std::int64_t{1};
  });
}

// Activates the process, then presses each key with the flags.
extern "C" TTSREMOTE_EXPORT std::int64_t ttsremoteDriverKeys(std::int32_t pid,
                                                            const std::uint16_t* keys,
                                                            std::size_t count,
                                                            std::uint64_t flags) {
  return guardedCall([&] {
    Desktop desktop;
    activateTarget(desktop, pid);
    pause(desktop, kPauseAfterActivation);
    for (std::size_t i = 0; i < count; ++i) {
      keyPress(desktop, keys[i], flags, kPauseKeyDownToUp);
      pause(desktop, kPauseBetweenKeys);
    }
    return std::int64_t{1};
  });
}

// Takes the window list, pauses (the test breaks the connection meanwhile), then runs every
// operation once more. Bit 0: the first list was had; bit 1: the list after the pause was not.
extern "C" TTSREMOTE_EXPORT std::int64_t ttsremoteDriverSurvive(double seconds) {
  return guardedCall([&] {
    Desktop desktop;
    std::int64_t result = 0;
    if (countTargetWindows(desktop, "")) result |= 1;
    putClipboardText(desktop, "before");
    pause(desktop, seconds);
    keyPress(desktop, kKeyB, kCommand, kPauseKeyDownToUp);
    click(desktop, {10, 10}, kPauseKeyDownToUp);
    const auto saved = saveCursor(desktop);
    restoreCursor(desktop, saved);
    restoreCursor(desktop, platform::Point{5, 5});
    putClipboardText(desktop, "after");
    activateTarget(desktop, 1);
    if (!countTargetWindows(desktop, "")) result |= 2;
    return result;
  });
}

// Reads the keyboard map (a press of B), owns the clipboard (the test's sign that the call has
// its connection), pauses `before`, then holds Command+B and the left button (the button first
// when `buttonFirst`) for `hold`, and lets go. The test stalls or breaks the connection meanwhile.
extern "C" TTSREMOTE_EXPORT std::int64_t ttsremoteDriverHold(double before, double hold,
                                                            bool buttonFirst) {
  return guardedCall([&] {
    Desktop desktop;
    keyPress(desktop, kKeyB, 0.0);
    putClipboardText(desktop, "holding");
    pause(desktop, before);
    if (buttonFirst) leftClickDown(desktop, kHoldAt);
    keyDown(desktop, kKeyB, kCommand);
    if (!buttonFirst) leftClickDown(desktop, kHoldAt);
    pause(desktop, hold);
    keyUp(desktop, kKeyB, kCommand);
    leftClickUp(desktop, kHoldAt);
    return std::int64_t{1};
  });
}
