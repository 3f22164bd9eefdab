// A stand-in editor for the Windows end-to-end tests: a real Win32 program that logs what it
// receives, one line per event, so that the tests check input where it lands, from another
// process.
//
//   windows-standin-editor --log FILE [--main X,Y,W,H]
//       [--second X,Y,W,H --second-on LETTER|FN]     Ctrl+LETTER, or the function key FN
//                                                    alone, opens a second window
//       [--dialog X,Y,W,H --dialog-on WINDOW:X,Y,W,H] a click released in that region (window
//                                                    coordinates) opens a dialog; keypad Enter
//                                                    closes it
//       [--second-closes-after MS]                   the second window closes that long after
//                                                    the dialog did
//       [--hold-clipboard MS]                        keeps the clipboard open that long once
//                                                    its main window is shown
//
// Its owner name is its executable's: the tests copy it under the name an editor has, or use
// the copies built with a version resource. Ctrl+V pastes the clipboard's Unicode text into the
// log. The log's lines (window is "main", "second" or "dialog"):
//   ready pid=N                 map window=W x=X y=Y w=W h=H      close window=W
//   key-down window=W vk=0x41 extended=0 ctrl=1 shift=0 alt=0      (key-up likewise)
//   char window=W code=0x61     button-down window=W x=X y=Y      (button-up likewise)
//   activate window=W           paste window=W text=HEX|none      (HEX: the UTF-8 bytes)
// Runs until it is ended.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr const wchar_t* kClass = L"ttsremote stand-in editor";
// Both timers are set on the main window, so their numbers have to differ for WM_TIMER to tell
// them apart.
constexpr UINT_PTR kCloseSecondTimer = 1;
constexpr UINT_PTR kReleaseClipboardTimer = 2;
// Bit 24 of a key message's LPARAM. It is set for keypad Enter and clear for the main Enter, which
// share VK_RETURN.
constexpr LPARAM kExtendedBit = 1 << 24;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    // The right and bottom edges are outside: with y 300 and height 120, row 419 is in and row 420
    // is not.
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

