// The context of one call, its pauses, and the clipboard.
//
// Pauses: Windows' default timer ticks every 15.6 ms, far coarser than the plug-ins' pauses of
// 10 ms and less, so a pause waits on a high-resolution waitable timer, or, before Windows 10
// 1803, with the timer resolution raised to 1 ms for the pause alone. While the call's clipboard
// window exists, a pause answers the messages other programs send it (a program that empties the
// clipboard waits for its owner's answer).
//
// The clipboard: the text is set under a message-only window of the call's own, so that the call
// owns the clipboard as Windows requires; the text stays when the window goes with the call.

#include <cmath>
#include <cstring>
#include <new>

#include "win32.h"
// After windows.h, which they need.
#include <timeapi.h>

namespace ttsremote::windows {
namespace {

constexpr const wchar_t* kClipboardClass = L"ttsremote clipboard owner";
// Another program holding the clipboard open: how often, and how far apart, to try again.
constexpr int kClipboardTries = 20;
constexpr DWORD kClipboardRetryMs = 5;
constexpr UINT kFineResolutionMs = 1;
// Waitable timers count in 100 ns; a negative due time is relative.
constexpr double kTimerUnitsPerSecond = 1e7;
// The longest pause: beyond it a pause is cut short (no plug-in pauses for so long).
constexpr double kLongestPause = 3600.0;
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
#endif

HMODULE thisModule() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

// Answers what other threads sent to this one's windows, and nothing else.
void answerSentMessages() noexcept {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Waits until the deadline on the handle, answering sent messages when asked to.
void waitOn(HANDLE timer, bool answer) noexcept {
  for (;;) {
    const DWORD woke = answer ? MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, QS_SENDMESSAGE)
                              : WaitForSingleObject(timer, INFINITE);
    if (woke != WAIT_OBJECT_0 + 1) return;  // the timer, or a failure: the pause is over
    answerSentMessages();
  }
}

void sleepFinely(double seconds, bool answer) noexcept {
  const HANDLE timer =
      CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                             TIMER_ALL_ACCESS);
  if (timer != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(std::llround(seconds * kTimerUnitsPerSecond));
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      waitOn(timer, answer);
      CloseHandle(timer);
      return;
    }
    CloseHandle(timer);
  }
  // Before Windows 10 1803: a normal timer, with the resolution raised while it runs.
  const HANDLE coarse = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  const bool fine = timeBeginPeriod(kFineResolutionMs) == TIMERR_NOERROR;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(std::llround(seconds * kTimerUnitsPerSecond));
  if (coarse != nullptr && SetWaitableTimer(coarse, &due, 0, nullptr, nullptr, FALSE)) {
    waitOn(coarse, answer);
  } else {
    Sleep(static_cast<DWORD>(std::ceil(seconds * 1000)));
  }
  if (fine) timeEndPeriod(kFineResolutionMs);
  if (coarse != nullptr) CloseHandle(coarse);
}

// UTF-16 of well-formed UTF-8; nullopt for anything else.
std::optional<std::wstring> wideOf(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

// The text, with its terminating null, in memory the clipboard takes over; null when none.
HGLOBAL globalCopy(const std::wstring& text) noexcept {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return nullptr;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(target, text.c_str(), bytes);
  GlobalUnlock(memory);
  return memory;
}

}  // namespace

HWND clipboardWindow(platform::Context& call) noexcept {
  if (call.clipboard != nullptr) return call.clipboard;
  const HMODULE module = thisModule();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kClipboardClass;
  call.clipboardClass = RegisterClassExW(&windowClass);
  // Another call in this process may have the class registered: that one serves too.
  call.clipboard = CreateWindowExW(0, kClipboardClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   module, nullptr);
  return call.clipboard;
}

bool openClipboard(HWND owner) noexcept {
  for (int attempt = 0; attempt < kClipboardTries; ++attempt) {
    if (OpenClipboard(owner)) return true;
    Sleep(kClipboardRetryMs);
  }
  return false;
}

}  // namespace ttsremote::windows

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

Context* openContext() noexcept { return new (std::nothrow) Context; }

void closeContext(Context* call) noexcept {
  if (call == nullptr) return;
  windows::releaseHeld(*call);
  if (call->clipboard != nullptr) DestroyWindow(call->clipboard);
  // Fails, harmlessly, while another call's window of the class is still open.
  if (call->clipboardClass != 0) {
    UnregisterClassW(MAKEINTATOM(call->clipboardClass), windows::thisModule());
  }
  delete call;
}

void sleepForTimeInterval(Context* call, double seconds) noexcept {
  if (!(seconds > 0)) return;  // NaN too
  windows::sleepFinely(std::fmin(seconds, windows::kLongestPause),
                       call != nullptr && call->clipboard != nullptr);
}

bool clearClipboard(Context* call) noexcept {
  if (call == nullptr) return false;
  const HWND owner = windows::clipboardWindow(*call);
  if (owner == nullptr || !windows::openClipboard(owner)) return false;
  const bool emptied = EmptyClipboard() != 0;
  CloseClipboard();
  return emptied;
}

bool setClipboardString(Context* call, std::string_view text, std::string_view type) noexcept {
  if (call == nullptr || type != kPasteboardTypeString) return false;
  try {
    const auto wide = windows::wideOf(text);
    if (!wide) return false;
    const HWND owner = windows::clipboardWindow(*call);
    if (owner == nullptr) return false;
    const HGLOBAL memory = windows::globalCopy(*wide);
    if (memory == nullptr) return false;
    if (!windows::openClipboard(owner)) {
      GlobalFree(memory);
      return false;
    }
    // The clipboard owns the memory once SetClipboardData takes it.
    const bool set = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set) GlobalFree(memory);
    CloseClipboard();
    return set;
  } catch (...) {
    return false;
  }
}

}  // namespace ttsremote::platform
