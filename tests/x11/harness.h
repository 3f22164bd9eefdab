// The end-to-end tests' own X server and its tools: Xvfb on a free display (optionally with a
// window manager), child processes, the stand-in programs' logs, and a probe connection that
// looks at the server independently of the backend under test.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ttsremote::x11test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// How long the tests wait for something that should happen at once (a window mapped, a line
// logged). Only a bound: no test measures it.
inline constexpr auto kPatience = 10s;

// The program's path in PATH, if it is installed.
std::optional<std::string> findProgram(const std::string& name);

// A child process, ended (SIGTERM, then SIGKILL) when this goes away.
class Child {
 public:
  Child() = default;
  // Starts argv[0] from PATH, standard output and error to /dev/null; keepFd stays open in it.
  explicit Child(const std::vector<std::string>& argv, int keepFd = -1);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  pid_t pid() const { return pid_; }
  void kill(int signal);
  void stop();

 private:
  pid_t pid_ = -1;
};

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not end by itself in time
  std::string output;
};
// Runs a command (argv[0] from PATH), collects its standard output, kills it after the timeout.
CommandResult runCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 5000ms);

// A JSON-lines log written by a stand-in program.
class Log {
 public:
  explicit Log(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  std::vector<Json> records() const;
  std::vector<Json> records(const std::string& event) const;
  // Waits until some record satisfies the test; that record, or null on timeout.
  std::optional<Json> waitFor(const std::function<bool(const Json&)>& test,
                              std::chrono::milliseconds timeout = kPatience) const;
  std::optional<Json> waitForEvent(const std::string& event, const std::string& window = {}) const;

 private:
  std::filesystem::path path_;
};

struct Geometry {
  std::int64_t x = 0, y = 0, width = 0, height = 0;  // border included
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// A connection of the test's own to the server under test (DISPLAY, or the display named).
class Probe {
 public:
  explicit Probe(const std::string& display = {});
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  bool connected() const;
  xcb_window_t root() const { return root_; }

  // The root's child that holds the window (the window manager's frame, or the window itself).
  std::optional<xcb_window_t> frameOf(xcb_window_t window);
  std::optional<Geometry> geometry(xcb_window_t window);
  bool viewable(xcb_window_t window);
  // The root's viewable children, front to back.
  std::vector<xcb_window_t> stackFrontToBack();
  std::optional<std::pair<int, int>> pointer();
  // The keycodes and the pointer buttons that the server shows down, after a sync.
  std::vector<std::uint32_t> heldKeys();
  std::vector<int> heldButtons();
  void warp(int x, int y);
  xcb_window_t selectionOwner(const std::string& selection);
  bool windowManagerReady();
  // A top-level window with WM_CLASS ("probe", owner), _NET_WM_PID and one child, mapped.
  xcb_window_t createWindow(const std::string& owner, std::uint32_t pid, Geometry at);
  // A mapped top-level window with no properties; setProperty gives it what a case needs.
  xcb_window_t createBareWindow(Geometry at);
  // A mapped child of `parent` with no properties, at `at` inside it.
  xcb_window_t createChildWindow(xcb_window_t parent, Geometry at);
  void setProperty(xcb_window_t window, const std::string& name, const std::string& type,
                   std::uint8_t format, const std::string& bytes);
  void deleteProperty(xcb_window_t window, const std::string& name);
  void destroy(xcb_window_t window);
  // Has the server close the connection of the client that made the window.
  void killClient(xcb_window_t window);
  // The requests below are sent without waiting; sync() makes sure the server has them.
  void map(xcb_window_t window);
  void unmap(xcb_window_t window);
  void move(xcb_window_t window, int x, int y);
  void resize(xcb_window_t window, int width, int height);
  // Restacked above (XCB_STACK_MODE_ABOVE) or below the sibling, or to the top or bottom without.
  void restack(xcb_window_t window, std::uint32_t mode, xcb_window_t sibling = XCB_WINDOW_NONE);
  void reparent(xcb_window_t window, xcb_window_t parent, int x, int y);
  // The union of every client's event selections on the window (0 when it does not exist).
  std::uint32_t allEventMasks(xcb_window_t window);
  void sync();

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The directory of the X11 convention where a local server listens (display N: its file XN).
inline constexpr const char* kXSocketDirectory = "/tmp/.X11-unix";

// Polls until the test holds; false on timeout.
bool eventually(const std::function<bool()>& test, std::chrono::milliseconds timeout = kPatience);

enum class WindowManager { kNone, kOpenbox };

// Xvfb on a free display (-displayfd), and DISPLAY pointing at it, with the window manager if
// asked; all ended, and DISPLAY put back, when this goes away. It also listens on TCP, for clients
// whose process the server cannot know (as a remote client's).
class XServer {
 public:
  // Throws std::runtime_error with the reason when the server or the window manager cannot run.
  // With an authority file, the server takes only the cookies it holds. With `resetWhenIdle`
  // it resets when its last client goes, as a bare Xvfb does; else it keeps its state.
  // With `maxClients`, the server takes no more clients than that at once.
  explicit XServer(WindowManager windowManager, const std::string& authorityFile = {},
                   bool resetWhenIdle = false, int maxClients = 0);
  ~XServer();
  const std::string& display() const { return display_; }
  // The same display through TCP on the loopback address.
  std::string tcpDisplay() const { return "127.0.0.1" + display_; }
  pid_t pid() const { return server_.pid(); }
  // Stops the X server (SIGSTOP) or lets it go on (SIGCONT).
  void pause() { server_.kill(SIGSTOP); }
  void resume() { server_.kill(SIGCONT); }
  // Ends the X server at once (a broken connection for every client).
  void kill();

 private:
  std::optional<std::string> previousDisplay_;
  std::string display_;
  Child server_;
  Child windowManager_;
};

// A link to the server that hands the server's bytes on late, as a slow network does (ssh -X
// over a WAN): a display of its own, whose every connection goes on to the server under test;
// what clients send goes at once, what the server sends waits `delay` first. The delay may be
// changed while connections run.
class SlowLink {
 public:
  // Throws std::runtime_error when no display is free.
  SlowLink(const std::string& serverDisplay, std::chrono::milliseconds delay);
  ~SlowLink();
  SlowLink(const SlowLink&) = delete;
  SlowLink& operator=(const SlowLink&) = delete;
  const std::string& display() const { return display_; }
  void setDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
  // From now on, each connection takes at most `bytes` more from its client, then stops reading
  // (as a server that hangs does); the client's writes then wait.
  void stopReadingAfter(long long bytes) { readLimit_ = bytes; }

 private:
  void serve();
  void pump(int client, int server);

  std::string display_;
  std::string path_;
  std::string serverPath_;
  int listener_ = -1;
  int stopRead_ = -1, stopWrite_ = -1;
  std::atomic<long long> delayMs_;
  std::atomic<long long> readLimit_{-1};  // -1: no limit
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

}  // namespace ttsremote::x11test
