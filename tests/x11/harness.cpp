/*
 * Runs a private X server for tests, starts and stops the programs beside it, and inspects or
 * disturbs windows over a connection of its own. XServer learns its display number from Xvfb
 * through a pipe and puts it in DISPLAY, from where openbox and a Probe without a display name
 * pick it up, so the server has to come first. Child owns a process and ends it on destruction.
 * Log rereads a file of JSON lines until a record fits, with eventually as the shared polling
 * loop. SlowLink stands between clients and a server as a second display and holds back what the
 * server sends.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <deque>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ttsremote::x11test {
namespace {

// Spent up to twice by Child::stop: once after SIGTERM and again after SIGKILL.
constexpr auto kStopGrace = 2s;
constexpr auto kPollStep = 10ms;
constexpr const char* kScreenSize = "1280x1024x24";
// How long one trial window may wait for its frame before it is destroyed and a new one is tried.
constexpr auto kWindowManagerTry = 500ms;

// Owns an xcb reply, which the library allocates with malloc and leaves to the caller to free. A
// failed request gives a null pointer, and freeing that does nothing.
template <typename T>
struct Freed {
  T* p;
  ~Freed() { std::free(p); }
};

// The pointers lead into the strings of `argv`, so that vector must outlive the result. The null
// at the end is how exec finds the end of the list.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> result;
  for (const auto& arg : argv) result.push_back(const_cast<char*>(arg.c_str()));
  result.push_back(nullptr);
  return result;
}

// Starts a program found through PATH, with no input and its errors discarded; its output goes to
// `stdoutFd`, or nowhere when that is negative. Throws when the program cannot be started.
pid_t spawn(const std::vector<std::string>& argv, int keepFd, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    // The copy at descriptor 1 does not inherit close-on-exec, so the child keeps its output even
    // though the pipe from runCommand is marked to close.
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  (void)keepFd;  // inherited: created without close-on-exec
  auto args = argvOf(argv);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, which is why the message is made from the result
  // and not from errno.
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

// Waits for the child up to the timeout; its exit status, or nullopt while it still runs.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A death by signal is reported the way shells do it: SIGKILL, signal 9, gives 137.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // There is no such child to wait for, for instance because it was reaped before. The value
    // differs from nullopt, so callers do not take the process for a running one.
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

// Searches PATH in order and returns the first executable match. Empty entries are skipped, and an
// unset PATH finds nothing.
std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

Child::Child(const std::vector<std::string>& argv, int keepFd) : pid_(spawn(argv, keepFd, -1)) {}
Child::~Child() { stop(); }
// The source gives up its pid, or its destructor would stop the process that now belongs to this
// object.
Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
Child& Child::operator=(Child&& other) noexcept {
  // The process held so far is stopped before the new one is taken over. Without the check,
  // assigning an object to itself would stop its own process.
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

void Child::kill(int signal) {
  // The check matters because kill takes -1 to mean every process it may signal, and -1 is the
  // value of an empty Child.
  if (pid_ > 0) ::kill(pid_, signal);
}

// Asks with SIGTERM, waits for the grace, then forces the end with SIGKILL. The waiting also reaps
// the child, so no zombie stays behind. A second call does nothing.
void Child::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!waitFor(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace))) {
    ::kill(pid_, SIGKILL);
    waitFor(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace));
  }
  // Once reaped, the number may be given to another process, so it must not be signalled again.
  pid_ = -1;
}

// Collects the output until the program closes it or the time is up, then waits for the exit; one
// deadline covers both. A program that cannot be started gives a default result, and one that has
// to be killed gives status -1 with the output read so far.
CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = -1;
  try {
    pid = spawn(argv, -1, fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  // The parent's copy of the write end has to go, or the read below would not see the end of the
  // output when the program exits.
  close(fds[1]);
  CommandResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // At least one millisecond is left for the exit: if reading ended 5 ms past the deadline, `left`
  // is -5 and the wait is 1 ms.
  const auto status = waitFor(pid, std::max(left, 1ms));
  if (!status) {
    ::kill(pid, SIGKILL);
    waitFor(pid, 2000ms);
    result.status = -1;
  } else {
    result.status = *status;
  }
  return result;
}

// Reads the whole file afresh at each call. A missing file gives no records.
std::vector<Json> Log::records() const {
  std::vector<Json> result;
  std::ifstream in(path_);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // Parsing without exceptions yields a discarded value for a bad line. A last line that is
    // still being written is thus passed over and found by a later call once it is complete.
    auto record = Json::parse(line, nullptr, false);
    if (!record.is_discarded()) result.push_back(std::move(record));
  }
  return result;
}

std::vector<Json> Log::records(const std::string& event) const {
  std::vector<Json> result;
  for (auto& record : records()) {
    if (record.value("event", "") == event) result.push_back(std::move(record));
  }
  return result;
}

// Each try starts at the top of the file, so a record written before the call counts too, and the
// earliest match is returned.
std::optional<Json> Log::waitFor(const std::function<bool(const Json&)>& test,
                                 std::chrono::milliseconds timeout) const {
  std::optional<Json> found;
  eventually(
      [&] {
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

// An empty `window` accepts the event from any window.
std::optional<Json> Log::waitForEvent(const std::string& event, const std::string& window) const {
  return waitFor([&](const Json& r) {
    return r.value("event", "") == event && (window.empty() || r.value("window", "") == window);
  });
}

// The test runs before the clock is looked at, so it gets one try even with a zero timeout. The
// deadline is checked only between tries, so a slow test can overrun it.
bool eventually(const std::function<bool()>& test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (test()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

Probe::Probe(const std::string& display) {
  int screenNumber = 0;
  // An empty name leaves the choice to DISPLAY. xcb_connect returns an object even on failure, so
  // the error has to be asked for, and the object still needs xcb_disconnect.
  c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (xcb_connection_has_error(c_)) return;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // The display name may select a screen other than the first; the iterator steps to that one, and
  // its root is used from here on.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
}

Probe::~Probe() { xcb_disconnect(c_); }

bool Probe::connected() const { return !xcb_connection_has_error(c_); }

// Climbs from parent to parent until the next one up is the root. A window without a frame is
// returned itself, so callers detect a frame by comparing the result with what they passed. Gives
// nullopt if a window on the way has vanished.
std::optional<xcb_window_t> Probe::frameOf(xcb_window_t window) {
  for (;;) {
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr)};
    if (tree.p == nullptr) return std::nullopt;
    if (tree.p->parent == root_ || tree.p->parent == XCB_WINDOW_NONE) return window;
    window = tree.p->parent;
  }
}

// The position is relative to the parent, which for a framed window is not the screen. The size
// includes the border on both sides: width 100 with border 2 gives 104.
std::optional<Geometry> Probe::geometry(xcb_window_t window) {
  Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr)};
  if (g.p == nullptr) return std::nullopt;
  const std::int64_t border = g.p->border_width;
  return Geometry{g.p->x, g.p->y, g.p->width + 2 * border, g.p->height + 2 * border};
}

// Viewable is more than mapped: the ancestors must be mapped too. A vanished window counts as not
// viewable.
bool Probe::viewable(xcb_window_t window) {
  Freed<xcb_get_window_attributes_reply_t> a{
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr)};
  return a.p != nullptr && a.p->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<xcb_window_t> Probe::stackFrontToBack() {
  std::vector<xcb_window_t> result;
  Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)};
  if (tree.p == nullptr) return result;
  const auto* children = xcb_query_tree_children(tree.p);
  // The server lists children from bottom to top, so the loop runs backwards to put the front
  // window first. Hidden ones are left out.
  for (int i = xcb_query_tree_children_length(tree.p) - 1; i >= 0; --i) {
    if (viewable(children[i])) result.push_back(children[i]);
  }
  return result;
}

std::optional<std::pair<int, int>> Probe::pointer() {
  Freed<xcb_query_pointer_reply_t> p{xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr)};
  if (p.p == nullptr) return std::nullopt;
  return std::pair<int, int>{p.p->root_x, p.p->root_y};
}

std::vector<std::uint32_t> Probe::heldKeys() {
  sync();
  std::vector<std::uint32_t> keys;
  Freed<xcb_query_keymap_reply_t> map{xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr)};
  if (map.p == nullptr) return keys;
  for (std::uint32_t code = 8; code < 256; ++code) {
    // The reply is a map of 256 bits, one for each key code, and X key codes begin at 8. Code 56,
    // for example, is bit 0 of byte 7.
    if ((map.p->keys[code / 8] >> (code % 8)) & 1) keys.push_back(code);
  }
  return keys;
}

std::vector<int> Probe::heldButtons() {
  sync();
  std::vector<int> buttons;
  Freed<xcb_query_pointer_reply_t> p{xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr)};
  if (p.p == nullptr) return buttons;
  for (int button = 1; button <= 5; ++button) {
    // The state mask has bits for buttons 1 to 5 only, side by side from the mask of button 1:
    // button 3 is that mask shifted left by 2.
    if ((p.p->mask & (XCB_BUTTON_MASK_1 << (button - 1))) != 0) buttons.push_back(button);
  }
  return buttons;
}

// Ends the connection of the client that made the window, not just the window.
void Probe::killClient(xcb_window_t window) {
  xcb_kill_client(c_, window);
  sync();
}

void Probe::warp(int x, int y) {
  // With no source window the move is unconditional, and the target is in root coordinates.
  xcb_warp_pointer(c_, XCB_WINDOW_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y));
  sync();
}

// Returns XCB_WINDOW_NONE both for a selection without an owner and for a failed request.
xcb_window_t Probe::selectionOwner(const std::string& selection) {
  Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, selection.size(), selection.c_str()), nullptr)};
  if (atom.p == nullptr) return XCB_WINDOW_NONE;
  Freed<xcb_get_selection_owner_reply_t> owner{
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom.p->atom), nullptr)};
  return owner.p == nullptr ? xcb_window_t{XCB_WINDOW_NONE} : owner.p->owner;
}

bool Probe::windowManagerReady() {
  Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, std::strlen("_NET_SUPPORTING_WM_CHECK"), "_NET_SUPPORTING_WM_CHECK"),
      nullptr)};
  if (atom.p == nullptr) return false;
  Freed<xcb_get_property_reply_t> check{xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, root_, atom.p->atom, XCB_ATOM_WINDOW, 0, 1), nullptr)};
  // One window id of 32 bits makes 4 bytes; a missing property has length 0. This shows only that
  // a window manager announced itself, not that it frames windows yet.
  return check.p != nullptr && xcb_get_property_value_length(check.p) == 4;
}

// Makes a top-level window that carries an owner's name and pid like an application's. On return
// the server has handled the requests, but a window manager may still have to frame and show the
// window.
xcb_window_t Probe::createWindow(const std::string& owner, std::uint32_t pid, Geometry at) {
  const xcb_window_t window = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(at.x),
                    static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(at.width),
                    static_cast<std::uint16_t>(at.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  // WM_CLASS holds two strings, instance and class, each ended by a zero byte. Owner "Reader"
  // gives 6 + 7 = 13 bytes.
  std::string wmClass = "probe";
  wmClass.push_back('\0');
  wmClass += owner;
  wmClass.push_back('\0');
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      wmClass.size(), wmClass.data());
  Freed<xcb_intern_atom_reply_t> pidAtom{xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, std::strlen("_NET_WM_PID"), "_NET_WM_PID"), nullptr)};
  if (pidAtom.p != nullptr) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, pidAtom.p->atom, XCB_ATOM_CARDINAL, 32,
                        1, &pid);
  }
  // A child, as toolkits make them: the search for the client looks into it.
  const xcb_window_t child = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, child, window, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c_, child);
  xcb_map_window(c_, window);
  sync();
  return window;
}

// Sets neither class nor pid and makes no child, for cases where a window says nothing about its
// owner.
xcb_window_t Probe::createBareWindow(Geometry at) {
  const xcb_window_t window = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(at.x),
                    static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(at.width),
                    static_cast<std::uint16_t>(at.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c_, window);
  sync();
  return window;
}

xcb_window_t Probe::createChildWindow(xcb_window_t parent, Geometry at) {
  const xcb_window_t window = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, parent, static_cast<std::int16_t>(at.x),
                    static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(at.width),
                    static_cast<std::uint16_t>(at.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c_, window);
  sync();
  return window;
}

// `format` is the item size in bits and must be 8, 16 or 32. The server wants the length in items:
// 8 bytes at format 32 are 2 items. Wider items must be in the byte order of this machine.
void Probe::setProperty(xcb_window_t window, const std::string& name, const std::string& type,
                        std::uint8_t format, const std::string& bytes) {
  const auto atomOf = [&](const std::string& atom) {
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(atom.size()), atom.c_str()), nullptr)};
    return reply.p == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply.p->atom;
  };
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atomOf(name), atomOf(type), format,
                      static_cast<std::uint32_t>(bytes.size() / (format / 8)), bytes.data());
  sync();
}

void Probe::deleteProperty(xcb_window_t window, const std::string& name) {
  Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr)};
  if (atom.p != nullptr) xcb_delete_property(c_, window, atom.p->atom);
}

// This and the following requests up to reparent are only queued. They are sure to reach the
// server once sync, or another call that waits for a reply, has run.
void Probe::map(xcb_window_t window) { xcb_map_window(c_, window); }

void Probe::unmap(xcb_window_t window) { xcb_unmap_window(c_, window); }

void Probe::move(xcb_window_t window, int x, int y) {
  // A negative coordinate goes out as its two's complement, which the server reads back as a
  // signed number.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

void Probe::resize(xcb_window_t window, int width, int height) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
}

// Without a sibling the mode applies to the whole stack; with one, the window is placed relative
// to it.
void Probe::restack(xcb_window_t window, std::uint32_t mode, xcb_window_t sibling) {
  if (sibling == XCB_WINDOW_NONE) {
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
  } else {
    // The values must stand in the order of their mask bits, and the sibling's bit comes before
    // the stack mode's.
    const std::uint32_t values[] = {sibling, mode};
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
  }
}

void Probe::reparent(xcb_window_t window, xcb_window_t parent, int x, int y) {
  xcb_reparent_window(c_, window, parent, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y));
}

// Joins the events that all clients selected on the window, so it shows what another connection
// listens for. A vanished window gives 0.
std::uint32_t Probe::allEventMasks(xcb_window_t window) {
  Freed<xcb_get_window_attributes_reply_t> a{
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr)};
  return a.p == nullptr ? 0 : a.p->all_event_masks;
}

void Probe::destroy(xcb_window_t window) {
  xcb_destroy_window(c_, window);
  sync();
}

// The server handles the requests of one connection in order, so the reply to this small query
// proves that the earlier ones were carried out.
void Probe::sync() {
  Freed<xcb_get_input_focus_reply_t> r{xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)};
}

// Returns once the server accepts clients and, if asked for, openbox frames windows; otherwise it
// throws. The caller's DISPLAY is remembered first so that the destructor can put it back.
XServer::XServer(WindowManager windowManager, const std::string& authorityFile,
                 bool resetWhenIdle, int maxClients) {
  if (const char* display = std::getenv("DISPLAY")) previousDisplay_ = display;
  const auto xvfb = findProgram("Xvfb");
  if (!xvfb) throw std::runtime_error("Xvfb is not installed");
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("no pipe");
  // Only the read end closes on exec; Xvfb has to inherit the write end, whose number it gets with
  // -displayfd. It picks a free display and writes the number there.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv{*xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                kScreenSize, "-listen", "tcp"};
  // Without this option the server resets itself when its last client leaves.
  if (!resetWhenIdle) argv.push_back("-noreset");
  if (!authorityFile.empty()) argv.insert(argv.end(), {"-auth", authorityFile});
  if (maxClients > 0) argv.insert(argv.end(), {"-maxclients", std::to_string(maxClients)});
  server_ = Child(argv, fds[1]);
  // With the parent's copy closed, an Xvfb that dies early ends the pipe, and the loop below stops
  // at once instead of waiting out its deadline.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The number may come in pieces, and the newline marks it complete: "99" with a newline becomes
  // ":99". Polling in steps of 100 ms keeps the deadline in view.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number.substr(0, number.find('\n'));
  // Has to precede openbox and the Probe below, since both find the server through this variable.
  // It holds for the whole process.
  setenv("DISPLAY", display_.c_str(), 1);
  if (windowManager == WindowManager::kOpenbox) {
    const auto openbox = findProgram("openbox");
    if (!openbox) throw std::runtime_error("openbox is not installed");
    windowManager_ = Child({*openbox, "--sm-disable"});
    // Ready once it frames a new window: it announces itself before it takes map requests, and a
    // window mapped in between is never shown.
    Probe probe;
    const bool ready = eventually([&] {
      if (!probe.windowManagerReady()) return false;
      // Each try needs a new window, because one that was mapped too early stays unframed however
      // long it is watched.
      const auto window = probe.createWindow("probe", 0, {0, 0, 10, 10});
      const bool framed = eventually(
          [&] { return probe.frameOf(window).value_or(window) != window; }, kWindowManagerTry);
      probe.destroy(window);
      return framed;
    });
    if (!ready) throw std::runtime_error("openbox did not start");
  }
}

XServer::~XServer() {
  resume();  // a stopped server would hold its end back until the grace ran out
  // The window manager goes first, while its server is still there to take its leave.
  windowManager_.stop();
  server_.stop();
  if (previousDisplay_) {
    setenv("DISPLAY", previousDisplay_->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// Sends the signals but does not wait; the children are reaped when the destructor stops them.
void XServer::kill() {
  windowManager_.kill(SIGKILL);
  server_.kill(SIGKILL);
}

namespace {

int listenOn(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int connectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
    // false result, where SIGPIPE would end the test process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

SlowLink::SlowLink(const std::string& serverDisplay, std::chrono::milliseconds delay)
    : delayMs_(delay.count()) {
  // Drops the colon: ":7" leads to the socket file X7.
  serverPath_ = std::string(kXSocketDirectory) + "/X" + serverDisplay.substr(1);
  mkdir(kXSocketDirectory, 01777);
  // Looks for a free display from 300 to 399. If another process takes a number between the check
  // and the bind, listenOn fails and the next number is tried.
  for (int number = 300; number < 400 && listener_ < 0; ++number) {
    const std::string path = std::string(kXSocketDirectory) + "/X" + std::to_string(number);
    if (access(path.c_str(), F_OK) == 0) continue;
    listener_ = listenOn(path);
    if (listener_ >= 0) {
      path_ = path;
      display_ = ":" + std::to_string(number);
    }
  }
  if (listener_ < 0) throw std::runtime_error("no free display for the slow link");
  int stop[2];
  if (pipe(stop) != 0) throw std::runtime_error("no pipe");
  stopRead_ = stop[0];
  stopWrite_ = stop[1];
  // Started last, because the thread uses the listener, the server path and the stop pipe.
  acceptor_ = std::thread([this] { serve(); });
}

SlowLink::~SlowLink() {
  close(stopWrite_);  // every thread sees the pipe's end
  // The acceptor is joined before the pumps because it alone adds to `pumps_`; after that the list
  // stands still. The descriptors are closed only when no thread polls them any more.
  acceptor_.join();
  for (auto& pump : pumps_) pump.join();
  close(stopRead_);
  close(listener_);
  unlink(path_.c_str());
}

// Gives each client a server connection and a thread of its own, until the stop pipe ends.
// Finished threads stay in the list for the destructor to join.
void SlowLink::serve() {
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = connectTo(serverPath_);
    // With the server gone the client is closed right away, so it sees a lost connection and not a
    // silent one.
    if (server < 0) {
      close(client);
      continue;
    }
    pumps_.emplace_back([this, client, server] { pump(client, server); });
  }
}

// Client to server at once; server to client each chunk `delay` after it came. A client that
// closes has the server read all it sent before the server's end closes (a socket closed with
// unread data would have the server drop what it had not read yet).
void SlowLink::pump(int client, int server) {
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  // Kept in order of arrival, and only the front is ever sent. If the delay is shortened midway, a
  // newer chunk still waits behind the older ones, so the stream keeps its order.
  std::deque<Chunk> late;
  char buffer[65536];
  bool clientOpen = true, serverOpen = true;
  long long limit = -1;  // what this connection may still take from its client, once limited
  // Goes on after the server closed until the client has the chunks still due, and after the
  // client closed until the server closes too. What the server sends in that last case is read and
  // dropped.
  while (serverOpen || (clientOpen && !late.empty())) {
    // Taken over once for each connection; later changes of `readLimit_` do not touch a limit
    // already counting down.
    if (limit < 0 && readLimit_.load() >= 0) limit = readLimit_.load();
    // At 0 the client is no longer read but stays connected: its requests stall instead of
    // failing.
    const bool reading = clientOpen && limit != 0;
    int timeout = -1;
    if (!late.empty()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(late.front().due -
                                                                              Clock::now());
      // The conversion cuts fractions off: with 4.7 ms left, poll gets 4 + 1 = 5 ms. Without the
      // extra one it would wake early and spin until the chunk is due. An overdue chunk gives 0.
      timeout = wait.count() < 0 ? 0 : static_cast<int>(wait.count()) + 1;
    }
    pollfd fds[] = {{client, static_cast<short>(reading ? POLLIN : 0), 0},
                    {server, static_cast<short>(serverOpen ? POLLIN : 0), 0},
                    {stopRead_, POLLIN, 0}};
    poll(fds, 3, timeout);
    if (fds[2].revents != 0) break;
    if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Reading no more than the limit lets it end at exactly 0. Below 0 it would mean "no limit"
      // again.
      const auto most = limit < 0 ? sizeof buffer
                                  : std::min(sizeof buffer, static_cast<std::size_t>(limit));
      const ssize_t n = recv(client, buffer, most, 0);
      if (n > 0 && limit > 0) limit -= n;
      if (n <= 0 || !writeAll(server, buffer, static_cast<std::size_t>(n))) {
        clientOpen = false;
        late.clear();
        // Closes only the sending half, so the server can read the rest, see the end and close
        // from its side, which then ends the loop.
        shutdown(server, SHUT_WR);
      }
    }
    if (serverOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) {
        serverOpen = false;
      } else if (clientOpen) {
        // The delay is read for each chunk, so a change applies to what arrives after it.
        late.push_back({Clock::now() + std::chrono::milliseconds(delayMs_.load()),
                        std::string(buffer, static_cast<std::size_t>(n))});
      }
    }
    // Sends each chunk that is due by now, since several may have come due during one poll.
    while (clientOpen && !late.empty() && late.front().due <= Clock::now()) {
      if (!writeAll(client, late.front().bytes.data(), late.front().bytes.size())) {
        clientOpen = false;
        late.clear();
        shutdown(server, SHUT_WR);
        break;
      }
      late.pop_front();
    }
  }
  close(client);
  close(server);
}

}  // namespace ttsremote::x11test
