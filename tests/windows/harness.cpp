/*
 * Launches programs for the tests and reads back what they did from their log files and from the
 * window list. A workspace starts an editor with a log of its own, then polls that log and the
 * windows on screen until the editor has mapped its main window and stands in front. Log queries
 * parse the whole file again on each call, so later calls see lines added since, and the waits
 * share one polling loop. Processes, the folder and the loaded module are given up in destructors,
 * so an editor has to go before the workspace it runs from.
 */
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ttsremote::wintest {
namespace {

constexpr auto kPollInterval = 20ms;
constexpr DWORD kEndWaitMs = 5000;

// A command line argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote. There the run is doubled and one more
    // added for the quote itself, so one backslash and a quote become three backslashes and a
    // quote; elsewhere the run is copied as it is.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

Record parseLine(const std::string& line) {
  Record record;
  std::istringstream in(line);
  in >> record.event;
  // Fields are split at whitespace, so a value cannot hold a space. A word with no equals sign is
  // skipped, and of two fields with one key the later wins.
  for (std::string field; in >> field;) {
    const auto equals = field.find('=');
    if (equals == std::string::npos) continue;
    record.fields[field.substr(0, equals)] = field.substr(equals + 1);
  }
  return record;
}

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
  // The parameter carries the address of a pair: the pid to match and the list to fill.
  auto& found = *reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == found.first && IsWindowVisible(window)) found.second.push_back(window);
  // TRUE asks for the next window; FALSE would end the enumeration here.
  return TRUE;
}

}  // namespace

std::wstring widen(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered first.
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                       nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock is looked at, so the test runs at least once even with a timeout of
    // zero, and once more after the last sleep.
    if (test()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

Process::Process(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = quoted(program.wstring());
  for (const auto& argument : arguments) line += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, hence the mutable buffer of line and not a
  // constant string.
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info_)) {
    info_ = {};
  }
}

Process::~Process() {
  if (info_.hProcess == nullptr) return;
  // TerminateProcess returns before the process is gone. The wait, at most five seconds, lets it
  // give up its executable and log before a workspace deletes them.
  TerminateProcess(info_.hProcess, 0);
  WaitForSingleObject(info_.hProcess, kEndWaitMs);
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

std::string Record::operator[](const std::string& key) const {
  const auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

long Record::number(const std::string& key) const {
  // Base 0 lets the prefix decide: "0x41" gives 65 and "41" gives 41. An absent key reads as an
  // empty string and so gives 0.
  return std::strtol((*this)[key].c_str(), nullptr, 0);
}

std::vector<Record> Log::records() const {
  std::vector<Record> out;
  // A log not yet created yields no lines, so a wait may begin before the child has opened it.
  std::ifstream in(path_);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(parseLine(line));
  }
  return out;
}

std::vector<Record> Log::records(const std::string& event) const {
  auto all = records();
  all.erase(std::remove_if(all.begin(), all.end(), [&](const Record& r) { return r.event != event; }),
            all.end());
  return all;
}

std::optional<Record> Log::waitFor(const std::function<bool(const Record&)>& test,
                                   std::chrono::milliseconds timeout) const {
  std::optional<Record> found;
  eventually(
      [&] {
        // Reads from the start each round, so a record logged before the call counts too, and the
        // earliest match is returned.
        for (const auto& record : records()) {
          if (test(record)) {
            found = record;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::optional<Record> Log::waitForEvent(const std::string& event, const std::string& window) const {
  return waitFor([&](const Record& r) {
    return r.event == event && (window.empty() || r["window"] == window);
  });
}

bool everyKeyReleased(const std::vector<Record>& records) {
  std::vector<std::string> held;
  for (const auto& r : records) {
    if (r.event == "key-down") held.push_back(r["vk"]);
    if (r.event == "key-up") {
      // One key-up takes away one key-down, so a key logged down twice and up once still counts as
      // held. A key-up without a press is ignored.
      const auto found = std::find(held.begin(), held.end(), r["vk"]);
      if (found != held.end()) held.erase(found);
    }
  }
  return held.empty();
}

bool nothingHeld() {
  for (int key = VK_LBUTTON; key <= VK_OEM_CLEAR; ++key) {
    // The high bit says the key is down now; the other bits are left out.
    if ((GetAsyncKeyState(key) & 0x8000) != 0) return false;
  }
  return true;
}

std::vector<HWND> windowsOf(DWORD pid) {
  std::pair<DWORD, std::vector<HWND>> found{pid, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

RECT rectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

std::optional<POINT> cursor() {
  POINT point;
  if (!GetCursorPos(&point)) return std::nullopt;
  return point;
}

Workspace::Workspace() {
  wchar_t temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  path_ = std::filesystem::path(temporary) /
          (L"ttsremote-windows-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()));
  std::filesystem::create_directories(path_);
}

Workspace::~Workspace() {
  // The overload with an error code does not throw on a failed removal, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Editor Workspace::startEditor(const std::string& owner, std::vector<std::wstring> arguments,
                              const std::filesystem::path& program) {
  const std::filesystem::path original = program.empty() ? WINDOWS_STANDIN_EDITOR : program;
  std::filesystem::path executable = original;
  // Numbers the folder and the log, so that two starts under one owner do not collide.
  const auto index = std::to_wstring(++started_);
  if (!owner.empty()) {
    const auto folder = path_ / (L"editor-" + index);
    std::filesystem::create_directories(folder);
    executable = folder / (widen(owner) + L".exe");
    std::filesystem::copy_file(original, executable);
  }
  Editor editor;
  editor.log = std::make_unique<Log>(path_ / (L"editor-" + index + L".log"));
  arguments.insert(arguments.begin(), {L"--log", editor.log->path().wstring()});
  editor.process = std::make_unique<Process>(executable, arguments);
  // On failure main stays null, which is what callers check; process and log are set by then
  // either way.
  if (!editor.process->started() || !editor.log->waitForEvent("map", "main")) return editor;
  eventually([&] {
    const auto windows = windowsOf(editor.pid());
    if (windows.empty()) return false;
    editor.main = windows.back();  // the main window was the first one shown
    DWORD front = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &front);
    return front == editor.pid();
  });
  return editor;
}

Plugin::Plugin(const std::string& name) {
  const auto path = std::filesystem::path(WINDOWS_PLUGIN_DIR) / (L"lib" + widen(name) + L".dll");
  module_ = LoadLibraryW(path.wstring().c_str());
}

Plugin::~Plugin() {
  if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace ttsremote::wintest
