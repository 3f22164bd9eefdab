// The window list and activation: EnumWindows's top-level windows, front to back, each entry's
// owner name from its process's executable, and activation as a person's click would do it.

#include <cstdio>
#include <utility>

#include "win32.h"
// After windows.h, which they need.
#include <dwmapi.h>
#include <winver.h>

namespace ttsremote::windows {
namespace {

constexpr std::wstring_view kExecutableSuffix = L".exe";
// The version resource's fields, in the order they are tried.
constexpr const wchar_t* kNameFields[] = {L"FileDescription", L"ProductName"};
// The language and code page tried when the resource lists none: US English, Unicode.
constexpr DWORD kDefaultTranslation = 0x040904B0;
// Longest executable path read.
constexpr DWORD kPathLength = 32768;
// SetWindowPos without moving, sizing or activating: a raise alone.
constexpr UINT kRaiseOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;

std::string utf8Of(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

bool cloaked(HWND window) noexcept {
  DWORD value = 0;
  return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &value, sizeof value)) &&
         value != 0;
}

// The windows EnumWindows gives that are visible and not cloaked, and minimised or not as asked.
template <bool kMinimised>
BOOL CALLBACK collect(HWND window, LPARAM parameter) {
  auto& windows = *reinterpret_cast<std::vector<ListedWindow>*>(parameter);
  if (!IsWindowVisible(window) || (IsIconic(window) != 0) != kMinimised || cloaked(window)) {
    return TRUE;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  try {
    windows.push_back({window, pid});
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// The text of one string field of a version resource; empty when it has none. A translation is
// the language in the high word and the code page in the low one.
std::wstring versionField(const std::vector<BYTE>& resource, DWORD translation,
                          const wchar_t* field) {
  wchar_t query[64];
  std::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\%ls",
                static_cast<unsigned>(HIWORD(translation)), static_cast<unsigned>(LOWORD(translation)),
                field);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(resource.data(), query, &value, &length) || value == nullptr ||
      length == 0) {
    return {};
  }
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// FileDescription, else ProductName, from the executable's version resource: in its first
// listed language, else in US English.
std::wstring versionName(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> resource(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, resource.data())) return {};
  DWORD translation = kDefaultTranslation;
  void* translations = nullptr;
  UINT length = 0;
  if (VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", &translations, &length) &&
      translations != nullptr && length >= 4) {
    const auto* pair = static_cast<const WORD*>(translations);
    translation = MAKELONG(pair[1], pair[0]);  // language in the high word, code page low
  }
  for (const auto* field : kNameFields) {
    auto text = versionField(resource, translation, field);
    if (text.empty() && translation != kDefaultTranslation) {
      text = versionField(resource, kDefaultTranslation, field);
    }
    if (!text.empty()) return text;
  }
  return {};
}

std::wstring baseName(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (name.size() > kExecutableSuffix.size() &&
      CompareStringOrdinal(name.c_str() + name.size() - kExecutableSuffix.size(),
                           static_cast<int>(kExecutableSuffix.size()), kExecutableSuffix.data(),
                           static_cast<int>(kExecutableSuffix.size()), TRUE) == CSTR_EQUAL) {
    name.resize(name.size() - kExecutableSuffix.size());
  }
  return name;
}

std::optional<std::wstring> imagePath(HANDLE process) {
  std::wstring path(kPathLength, L'\0');
  DWORD length = kPathLength;
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return std::nullopt;
  path.resize(length);
  return path;
}

platform::Value ownerNameOf(HANDLE process) {
  const auto path = imagePath(process);
  if (!path) return platform::Absent{};
  auto name = versionName(*path);
  if (name.empty()) name = baseName(*path);
  return utf8Of(name);
}

// When the process started, in 100 ns since 1601; 0 when it cannot be told.
std::uint64_t startOf(HANDLE process) noexcept {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// A process handle, closed when it goes.
struct ProcessHandle {
  HANDLE handle;
  explicit ProcessHandle(DWORD pid) noexcept
      : handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}
  ~ProcessHandle() {
    if (handle != nullptr) CloseHandle(handle);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
};

}  // namespace

std::vector<ListedWindow> listWindows() {
  std::vector<ListedWindow> windows;
  EnumWindows(collect<false>, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<ListedWindow> minimisedWindows() {
  std::vector<ListedWindow> windows;
  EnumWindows(collect<true>, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::optional<std::string> executableFileName(DWORD pid) {
  const ProcessHandle process(pid);
  if (process.handle == nullptr) return std::nullopt;
  const auto path = imagePath(process.handle);
  if (!path) return std::nullopt;
  const auto slash = path->find_last_of(L"\\/");
  return utf8Of(slash == std::wstring::npos ? *path : path->substr(slash + 1));
}

const platform::Value& OwnerNames::of(DWORD pid) {
  if (const auto checked = checked_.find(pid); checked != checked_.end()) return *checked->second;
  const ProcessHandle process(pid);
  const std::uint64_t started = process.handle == nullptr ? 0 : startOf(process.handle);
  auto& known = known_[pid];
  if (started == 0 || known.started != started) {
    known.name = process.handle == nullptr ? platform::Value{platform::Absent{}}
                                           : ownerNameOf(process.handle);
    known.started = started;
  }
  checked_.emplace(pid, &known.name);
  return known.name;
}

std::optional<platform::BoundsDictionary> boundsOf(HWND window) noexcept {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return std::nullopt;
  return platform::BoundsDictionary{std::int64_t{rect.left}, std::int64_t{rect.top},
                                    std::int64_t{rect.right - rect.left},
                                    std::int64_t{rect.bottom - rect.top}};
}

}  // namespace ttsremote::windows

// ----- The seam -----------------------------------------------------------------------------------

namespace ttsremote::platform {

namespace {

// The process's windows on screen, front to back.
std::vector<HWND> windowsOfProcess(DWORD pid) {
  std::vector<HWND> found;
  for (const auto& listed : windows::listWindows()) {
    if (listed.pid == pid) found.push_back(listed.window);
  }
  return found;
}

// On top of the others, without waiting on a program that does not answer.
void raise(HWND window) noexcept {
  const UINT asynchronous = IsHungAppWindow(window) ? SWP_ASYNCWINDOWPOS : 0;
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, windows::kRaiseOnly | asynchronous);
}

bool inFront(DWORD pid) noexcept {
  const HWND foreground = GetForegroundWindow();
  DWORD owner = 0;
  if (foreground != nullptr) GetWindowThreadProcessId(foreground, &owner);
  return foreground != nullptr && owner == pid;
}

// SetForegroundWindow, and where Windows' foreground lock refuses it, the documented ways around
// it: sharing the input state of the thread in front (AttachThreadInput), then being the process
// that sent the last input (an input event that moves nothing).
bool bringToForeground(HWND window, DWORD pid) noexcept {
  if (SetForegroundWindow(window) && inFront(pid)) return true;
  const DWORD self = GetCurrentThreadId();
  const HWND foreground = GetForegroundWindow();
  const DWORD front = foreground == nullptr ? 0 : GetWindowThreadProcessId(foreground, nullptr);
  if (front != 0 && front != self && AttachThreadInput(self, front, TRUE)) {
    BringWindowToTop(window);
    SetForegroundWindow(window);
    AttachThreadInput(self, front, FALSE);
    if (inFront(pid)) return true;
  }
  INPUT nothing{};
  nothing.type = INPUT_MOUSE;
  nothing.mi.dwFlags = MOUSEEVENTF_MOVE;  // by (0, 0)
  SendInput(1, &nothing, sizeof nothing);
  SetForegroundWindow(window);
  return inFront(pid);
}

}  // namespace

WindowListRef copyWindowInfo(Context* call, std::uint32_t, std::uint32_t,
                             std::string_view) noexcept {
  if (call == nullptr) return WindowListRef::none;
  try {
    const auto listed = windows::listWindows();
    windows::OwnerNames names(&call->processes);
    std::vector<WindowEntry> entries;
    entries.reserve(listed.size());
    for (const auto& window : listed) {
      // A window that closed since it was listed is no longer on screen.
      const auto bounds = windows::boundsOf(window.window);
      if (!bounds) continue;
      entries.push_back({names.of(window.pid), std::int64_t{window.pid}, *bounds});
    }
    return call->windowLists.add(
        std::make_shared<const std::vector<WindowEntry>>(std::move(entries)));
  } catch (...) {
    return WindowListRef::none;  // out of memory: as if there were no list
  }
}

namespace {

const WindowEntry* listed(const Context* call, WindowListRef list, std::size_t index) noexcept {
  return call == nullptr ? nullptr : call->windowLists.entry(list, index);
}

}  // namespace

std::size_t windowCount(Context* call, WindowListRef list) noexcept {
  return call == nullptr ? 0 : call->windowLists.count(list);
}

Value windowOwnerName(Context* call, WindowListRef list, std::size_t index) noexcept {
  return handles::ownerNameOf(listed(call, list, index));
}

Value windowOwnerPID(Context* call, WindowListRef list, std::size_t index) noexcept {
  return handles::ownerPIDOf(listed(call, list, index));
}

BoundValue windowBound(Context* call, WindowListRef list, std::size_t index,
                       BoundKey key) noexcept {
  return handles::boundOf(listed(call, list, index), key);
}

void releaseWindowList(Context* call, WindowListRef list) noexcept {
  if (call != nullptr) call->windowLists.release(list);
}

// A process that is running, whether or not it has windows, as NSRunningApplication finds one.
std::optional<Application> runningApplication(Context* call, std::int32_t pid) noexcept {
  if (call == nullptr || pid <= 0) return std::nullopt;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     static_cast<DWORD>(pid));
  if (process == nullptr) return std::nullopt;
  DWORD status = 0;
  const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
  CloseHandle(process);
  if (!running) return std::nullopt;
  return Application{pid};
}

// All the process's windows raised, keeping their order (the back-most first, so that the
// front-most ends on top), then the front-most one made the foreground window. Raising comes
// first: Wine, like some window managers, gives the focus without raising.
bool activateApplication(Context* call, const Application& application,
                         std::uint64_t options) noexcept {
  if (call == nullptr) return false;
  try {
    const auto pid = static_cast<DWORD>(application.pid);
    const auto windows = windowsOfProcess(pid);
    if (windows.empty()) return false;
    if ((options & kActivateAllWindows) != 0) {
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) raise(*it);
    } else {
      raise(windows.front());
    }
    return bringToForeground(windows.front(), pid);
  } catch (...) {
    return false;
  }
}

}  // namespace ttsremote::platform
