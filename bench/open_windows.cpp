// A crowd of top-level windows for the benchmarks to scan: N small windows of a few owners, each
// owner a process of its own (WM_CLASS "bench", "Crowd K"; _NET_WM_PID its own pid), tiled on
// the right of the screen, clear of where the stand-in editor opens its windows.
//
//   ttsremote-bench-windows --count N [--owners K]
//
// Prints "ready N" once every window is viewable (also under a window manager, which maps them
// itself), then keeps them open until it is ended (SIGTERM, SIGINT) or the server goes away.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultOwners = 4;
constexpr int kTileWidth = 24;
constexpr int kTileHeight = 18;
constexpr int kTileGap = 2;
constexpr int kCrowdLeft = 960;  // the stand-in editor's windows lie left of this
constexpr auto kMapPatience = std::chrono::seconds(60);
constexpr auto kMapPoll = std::chrono::milliseconds(5);
constexpr std::uint32_t kSizeHintsUserPosition = 1;
constexpr std::uint32_t kSizeHintsUserSize = 2;
constexpr std::uint32_t kSizeHintsLength = 18;

volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

struct Tile {
  int x, y;
};

// Tiles fill columns of the crowd's area, top to bottom, then left to right, and wrap round.
Tile tileOf(int index, const xcb_screen_t& screen) {
  const int rows = std::max(1, screen.height_in_pixels / (kTileHeight + kTileGap));
  const int columns =
      std::max(1, (screen.width_in_pixels - kCrowdLeft) / (kTileWidth + kTileGap));
  const int slot = index % (rows * columns);
  return {kCrowdLeft + (slot / rows) * (kTileWidth + kTileGap),
          (slot % rows) * (kTileHeight + kTileGap)};
}

// One owner's windows: opened, mapped, and waited for until all are viewable. Returns the
// connection, or null when something failed (the reason is printed).
xcb_connection_t* openOwner(int owner, int first, int count) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "ttsremote-bench-windows: cannot open the display\n");
    xcb_disconnect(c);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  const xcb_screen_t& screen = *it.data;
  const xcb_atom_t netWmPid = intern(c, "_NET_WM_PID");

  std::string wmClass = "bench";
  wmClass.push_back('\0');
  wmClass += "Crowd " + std::to_string(owner + 1);
  wmClass.push_back('\0');
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());

  std::vector<xcb_window_t> windows;
  for (int i = 0; i < count; ++i) {
    const Tile tile = tileOf(first + i, screen);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen.black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen.root,
                      static_cast<std::int16_t>(tile.x), static_cast<std::int16_t>(tile.y),
                      kTileWidth, kTileHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen.root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmPid, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    std::uint32_t hints[kSizeHintsLength] = {};
    hints[0] = kSizeHintsUserPosition | kSizeHintsUserSize;
    hints[1] = static_cast<std::uint32_t>(tile.x);
    hints[2] = static_cast<std::uint32_t>(tile.y);
    hints[3] = kTileWidth;
    hints[4] = kTileHeight;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, kSizeHintsLength, hints);
    xcb_map_window(c, window);
    windows.push_back(window);
  }
  xcb_flush(c);

  // A window manager maps them in its own time: wait until every one is viewable.
  const auto deadline = Clock::now() + kMapPatience;
  for (;;) {
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const auto window : windows) cookies.push_back(xcb_get_window_attributes(c, window));
    int viewable = 0;
    for (const auto cookie : cookies) {
      auto* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
      if (reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE) ++viewable;
      std::free(reply);
    }
    if (viewable == count) return c;
    if (xcb_connection_has_error(c) || Clock::now() > deadline) {
      std::fprintf(stderr, "ttsremote-bench-windows: %d of %d windows became viewable\n",
                   viewable, count);
      xcb_disconnect(c);
      return nullptr;
    }
    std::this_thread::sleep_for(kMapPoll);
  }
}

// Keeps the windows until asked to stop or the server goes away.
void hold(xcb_connection_t* c) {
  while (stopRequested == 0 && !xcb_connection_has_error(c)) {
    while (auto* event = xcb_poll_for_event(c)) std::free(event);
    pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&descriptor, 1, 200);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int count = -1;
  int owners = kDefaultOwners;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) {
      count = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--owners") == 0) {
      owners = std::atoi(argv[i + 1]);
    }
  }
  if (count < 0 || owners < 1 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s --count N [--owners K]\n", argv[0]);
    return 2;
  }
  owners = std::min(owners, std::max(count, 1));

  struct sigaction action {};
  action.sa_handler = requestStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  // Each owner but the first is a child process, so that the owners have pids of their own. A
  // child tells the parent it is ready with one byte on a pipe.
  std::vector<pid_t> children;
  std::vector<int> readyPipes;
  const auto shareOf = [&](int owner) { return count / owners + (owner < count % owners ? 1 : 0); };
  int offset = shareOf(0);
  for (int owner = 1; owner < owners; ++owner) {
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      close(ready[0]);
      xcb_connection_t* c = openOwner(owner, offset, shareOf(owner));
      if (c == nullptr) _exit(1);
      const char ok = 1;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      close(ready[1]);
      hold(c);
      xcb_disconnect(c);
      _exit(0);
    }
    close(ready[1]);
    children.push_back(child);
    readyPipes.push_back(ready[0]);
    offset += shareOf(owner);
  }

  xcb_connection_t* c = openOwner(0, 0, shareOf(0));
  bool allReady = c != nullptr;
  for (const int fd : readyPipes) {
    char ok = 0;
    allReady = read(fd, &ok, 1) == 1 && ok == 1 && allReady;
    close(fd);
  }
  if (allReady) {
    std::printf("ready %d\n", count);
    std::fflush(stdout);
    hold(c);
  }
  for (const pid_t child : children) kill(child, SIGTERM);
  for (const pid_t child : children) waitpid(child, nullptr, 0);
  if (c != nullptr) xcb_disconnect(c);
  return allReady ? 0 : 1;
}