std::optional<Rect> parseRect(const wchar_t* text) {
  Rect r;
  // All four numbers have to be read. A position may be negative, but the next check refuses a
  // width or height of zero or less.
  if (std::swscanf(text, L"%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4) return std::nullopt;
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  return r;
}

struct Options {
  std::wstring log;
  Rect main{100, 200, 800, 600};
  std::optional<Rect> second;
  std::optional<WPARAM> secondOn;
  bool secondOnControl = false;  // the letter with Ctrl; a function key alone
  std::optional<Rect> dialog;
  std::wstring dialogOnWindow;
  std::optional<Rect> dialogOn;
  std::optional<int> secondClosesAfterMs;
  int holdClipboardMs = 0;
};

std::optional<Options> parse(int argc, wchar_t** argv) {
  Options o;
  // Flags come in pairs with a value, hence the step of two; the bound keeps argv[i + 1] within
  // the arguments.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring flag = argv[i];
    const wchar_t* value = argv[i + 1];
    if (flag == L"--log") {
      o.log = value;
    } else if (flag == L"--main" || flag == L"--second" || flag == L"--dialog") {
      // The three flags share one path: emplace() fills the optional and returns a reference to
      // its Rect, so the choice below yields something to assign to in each case.
      const auto rect = parseRect(value);
      if (!rect) return std::nullopt;
      (flag == L"--main" ? o.main : flag == L"--second" ? o.second.emplace() : o.dialog.emplace()) = *rect;
    } else if (flag == L"--second-on") {
      // Length decides: "F" is the letter, opened with Ctrl+F, while "F4" falls to the next branch
      // and is the function key.
      if (std::wcslen(value) == 1) {
        // The virtual key code of a letter is its upper-case ASCII value, so "b" and "B" both give
        // 0x42.
        o.secondOn = static_cast<WPARAM>(std::towupper(value[0]));
        o.secondOnControl = true;
      } else if (value[0] == L'F' && std::wcstol(value + 1, nullptr, 10) > 0) {
        // Function keys have consecutive codes, so F4 is VK_F1 + 4 - 1.
        o.secondOn = VK_F1 + static_cast<WPARAM>(std::wcstol(value + 1, nullptr, 10)) - 1;
      } else {
        return std::nullopt;
      }
    } else if (flag == L"--dialog-on") {
      // Splits at the first colon: "second:0,300,640,120" gives the window name "second" and the
      // region after it.
      const wchar_t* colon = std::wcschr(value, L':');
      if (colon == nullptr) return std::nullopt;
      o.dialogOnWindow.assign(value, colon);
      o.dialogOn = parseRect(colon + 1);
      if (!o.dialogOn) return std::nullopt;
    } else if (flag == L"--second-closes-after") {
      o.secondClosesAfterMs = std::wcstol(value, nullptr, 10);
    } else if (flag == L"--hold-clipboard") {
      o.holdClipboardMs = static_cast<int>(std::wcstol(value, nullptr, 10));
    } else {
      return std::nullopt;
    }
  }
  if (o.log.empty()) return std::nullopt;
  return o;
}

// Hex holds no spaces or line breaks, so pasted text stays one field of one log line.
std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::string utf8Of(const wchar_t* text, int length) {
  // The first call only measures, the second fills. A size of zero, from empty text or a failure,
  // gives an empty string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// Messages drive this class once run() has opened the main window: the window procedure logs keys,
// characters, clicks and activation, and the keys and clicks named in the options open or close
// the other windows. windows_ maps the name of each open window to its handle, and both the log's
// names and isOpen() rest on it.
class Editor {
 public:
  explicit Editor(Options options) : options_(std::move(options)) {
    // Appends, so lines already in the file stay; binary mode writes a bare newline without a
    // carriage return. A failed open shows as null, which run() turns into exit status 1.
    log_ = _wfopen(options_.log.c_str(), L"ab");
  }

  int run() {
    if (log_ == nullptr) return 1;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Editor::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClass;
    RegisterClassExW(&windowClass);
    write("ready pid=" + std::to_string(GetCurrentProcessId()));
    open(L"main", options_.main, nullptr);
    // Opened in the main window's name, so that window has to exist first. Until the timer closes
    // it again, other programs cannot open the clipboard.
    if (options_.holdClipboardMs > 0 && OpenClipboard(windows_[L"main"])) {
      write("clipboard-held");
      // A timer rather than a sleep, so the message loop goes on handling input while the
      // clipboard is held.
      SetTimer(windows_[L"main"], kReleaseClipboardTimer,
               static_cast<UINT>(options_.holdClipboardMs), nullptr);
    }
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; testing for more than zero ends the
    // loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Turns key-down messages into the WM_CHAR messages that become char lines.
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  }

  // The window procedure is a plain callback with no object passed to it. This has to be set
  // before run(), because messages arrive while CreateWindowExW is still working.
  static Editor* self;

 private:
  void write(const std::string& line) {
    std::fprintf(log_, "%s\n", line.c_str());
    // Flushed line by line, because the tests read the file while this runs and then terminate the
    // process, which would lose text still in the buffer.
    std::fflush(log_);
  }

  std::string nameOf(HWND window) const {
    for (const auto& [name, handle] : windows_) {
      if (handle == window) return std::string(name.begin(), name.end());
    }
    // Reached for a window that is not in the map, such as one still being created or being
    // destroyed.
    return "?";
  }

  void open(const std::wstring& name, const Rect& r, HWND owner) {
    const HWND window = CreateWindowExW(0, kClass, name.c_str(), WS_OVERLAPPEDWINDOW, r.x, r.y,
                                        r.width, r.height, owner, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return;
    // Entered before ShowWindow, which activates the window and so logs a line that needs its
    // name.
    windows_[name] = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    RECT placed;
    // Logs where the window really is, which may differ from what was asked for.
    GetWindowRect(window, &placed);
    write("map window=" + nameOf(window) + " x=" + std::to_string(placed.left) +
          " y=" + std::to_string(placed.top) + " w=" + std::to_string(placed.right - placed.left) +
          " h=" + std::to_string(placed.bottom - placed.top));
  }

  void close(const std::wstring& name) {
    const auto found = windows_.find(name);
    if (found == windows_.end()) return;
    // The name comes from the map, so it is looked up before the entry is erased.
    const std::string logged = nameOf(found->second);
    const HWND window = found->second;
    // Erased before DestroyWindow, which sends messages of its own: by then isOpen() is false.
    windows_.erase(found);
    DestroyWindow(window);
    write("close window=" + logged);
  }

  bool isOpen(const std::wstring& name) const { return windows_.count(name) != 0; }

  // GetKeyState follows the messages this thread has taken from its queue, so it gives the
  // modifiers as they were for the key being handled, even if they have since been released.
  static bool down(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

  void key(HWND window, WPARAM virtualKey, LPARAM detail, bool press) {
    char text[160];
    std::snprintf(text, sizeof text, "%s window=%s vk=0x%02X extended=%d ctrl=%d shift=%d alt=%d",
                  press ? "key-down" : "key-up", nameOf(window).c_str(),
                  static_cast<unsigned>(virtualKey), (detail & kExtendedBit) != 0 ? 1 : 0,
                  down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU));
    write(text);
    if (!press) return;
    const bool control = down(VK_CONTROL);
    if (control && virtualKey == 'V') paste(window);
    // Ctrl has to match exactly: a letter opens the window only with Ctrl down, a function key
    // only with it up. Repeated presses do nothing while the second window is open.
    if (control == options_.secondOnControl && options_.secondOn &&
        virtualKey == *options_.secondOn && options_.second && !isOpen(L"second")) {
      open(L"second", *options_.second, windows_[L"main"]);
    }
    if (virtualKey == VK_RETURN && (detail & kExtendedBit) != 0 && isOpen(L"dialog")) {
      close(L"dialog");
      if (options_.secondClosesAfterMs && isOpen(L"second")) {
        // Set on the main window, since the dialog has just been destroyed. The delay thus counts
        // from the dialog's closing.
        SetTimer(windows_[L"main"], kCloseSecondTimer,
                 static_cast<UINT>(*options_.secondClosesAfterMs), nullptr);
      }
    }
  }

  void paste(HWND window) {
    std::string line = "paste window=" + nameOf(window) + " text=";
    // Fails while another window holds the clipboard; the attempt is still logged, as "none".
    if (!OpenClipboard(window)) {
      write(line + "none");
      return;
    }
    // The handle stays the clipboard's property, so it is locked and copied from but not freed,
    // and all reading is done before CloseClipboard.
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* text = data == nullptr ? nullptr : static_cast<const wchar_t*>(GlobalLock(data));
    if (text == nullptr) {
      line += "none";
    } else {
      line += hexOf(utf8Of(text, static_cast<int>(std::wcslen(text))));
      GlobalUnlock(data);
    }
    CloseClipboard();
    write(line);
  }

  void button(HWND window, LPARAM position, bool press) {
    // The casts to short keep the sign: with the mouse captured, a release left of or above the
    // client area has negative coordinates.
    POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    ClientToScreen(window, &point);
    const std::string name = nameOf(window);
    write(std::string(press ? "button-down" : "button-up") + " window=" + name +
          " x=" + std::to_string(point.x) + " y=" + std::to_string(point.y));
    if (press) {
      // Capture brings the release to this window even when the pointer has left it, so a press is
      // followed by its button-up line.
      SetCapture(window);
      return;
    }
    ReleaseCapture();
    RECT frame;
    GetWindowRect(window, &frame);
    const std::wstring wide(name.begin(), name.end());
    // The region counts from the corner of the whole window, title bar included, not from the
    // client area. For a window at 300,250 and the region 0,300,640,120, a release at screen point
    // 620,600 becomes 320,350 and opens the dialog.
    if (options_.dialog && options_.dialogOn && wide == options_.dialogOnWindow &&
        options_.dialogOn->contains(point.x - frame.left, point.y - frame.top) &&
        !isOpen(L"dialog")) {
      open(L"dialog", *options_.dialog, window);
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    Editor& editor = *self;
    switch (message) {
      case WM_KEYDOWN:
      // Keys pressed with Alt held, and F10, arrive as the SYS messages; both kinds are logged
      // alike.
      case WM_SYSKEYDOWN:
        editor.key(window, w, l, true);
        return 0;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        editor.key(window, w, l, false);
        return 0;  // no menu for a lone Alt
      case WM_CHAR: {
        char text[64];
        std::snprintf(text, sizeof text, "char window=%s code=0x%02X", editor.nameOf(window).c_str(),
                      static_cast<unsigned>(w));
        editor.write(text);
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
        editor.button(window, l, message == WM_LBUTTONDOWN);
        return 0;
      case WM_ACTIVATE:
        if (LOWORD(w) != WA_INACTIVE) editor.write("activate window=" + editor.nameOf(window));
        // Goes on to DefWindowProcW, which gives the activated window the keyboard focus; without
        // it key messages would not come here.
        break;
      case WM_TIMER:
        if (w == kCloseSecondTimer) {
          // A timer set by SetTimer repeats until it is killed, and this one is to fire once.
          KillTimer(window, kCloseSecondTimer);
          editor.close(L"second");
        }
        if (w == kReleaseClipboardTimer) {
          KillTimer(window, kReleaseClipboardTimer);
          CloseClipboard();
          editor.write("clipboard-released");
        }
        return 0;
      case WM_CLOSE:
        return 0;  // only the tests end it
      default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
  }

  Options options_;
  FILE* log_ = nullptr;
  std::map<std::wstring, HWND> windows_;
};

Editor* Editor::self = nullptr;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: windows-standin-editor --log FILE [--main X,Y,W,H] [--second X,Y,W,H "
                 "--second-on LETTER] [--dialog X,Y,W,H --dialog-on WINDOW:X,Y,W,H] "
                 "[--second-closes-after MS] [--hold-clipboard MS]\n");
    // Status 2 marks a command line that was refused, apart from the 1 that run() returns when the
    // log cannot be opened.
    return 2;
  }
  static Editor editor(std::move(*options));
  Editor::self = &editor;
  return editor.run();
}
