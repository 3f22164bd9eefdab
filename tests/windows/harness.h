// The Windows end-to-end tests' tools, on the Windows side of Wine: processes of the stand-in
// editor, their logs, the windows on screen as the tests see them (independently of the backend
// under test), and the plug-in DLLs loaded as a host loads them.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ttsremote::wintest {

using namespace std::chrono_literals;

// How long the tests wait for something that should happen at once (a window shown, a line
// logged). Only a bound: no test measures it.
inline constexpr auto kPatience = 10s;

std::wstring widen(const std::string& utf8);

// Polls until the test holds; false on timeout.
bool eventually(const std::function<bool()>& test, std::chrono::milliseconds timeout = kPatience);

// A child process, ended when this goes away.
class Process {
 public:
  Process(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool started() const { return info_.hProcess != nullptr; }
  DWORD pid() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_{};
};

// One line of a stand-in's log: its event, then KEY=VALUE fields.
struct Record {
  std::string event;
  std::map<std::string, std::string> fields;
  std::string operator[](const std::string& key) const;
  long number(const std::string& key) const;  // decimal or 0x hex; 0 when absent
};

class Log {
 public:
  explicit Log(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  std::vector<Record> records() const;
  std::vector<Record> records(const std::string& event) const;
  std::optional<Record> waitFor(const std::function<bool(const Record&)>& test,
                                std::chrono::milliseconds timeout = kPatience) const;
  std::optional<Record> waitForEvent(const std::string& event, const std::string& window = {}) const;

 private:
  std::filesystem::path path_;
};

// Every key pressed in the log was released after it.
bool everyKeyReleased(const std::vector<Record>& records);
// No key or mouse button is down, as the system's key state has it.
bool nothingHeld();

// Top-level windows of the process that are visible, front to back.
std::vector<HWND> windowsOf(DWORD pid);
RECT rectOf(HWND window);
std::optional<POINT> cursor();

struct Editor {
  std::unique_ptr<Process> process;
  std::unique_ptr<Log> log;
  HWND main = nullptr;
  DWORD pid() const { return process->pid(); }
};

// A folder of the test's own, removed when this goes away; the stand-in runs from copies in it.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Starts the stand-in as OWNER.exe (a copy of `program`; with an empty owner, `program`
  // itself), waits until its main window is on screen and in front.
  Editor startEditor(const std::string& owner, std::vector<std::wstring> arguments = {},
                     const std::filesystem::path& program = {});

 private:
  std::filesystem::path path_;
  int started_ = 0;
};

// A plug-in DLL of the build, loaded as a host loads it.
class Plugin {
 public:
  explicit Plugin(const std::string& name);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  bool loaded() const { return module_ != nullptr; }
  template <typename Signature>
  Signature* execute() const {
    return reinterpret_cast<Signature*>(
        reinterpret_cast<void*>(GetProcAddress(module_, "execute")));
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace ttsremote::wintest
