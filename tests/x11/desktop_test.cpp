// The plug-ins' desktop flavour on a real X server: Xvfb of the test's own, with no window manager
// or with openbox (both activation paths), against stand-in programs in other processes that log
// what reaches them.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver_library.h"
#include "harness.h"
#include "support/loader.h"
#include "platform.h"
#include "x11.h"

namespace ttsremote::x11test {
namespace {

constexpr std::uint32_t kKeysymB = 0x62;
constexpr std::uint32_t kKeysymS = 0x73;
constexpr std::uint32_t kKeysymEscape = 0xFF1B;
constexpr std::uint32_t kKeysymControlL = 0xFFE3;
constexpr std::uint32_t kKeysymShiftL = 0xFFE1;
constexpr std::uint32_t kKeysymAltL = 0xFFE9;
constexpr unsigned kShiftMask = 1;
constexpr unsigned kControlMask = 4;
constexpr unsigned kMod1Mask = 8;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint16_t kKeyS = 0x01;

std::string nameOf(WindowManager wm) { return wm == WindowManager::kNone ? "no_wm" : "openbox"; }

bool inCi() { return std::getenv("CI") != nullptr; }

// A tool the test runs from another process; in CI a missing one is a failure, not a skip.
#define REQUIRE_TOOL(tool)                                                     \
  if (!findProgram(tool)) {                                                    \
    if (inCi()) FAIL() << tool << " is not installed (CI: it is required)";    \
    GTEST_SKIP() << tool << " is not installed";                               \
  }

#define LOAD_PLUGIN(var, name) test::Plugin var(name, TTSREMOTE_DESKTOP_DIR)

struct Editor {
  Log log;
  pid_t pid = 0;
  xcb_window_t main = XCB_WINDOW_NONE;
};

bool isKey(const Json& r, const std::string& event, std::uint32_t keysym) {
  return r.value("event", "") == event && r.value("keysym", 0u) == keysym;
}

// Index of the first record at or after `from` that satisfies the test, or -1.
int indexOf(const std::vector<Json>& records, const std::function<bool(const Json&)>& test,
            int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(records.size()); ++i) {
    if (test(records[i])) return i;
  }
  return -1;
}

// Every key pressed in the log was released after it.
bool everyKeyReleased(const std::vector<Json>& records) {
  std::vector<std::uint32_t> held;
  for (const auto& r : records) {
    const auto keysym = r.value("keysym", 0u);
    if (r.value("event", "") == "key-press") held.push_back(keysym);
    if (r.value("event", "") == "key-release") {
      const auto found = std::find(held.begin(), held.end(), keysym);
      if (found != held.end()) held.erase(found);
    }
  }
  return held.empty();
}

std::vector<std::pair<int, int>> clicksOf(const Log& log, const std::string& event) {
  std::vector<std::pair<int, int>> points;
  for (const auto& r : log.records(event)) points.emplace_back(r.value("x", 0), r.value("y", 0));
  return points;
}

// Each test has an X server of its own; the window manager is the test's parameter.
class ServerTest : public testing::Test {
 protected:
  virtual WindowManager windowManager() const = 0;

  void SetUp() override {
    try {
      server_.emplace(windowManager());
    } catch (const std::exception& error) {
      if (inCi()) FAIL() << error.what() << " (CI: the X server is required)";
      GTEST_SKIP() << error.what() << "; install xvfb and openbox to run the desktop tests";
    }
    probe_.emplace();
    ASSERT_TRUE(probe_->connected());
    std::string pattern = (std::filesystem::temp_directory_path() / "ttsremote-x11-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }

  void TearDown() override {
    children_.clear();
    remote_.reset();
    probe_.reset();
    server_.reset();
    if (!directory_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

  bool managed() const { return windowManager() == WindowManager::kOpenbox; }
  Probe& probe() { return *probe_; }
  // A client over TCP: the server knows no process of it, so its windows' pids are what their
  // _NET_WM_PID says, as a remote client's are.
  Probe& remote() {
    if (!remote_) remote_.emplace(server_->tcpDisplay());
    return *remote_;
  }

  // Starts the stand-in editor and waits until its main window is on screen (framed, under a
  // window manager).
  Editor startEditor(const std::string& owner, std::vector<std::string> extra = {}) {
    Editor editor{Log(directory_ / (owner + "-" + std::to_string(children_.size()) + ".log"))};
    std::vector<std::string> argv{X11_STANDIN_EDITOR, "--owner", owner, "--log",
                                  editor.log.path().string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    children_.emplace_back(argv);
    editor.pid = children_.back().pid();
    const auto mapped = editor.log.waitForEvent("map", "main");
    if (!mapped) return editor;
    editor.main = mapped->value("id", 0u);
    eventually([&] {
      const auto frame = probe().frameOf(editor.main);
      return frame && probe().viewable(*frame) && (!managed() || *frame != editor.main);
    });
    return editor;
  }

  Log startClipboardManager() {
    Log log(directory_ / "manager.log");
    children_.emplace_back(std::vector<std::string>{X11_CLIPBOARD_MANAGER, "--log",
                                                    log.path().string()});
    log.waitForEvent("ready");
    eventually([&] { return probe().selectionOwner("CLIPBOARD_MANAGER") != XCB_WINDOW_NONE; });
    return log;
  }

  Geometry frameGeometry(xcb_window_t window) {
    const auto frame = probe().frameOf(window);
    if (!frame) return {};
    return probe().geometry(*frame).value_or(Geometry{});
  }

  // `xclip -o` of the clipboard as the target, from another process.
  CommandResult paste(const std::string& target = {}) {
    std::vector<std::string> argv{"xclip", "-o", "-selection", "clipboard"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    return runCommand(argv);
  }

  std::optional<XServer> server_;
  std::optional<Probe> probe_;
  std::optional<Probe> remote_;
  std::filesystem::path directory_;
  std::vector<Child> children_;
};

class OnXServer : public ServerTest, public testing::WithParamInterface<WindowManager> {
 protected:
  WindowManager windowManager() const override { return GetParam(); }
  void exportWithBrennick(std::optional<std::chrono::milliseconds> lag);
};

template <typename Case>
class OnXServerWith : public ServerTest,
                      public testing::WithParamInterface<std::tuple<WindowManager, Case>> {
 protected:
  WindowManager windowManager() const override { return std::get<0>(this->GetParam()); }
  const Case& param() const { return std::get<1>(this->GetParam()); }
};

template <typename Case>
std::string caseName(const testing::TestParamInfo<std::tuple<WindowManager, Case>>& info) {
  return nameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// ----- Keys ----------------------------------------------------------------------------------------

TEST_P(OnXServer, OrrimelShortcutReachesTheEditorWithControlHeld) {
  LOAD_PLUGIN(orrimel, "Orrimel");
  const auto editor = startEditor("Voicepeak");
  const auto host = startEditor("ttsremote", {"--main", "50,150,400,300"});
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);
  ASSERT_NE(host.main, XCB_WINDOW_NONE);

  EXPECT_EQ(orrimel.execute<std::int64_t()>()(), 1);

  ASSERT_TRUE(editor.log.waitFor([](const Json& r) { return isKey(r, "key-release", kKeysymB); }));
  // The modifiers are released after the key: wait for their releases too before reading.
  ASSERT_TRUE(eventually([&] { return everyKeyReleased(editor.log.records()); }));
  const auto records = editor.log.records();
  const auto is = [](const char* event, std::uint32_t keysym) {
    return [=](const Json& r) { return isKey(r, event, keysym); };
  };
  const int control = indexOf(records, is("key-press", kKeysymControlL));
  const int press = indexOf(records, is("key-press", kKeysymB));
  const int release = indexOf(records, is("key-release", kKeysymB));
  const int controlUp = indexOf(records, is("key-release", kKeysymControlL), release);
  ASSERT_GE(control, 0);
  ASSERT_GT(press, control);
  EXPECT_TRUE(records[press].value("state", 0u) & kControlMask) << records[press].dump();
  EXPECT_TRUE(records[release].value("state", 0u) & kControlMask);
  EXPECT_GT(controlUp, release);
  EXPECT_TRUE(host.log.records("key-press").empty());
  // Activation brought the editor in front of the host's window.
  const auto stack = probe().stackFrontToBack();
  const auto editorAt = std::find(stack.begin(), stack.end(), probe().frameOf(editor.main));
  const auto hostAt = std::find(stack.begin(), stack.end(), probe().frameOf(host.main));
  EXPECT_LT(editorAt, hostAt);
}

// Activation raises every window of the process, keeping their order, in front of the others,
// with the front-most one on top.
TEST_P(OnXServer, ActivationRaisesAllTheProcessWindowsInTheirOrder) {
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  constexpr std::uint32_t kPid = 4321;
  ASSERT_TRUE(remote().connected());
  const auto back = remote().createWindow("Editor", kPid, {10, 10, 300, 200});
  const auto other = remote().createWindow("Other", kPid + 1, {40, 40, 300, 200});
  const auto front = remote().createWindow("Editor", kPid, {70, 70, 300, 200});
  std::vector<xcb_window_t> frames;
  ASSERT_TRUE(eventually([&] {
    frames.clear();
    for (const auto window : {front, back, other}) {
      const auto frame = probe().frameOf(window);
      if (!frame || !probe().viewable(*frame) || (managed() && *frame == window)) return false;
      frames.push_back(*frame);
    }
    return true;
  }));
  const auto order = [&] {
    std::vector<xcb_window_t> listed;
    for (const auto window : probe().stackFrontToBack()) {
      if (std::find(frames.begin(), frames.end(), window) != frames.end()) listed.push_back(window);
    }
    return listed;
  };
  ASSERT_EQ(order(), (std::vector{frames[0], frames[2], frames[1]}));

  EXPECT_EQ(driver.keys(kPid, {}, 0), 1);

  EXPECT_TRUE(eventually([&] { return order() == frames; })) << "front, back, then the other";
}

struct ShortcutCase {
  const char* name;
  std::int64_t mod;
  bool control;
};
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

using LunsettOnXServer = OnXServerWith<ShortcutCase>;

TEST_P(LunsettOnXServer, EscapeThenTheShortcut) {
  LOAD_PLUGIN(lunsett, "Lunsett");
  const auto editor = startEditor("COEIROINK");
  startEditor("ttsremote", {"--main", "50,150,400,300"});
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);

  EXPECT_EQ((lunsett.execute<std::int64_t(std::int64_t, std::uint16_t)>()(param().mod, kKeyS)), 1);

  ASSERT_TRUE(editor.log.waitFor([](const Json& r) { return isKey(r, "key-release", kKeysymS); }));
  // The modifiers are released after the key: wait for their releases too before reading.
  ASSERT_TRUE(eventually([&] { return everyKeyReleased(editor.log.records()); }));
  const auto records = editor.log.records();
  const int escape = indexOf(records, [](const Json& r) { return isKey(r, "key-press", kKeysymEscape); });
  const int escapeUp = indexOf(records, [](const Json& r) { return isKey(r, "key-release", kKeysymEscape); });
  const int key = indexOf(records, [](const Json& r) { return isKey(r, "key-press", kKeysymS); });
  ASSERT_GE(escape, 0);
  EXPECT_EQ(records[escape].value("state", 0u) & kControlMask, 0u);
  EXPECT_GT(key, escapeUp);
  EXPECT_EQ((records[key].value("state", 0u) & kControlMask) != 0, param().control);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LunsettOnXServer,
    testing::Combine(testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
                     testing::Values(ShortcutCase{"key_alone", 0, false},
                                     ShortcutCase{"with_command", 1, true})),
    caseName<ShortcutCase>);

struct KeysCase {
  const char* name;
  std::vector<std::uint16_t> codes;
  std::uint64_t flags;
  std::vector<std::uint32_t> keysyms;  // what arrives, in order
  unsigned state;                      // modifier state on each of them
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

using KeysOnXServer = OnXServerWith<KeysCase>;

// The key table and the server's map together: each code arrives as its key, with the
// modifiers that the flags stand for, and a code without a key sends nothing.
TEST_P(KeysOnXServer, CodesArriveAsTheirKeys) {
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  const auto editor = startEditor("Keys");
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);

  EXPECT_EQ(driver.keys(editor.pid, param().codes, param().flags), 1);

  const auto last = param().keysyms.back();
  ASSERT_TRUE(editor.log.waitFor([&](const Json& r) { return isKey(r, "key-release", last); }));
  std::vector<std::uint32_t> arrived;
  const std::vector<std::uint32_t> modifiers{kKeysymControlL, kKeysymShiftL, kKeysymAltL};
  for (const auto& r : editor.log.records("key-press")) {
    const auto keysym = r.value("keysym", 0u);
    if (std::find(modifiers.begin(), modifiers.end(), keysym) != modifiers.end()) continue;
    arrived.push_back(keysym);
    EXPECT_EQ(r.value("state", 0u) & (kShiftMask | kControlMask | kMod1Mask), param().state)
        << r.dump();
  }
  EXPECT_EQ(arrived, param().keysyms);
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log.records()); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysOnXServer,
    testing::Combine(
        testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
        testing::Values(
            KeysCase{"letters_and_digits", {0x00, 0x06, 0x0B, 0x2E, 0x12, 0x1D}, 0,
                     {0x61, 0x7A, 0x62, 0x6D, 0x31, 0x30}, 0},
            KeysCase{"punctuation", {0x18, 0x1B, 0x21, 0x1E, 0x27, 0x29, 0x2A, 0x2B, 0x2C, 0x2F, 0x32},
                     0, {0x3D, 0x2D, 0x5B, 0x5D, 0x27, 0x3B, 0x5C, 0x2C, 0x2F, 0x2E, 0x60}, 0},
            KeysCase{"editing_keys", {0x24, 0x30, 0x31, 0x33, 0x35, 0x75, 0x4C}, 0,
                     {0xFF0D, 0xFF09, 0x20, 0xFF08, 0xFF1B, 0xFFFF, 0xFF8D}, 0},
            KeysCase{"function_keys", {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F}, 0,
                     {0xFFBE, 0xFFBF, 0xFFC0, 0xFFC1, 0xFFC2, 0xFFC3, 0xFFC4, 0xFFC5, 0xFFC6, 0xFFC7, 0xFFC8, 0xFFC9}, 0},
            // Xvfb's keyboard map has no F13 to F20: their keysyms have no keycode to press.
            KeysCase{"keysym_missing_from_the_server_map_sends_nothing", {0x69, 0x5A, 0x00}, 0, {0x61}, 0},
            KeysCase{"navigation", {0x7B, 0x7C, 0x7D, 0x7E, 0x73, 0x77, 0x74, 0x79}, 0,
                     {0xFF51, 0xFF53, 0xFF54, 0xFF52, 0xFF50, 0xFF57, 0xFF55, 0xFF56}, 0},
            KeysCase{"code_without_key_sends_nothing", {0x0A, 0x66, 0x00}, 0, {0x61}, 0},
            KeysCase{"command_is_control", {0x09}, kCommand, {0x76}, kControlMask},
            KeysCase{"command_shift", {0x05}, kCommand | kShift, {0x67}, kControlMask | kShiftMask},
            KeysCase{"option_is_alt", {0x00}, kOption, {0x61}, kMod1Mask})),
    caseName<KeysCase>);

// ----- The mouse and the cursor ------------------------------------------------------------------

TEST_P(OnXServer, DravossiClicksTheComputedRootPointAndPutsTheCursorBack) {
  LOAD_PLUGIN(dravossi, "Dravossi");
  const auto editor = startEditor("COEIROINK");
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);
  const auto frame = frameGeometry(editor.main);
  probe().warp(30, 40);

  EXPECT_EQ((dravossi.execute<std::int64_t(std::int64_t, std::int64_t)>()(40, 30)), 1);

  ASSERT_TRUE(editor.log.waitForEvent("button-release"));
  const std::pair<int, int> point{static_cast<int>(frame.x + 40),
                                  static_cast<int>(frame.y + frame.height - 30)};
  EXPECT_EQ(clicksOf(editor.log, "button-press"), (std::vector{point}));
  EXPECT_EQ(clicksOf(editor.log, "button-release"), (std::vector{point}));
  EXPECT_EQ(probe().pointer(), (std::pair<int, int>{30, 40}));
}

TEST_P(OnXServer, FandrelPutsTheCursorOnThePointWithoutAClick) {
  LOAD_PLUGIN(fandrel, "Fandrel");
  const auto editor = startEditor("SHAREVOX");
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);
  const auto frame = frameGeometry(editor.main);
  probe().warp(30, 40);

  EXPECT_EQ((fandrel.execute<std::int64_t(std::int64_t, std::int64_t)>()(50, 60)), 1);

  EXPECT_EQ(probe().pointer(), (std::pair<int, int>{static_cast<int>(frame.x + 50),
                                                    static_cast<int>(frame.y + frame.height - 60)}));
  probe().sync();
  EXPECT_TRUE(editor.log.records("button-press").empty());
}

TEST_P(OnXServer, JorvaneClicksTwoPointsInOrder) {
  LOAD_PLUGIN(jorvane, "Jorvane");
  const auto editor = startEditor("COEIROINK");
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);
  const auto frame = frameGeometry(editor.main);

  EXPECT_EQ((jorvane.execute<std::int64_t(std::int64_t, std::int64_t, std::int64_t)>()(100, 50, 120)), 1);

  eventually([&] { return editor.log.records("button-release").size() >= 2; });
  const int x = static_cast<int>(frame.x + 100);
  const std::vector<std::pair<int, int>> points{{x, static_cast<int>(frame.y + 50)},
                                                {x, static_cast<int>(frame.y + 120)}};
  EXPECT_EQ(clicksOf(editor.log, "button-press"), points);
  EXPECT_EQ(clicksOf(editor.log, "button-release"), points);
}

// ----- The whole export ----------------------------------------------------------------------------

// The whole export, on the display directly or behind a link that hands every answer on late.
void OnXServer::exportWithBrennick(std::optional<std::chrono::milliseconds> lag) {
  LOAD_PLUGIN(brennick, "Brennick");
  const auto editor = startEditor(
      "Voicepeak", {"--main", "100,100,800,600", "--second", "300,250,640,420", "--second-on", "m",
                    "--dialog", "400,300,400,200", "--dialog-on", "second:0,300,640,120",
                    "--second-closes-after", "300"});
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);
  probe().warp(20, 30);
  const std::string now = "Grüße, 世界";
  const std::string path = "/home/user/exports/out.wav";

  std::optional<SlowLink> link;
  const std::string direct = std::getenv("DISPLAY");
  if (lag) {
    link.emplace(direct, *lag);
    setenv("DISPLAY", link->display().c_str(), 1);
  }
  const auto result = brennick.execute<std::int64_t(std::int64_t, const char*, const char*)>()(
      0, now.c_str(), path.c_str());
  setenv("DISPLAY", direct.c_str(), 1);
  EXPECT_EQ(result, 1);

  std::vector<std::string> pasted;
  for (const auto& r : editor.log.records("paste")) {
    pasted.push_back(r["text"].is_string() ? r["text"].get<std::string>() : "<none>");
  }
  EXPECT_EQ(pasted, (std::vector<std::string>{now, path}));
  EXPECT_EQ(editor.log.records("map").size(), 3u);  // main, the export window, the dialog
  std::vector<std::string> closed;
  for (const auto& r : editor.log.records("close")) closed.push_back(r.value("window", ""));
  EXPECT_EQ(closed, (std::vector<std::string>{"dialog", "second"}));
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log.records()); }));
  EXPECT_EQ(probe().pointer(), (std::pair<int, int>{20, 30}));
}

TEST_P(OnXServer, BrennickExportsThroughTheClipboardAndTheDialog) {
  exportWithBrennick(std::nullopt);
}

// Every answer 100 ms late, as over ssh -X on a WAN: many steps' worth of answers, each in time,
// and the same export as on a direct link.
TEST_P(OnXServer, BrennickExportsTheSameBehindASlowLink) {
  exportWithBrennick(std::chrono::milliseconds(100));
}

// ----- `ttsremote run` interrupted --------------------------------------------------------------

struct InterruptCase {
  const char* name;
  int signal;
  const char* signalName;
  const char* when;        // the editor's log record after which the signal goes
  std::uint32_t keysym;    // of that record's key, if it is a key press
};
using InterruptedOnXServer = OnXServerWith<InterruptCase>;

constexpr std::uint32_t kKeysymA = 0x61;
constexpr std::uint32_t kKeysymM = 0x6D;

// The host takes the signal, holds the call where it stands, releases what it held, says so in
// one line and ends with 128 + the signal's number; the server shows nothing held afterwards,
// whether the signal came while a shortcut was down or during a wait.
TEST_P(InterruptedOnXServer, RunReleasesEverythingAndSaysSo) {
  const auto editor = startEditor("Voicepeak", {"--main", "100,100,800,600"});
  ASSERT_NE(editor.main, XCB_WINDOW_NONE);
  const std::string host = std::string(TTSREMOTE_BIN_DIR) + "/ttsremote";
  const auto errors = directory_ / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDWR);
    dup2(err, 2);
    dup2(none, 1);
    execl(host.c_str(), "ttsremote", "run", "libBrennick", "0", "text", "/tmp/out.wav", nullptr);
    _exit(127);
  }
  const auto& c = param();
  const auto reached = editor.log.waitFor([&](const Json& r) {
    return r.value("event", "") == c.when && (c.keysym == 0 || r.value("keysym", 0u) == c.keysym);
  });
  kill(pid, c.signal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(reached) << "the call never got there";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
  std::ifstream in(errors);
  std::stringstream said;
  said << in.rdbuf();
  const auto line = said.str();
  EXPECT_NE(line.find(std::string("interrupted by ") + c.signalName), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  // Once the server has dropped the host's clipboard, it has read all the host's clients sent.
  ASSERT_TRUE(eventually([&] { return probe().selectionOwner("CLIPBOARD") == XCB_WINDOW_NONE; }));
  EXPECT_EQ(probe().heldKeys(), std::vector<std::uint32_t>{});
  EXPECT_EQ(probe().heldButtons(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedOnXServer,
    testing::Combine(
        testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
        testing::Values(InterruptCase{"sighup_with_command_m_down", SIGHUP, "SIGHUP", "key-press",
                                      kKeysymM},
                        InterruptCase{"sigterm_with_command_a_down", SIGTERM, "SIGTERM",
                                      "key-press", kKeysymA},
                        InterruptCase{"sigint_while_waiting", SIGINT, "SIGINT", "paste", 0})),
    caseName<InterruptCase>);

// ----- No editor, no display -----------------------------------------------------------------------

TEST_P(OnXServer, WithoutTheEditorTheShortcutGoesToTheFrontAndNothingIsClicked) {
  LOAD_PLUGIN(orrimel, "Orrimel");
  const auto host = startEditor("ttsremote", {"--main", "50,150,400,300"});
  ASSERT_NE(host.main, XCB_WINDOW_NONE);
  probe().warp(100, 200);  // over the host: without a window manager, focus follows the pointer

  EXPECT_EQ(orrimel.execute<std::int64_t()>()(), 1);
  EXPECT_TRUE(host.log.waitFor([](const Json& r) { return isKey(r, "key-release", kKeysymB); }));

  test::Plugin dravossi("Dravossi", TTSREMOTE_DESKTOP_DIR);
  EXPECT_EQ((dravossi.execute<std::int64_t(std::int64_t, std::int64_t)>()(40, 30)), 1);
  probe().sync();
  EXPECT_TRUE(host.log.records("button-press").empty());
  EXPECT_EQ(probe().pointer(), (std::pair<int, int>{100, 200}));
}

// `ttsremote run` reads the window list before the call: without the editor it says so in one
// line, naming what is in front, and with --require-editor it does not call the plug-in at all.
TEST_P(OnXServer, RunSaysTheEditorIsMissingAndRequireEditorSendsNothing) {
  const std::string host = std::string(TTSREMOTE_BIN_DIR) + "/ttsremote";
  if (!std::filesystem::exists(host)) GTEST_SKIP() << "the host is not built";
  const auto other = startEditor("SHAREVOX", {"--main", "50,150,400,300"});
  ASSERT_NE(other.main, XCB_WINDOW_NONE);
  probe().warp(100, 200);  // over it: without a window manager, focus follows the pointer
  const auto frame = probe().frameOf(other.main);
  ASSERT_TRUE(frame);
  const std::string absence = "no \"Voicepeak\" window is on screen; \"SHAREVOX\" (window " +
                              x11::windowId(*frame) + ") is in front";
  // Standard error, then the exit status.
  const auto run = [&](const std::string& option) {
    return runCommand({"sh", "-c", "\"$0\" run " + option + " libOrrimel 2>&1 >/dev/null; echo $?",
                       host}).output;
  };

  EXPECT_EQ(run("--require-editor"),
            "ttsremote: " + absence + ", so libOrrimel was not called (--require-editor)\n5\n");
  EXPECT_EQ(run(""), "ttsremote: warning: " + absence +
                         "; libOrrimel runs anyway, and what it sends goes to the front "
                         "(--require-editor refuses)\n0\n");
  ASSERT_TRUE(other.log.waitFor([](const Json& r) { return isKey(r, "key-release", kKeysymB); }));
  const auto records = other.log.records();
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const Json& r) { return isKey(r, "key-press", kKeysymB); }),
            1);
}

struct NoDesktopCase {
  const char* name;
  const char* plugin;
  std::function<std::int64_t(const test::Plugin&)> call;
  std::int64_t result;
};
void PrintTo(const NoDesktopCase& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public testing::TestWithParam<NoDesktopCase> {
 protected:
  void SetUp() override {
    if (const char* display = std::getenv("DISPLAY")) previous_ = display;
  }
  void TearDown() override {
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  std::optional<std::string> previous_;
};

// The plug-in returns its no-editor result and the process goes on, with no DISPLAY at all and
// with one that names no server.
TEST_P(NoDisplay, ReturnsTheNoEditorResult) {
  test::Plugin plugin(GetParam().plugin, TTSREMOTE_DESKTOP_DIR);
  unsetenv("DISPLAY");
  EXPECT_EQ(GetParam().call(plugin), GetParam().result);
  setenv("DISPLAY", ":32761", 1);
  EXPECT_EQ(GetParam().call(plugin), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplay,
    testing::Values(
        NoDesktopCase{"Orrimel", "Orrimel",
                      [](const test::Plugin& p) { return p.execute<std::int64_t()>()(); }, 1},
        NoDesktopCase{"Lunsett", "Lunsett",
                      [](const test::Plugin& p) {
                        return p.execute<std::int64_t(std::int64_t, std::uint16_t)>()(1, kKeyS);
                      },
                      1},
        NoDesktopCase{"Dravossi", "Dravossi",
                      [](const test::Plugin& p) {
                        return p.execute<std::int64_t(std::int64_t, std::int64_t)>()(40, 30);
                      },
                      1},
        NoDesktopCase{"Fandrel", "Fandrel",
                      [](const test::Plugin& p) {
                        return p.execute<std::int64_t(std::int64_t, std::int64_t)>()(40, 30);
                      },
                      1},
        NoDesktopCase{"Jorvane", "Jorvane",
                      [](const test::Plugin& p) {
                        return p.execute<std::int64_t(std::int64_t, std::int64_t, std::int64_t)>()(
                            1, 2, 3);
                      },
                      1},
        // Waits for a dialog that never comes: its result for a wait that ran out.
        NoDesktopCase{"Brennick", "Brennick",
                      [](const test::Plugin& p) {
                        return p.execute<std::int64_t(std::int64_t, const char*, const char*)>()(
                            0, "text", "/out.wav");
                      },
                      -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(OnXServer, ABrokenConnectionFailsSoftlyAndPausesStillPause) {
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  std::int64_t result = 0;
  std::thread call([&] { result = driver.survive(1.5); });
  // The call has connected once it owns the clipboard; then the server goes away under it.
  EXPECT_TRUE(eventually([&] { return probe().selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));
  server_->kill();
  call.join();
  EXPECT_EQ(result, 3);  // a list before, none after, and the process is still here
}

// ----- The clipboard -------------------------------------------------------------------------------

TEST_P(OnXServer, TheClipboardIsServedToAnotherProcessWhileTheCallRuns) {
  REQUIRE_TOOL("xclip");
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  const std::string text = "café /home/user/日本.wav";
  std::int64_t result = 0;
  std::thread call([&] { result = driver.clipboard(text.c_str(), 3.0); });
  ASSERT_TRUE(eventually([&] { return probe().selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));

  const auto utf8 = paste();
  const auto latin1 = paste("STRING");
  const auto mime = paste("text/plain;charset=utf-8");
  const auto targets = paste("TARGETS");
  call.join();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.output, text);
  EXPECT_EQ(latin1.output, "caf\xE9" " /home/user/??.wav");
  EXPECT_EQ(mime.output, text);
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"}) {
    EXPECT_NE(targets.output.find(target), std::string::npos) << target << " in " << targets.output;
  }
}

TEST_P(OnXServer, AnEmptyTextIsServedAsAnEmptyString) {
  REQUIRE_TOOL("xclip");
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  std::int64_t result = 0;
  std::thread call([&] { result = driver.clipboard("", 2.0); });
  ASSERT_TRUE(eventually([&] { return probe().selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));
  const auto pasted = paste();
  call.join();
  EXPECT_EQ(pasted.status, 0);
  EXPECT_EQ(pasted.output, "");
}

TEST_P(OnXServer, AClipboardManagerKeepsTheTextAfterTheCall) {
  REQUIRE_TOOL("xclip");
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  const auto manager = startClipboardManager();
  const std::string text = "kept after the call: ü";

  EXPECT_EQ(driver.clipboard(text.c_str(), 0.0), 1);

  const auto saved = manager.waitForEvent("saved");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->value("text", ""), text);
  EXPECT_NE(saved->dump().find("UTF8_STRING"), std::string::npos);
  const auto pasted = paste();
  EXPECT_EQ(pasted.status, 0);
  EXPECT_EQ(pasted.output, text);
}

TEST_P(OnXServer, WithoutAClipboardManagerTheTextEndsWithTheCall) {
  REQUIRE_TOOL("xclip");
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  EXPECT_EQ(driver.clipboard("gone", 0.0), 1);
  probe().sync();
  EXPECT_EQ(probe().selectionOwner("CLIPBOARD"), XCB_WINDOW_NONE);
  EXPECT_NE(paste().output, "gone");
}

// ----- The window list -----------------------------------------------------------------------------

// What the backend lists is what other tools report: xdotool's pid and xwininfo's frame.
TEST_P(OnXServer, TheWindowListAgreesWithOtherTools) {
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("xwininfo");
  const auto first = startEditor("Voicepeak", {"--main", "120,80,500,400"});
  const auto second = startEditor("SHAREVOX", {"--main", "300,350,640,300"});
  ASSERT_NE(first.main, XCB_WINDOW_NONE);
  ASSERT_NE(second.main, XCB_WINDOW_NONE);

  auto* call = platform::openContext();
  const auto windows = x11::topLevelWindows(call);
  platform::closeContext(call);
  ASSERT_TRUE(windows);

  std::vector<std::string> owners;
  for (const auto& window : *windows) {
    const auto* owner = std::get_if<std::string>(&window.ownerName);
    if (owner == nullptr || (*owner != "Voicepeak" && *owner != "SHAREVOX")) continue;
    owners.push_back(*owner);
    SCOPED_TRACE(*owner);
    const auto pid = runCommand({"xdotool", "getwindowpid", std::to_string(window.client)});
    EXPECT_EQ(pid.output, std::to_string(std::get<std::int64_t>(window.ownerPID)) + "\n");
    const auto info = runCommand({"xwininfo", "-id", std::to_string(window.frame)});
    const auto field = [&](const std::string& name) {
      const auto at = info.output.find(name + ":");
      return at == std::string::npos ? -1 : std::stoi(info.output.substr(at + name.size() + 1));
    };
    const auto border = field("Border width");
    const auto* bounds = std::get_if<platform::BoundsDictionary>(&window.bounds);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->x, platform::Value{std::int64_t{field("Absolute upper-left X") - border}});
    EXPECT_EQ(bounds->y, platform::Value{std::int64_t{field("Absolute upper-left Y") - border}});
    EXPECT_EQ(bounds->width, platform::Value{std::int64_t{field("Width") + 2 * border}});
    EXPECT_EQ(bounds->height, platform::Value{std::int64_t{field("Height") + 2 * border}});
  }
  // Front to back: the editor started last is in front.
  EXPECT_EQ(owners, (std::vector<std::string>{"SHAREVOX", "Voicepeak"}));
  const auto front = std::find_if(windows->begin(), windows->end(), [](const auto& window) {
    return window.ownerName == platform::Value{std::string("SHAREVOX")};
  });
  ASSERT_NE(front, windows->end());
  EXPECT_EQ(front->ownerPID, platform::Value{std::int64_t{second.pid}});
}

// `ttsremote snapshot --json` prints the same windows, pids and frames, in a desktop file that
// `simulate --desktop` takes.
TEST_P(OnXServer, SnapshotPrintsTheWindowListAsADesktopFile) {
  const std::string host = std::string(TTSREMOTE_BIN_DIR) + "/ttsremote";
  if (!std::filesystem::exists(host)) GTEST_SKIP() << "the host is not built";
  const auto first = startEditor("Voicepeak", {"--main", "120,80,500,400"});
  const auto second = startEditor("SHAREVOX", {"--main", "300,350,640,300"});
  ASSERT_NE(first.main, XCB_WINDOW_NONE);
  ASSERT_NE(second.main, XCB_WINDOW_NONE);

  const auto snapshot = runCommand({host, "snapshot", "--json"});
  ASSERT_EQ(snapshot.status, 0);
  const auto file = Json::parse(snapshot.output, nullptr, false);
  ASSERT_FALSE(file.is_discarded()) << snapshot.output;

  std::vector<std::string> owners;
  for (const auto& window : file["windows"]) {
    const auto owner = window.value("owner", Json()).is_string() ? window["owner"].get<std::string>() : "";
    if (owner != "Voicepeak" && owner != "SHAREVOX") continue;
    owners.push_back(owner);
    const auto& editor = owner == "Voicepeak" ? first : second;
    EXPECT_EQ(window.value("pid", 0), editor.pid);
    const auto frame = frameGeometry(editor.main);
    EXPECT_EQ(window["bounds"], (Json{{"X", frame.x}, {"Y", frame.y}, {"Width", frame.width},
                                      {"Height", frame.height}}))
        << owner;
  }
  EXPECT_EQ(owners, (std::vector<std::string>{"SHAREVOX", "Voicepeak"}));
  EXPECT_EQ(file["screen"], (Json{{"width", 1280}, {"height", 1024}}));

  if (std::filesystem::exists(std::string(TTSREMOTE_SIM_DIR) + "/libOrrimel.so")) {
    const auto path = directory_ / "snapshot.json";
    std::ofstream(path) << snapshot.output;
    EXPECT_EQ(runCommand({host, "simulate", "--desktop", path.string(), "libOrrimel"}).status, 0);
  }
}

struct EntryCase {
  const char* name;
  std::vector<std::tuple<std::string, std::string, std::uint8_t, std::string>> properties;
  platform::Value ownerName;
  platform::Value ownerPID;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

using EntryOnXServer = OnXServerWith<EntryCase>;

std::string cardinal(std::uint32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Window entries come as the server has them, for the core to judge: a missing property is
// absent, one of the wrong shape is something else, and a Latin-1 class becomes its text. The
// window's client is one whose process the server does not know, so the pid is _NET_WM_PID's.
TEST_P(EntryOnXServer, PropertiesBecomeEntryValues) {
  ASSERT_TRUE(remote().connected());
  const auto window = remote().createBareWindow({20, 30, 200, 100});
  for (const auto& [name, type, format, bytes] : param().properties) {
    remote().setProperty(window, name, type, format, bytes);
  }
  ASSERT_TRUE(eventually([&] {
    const auto frame = probe().frameOf(window);
    return frame && probe().viewable(*frame) && (!managed() || *frame != window);
  }));

  auto* call = platform::openContext();
  const auto windows = x11::topLevelWindows(call);
  platform::closeContext(call);
  ASSERT_TRUE(windows);
  const auto found = std::find_if(windows->begin(), windows->end(),
                                  [&](const auto& entry) { return entry.client == window; });
  ASSERT_NE(found, windows->end());
  EXPECT_EQ(found->ownerName, param().ownerName);
  EXPECT_EQ(found->ownerPID, param().ownerPID);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryOnXServer,
    testing::Combine(
        testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
        testing::Values(
            EntryCase{"well_formed",
                      {{"WM_CLASS", "STRING", 8, std::string("app\0VOICEVOX\0", 13)},
                       {"_NET_WM_PID", "CARDINAL", 32, cardinal(4242)}},
                      std::string("VOICEVOX"), std::int64_t{4242}},
            EntryCase{"nothing_set", {}, platform::Absent{}, platform::Absent{}},
            EntryCase{"latin1_class",
                      {{"WM_CLASS", "STRING", 8, std::string("x\0Caf\xE9\0", 7)}},
                      std::string("Café"), platform::Absent{}},
            EntryCase{"class_without_its_end", {{"WM_CLASS", "STRING", 8, std::string("x\0Tail", 6)}},
                      std::string("Tail"), platform::Absent{}},
            EntryCase{"instance_only", {{"WM_CLASS", "STRING", 8, "instance"}}, platform::Other{},
                      platform::Absent{}},
            EntryCase{"class_of_the_wrong_type", {{"WM_CLASS", "INTEGER", 32, cardinal(7)}},
                      platform::Other{}, platform::Absent{}},
            EntryCase{"pid_of_the_wrong_type", {{"_NET_WM_PID", "STRING", 8, "4242"}},
                      platform::Absent{}, platform::Other{}},
            EntryCase{"pid_beyond_32_bits_signed", {{"_NET_WM_PID", "CARDINAL", 32, cardinal(0xFFFFFFF0u)}},
                      platform::Absent{}, std::int64_t{0xFFFFFFF0u}})),
    caseName<EntryCase>);

std::string wmClassOf(const std::string& owner) {
  return std::string("probe\0", 6) + owner + std::string(1, '\0');
}

// A frame made by hand, as a reparenting window manager that lists no clients makes them: a root
// child without WM_CLASS, holding a wrapper that holds the client (WM_STATE, WM_CLASS, pid).
// Returns the frame.
xcb_window_t createHandMadeFrame(Probe& probe, const std::string& owner, std::uint32_t pid,
                                 Geometry at) {
  const auto frame = probe.createBareWindow(at);
  const auto wrapper = probe.createChildWindow(frame, {2, 20, at.width - 4, at.height - 22});
  probe.createChildWindow(frame, {0, 0, at.width, 20});  // a title bar, in front of the wrapper
  const auto client = probe.createChildWindow(wrapper, {0, 0, at.width - 4, at.height - 22});
  probe.setProperty(client, "WM_STATE", "WM_STATE", 32, cardinal(1) + cardinal(0));
  probe.setProperty(client, "WM_CLASS", "STRING", 8, wmClassOf(owner));
  probe.setProperty(client, "_NET_WM_PID", "CARDINAL", 32, cardinal(pid));
  return frame;
}

// Without a window manager's client list, the client is searched below a frame that has no
// WM_CLASS of its own: the entry has the client's owner and pid, and the frame's bounds.
class WithoutAWindowManagerOnXServer : public ServerTest {
 protected:
  WindowManager windowManager() const override { return WindowManager::kNone; }
};

TEST_F(WithoutAWindowManagerOnXServer, TheClientInsideAFrameWithoutAClassIsListed) {
  ASSERT_TRUE(remote().connected());
  const auto frame = createHandMadeFrame(remote(), "Framed", 5150, {60, 70, 320, 240});
  ASSERT_TRUE(eventually([&] { return probe().viewable(frame); }));

  auto* call = platform::openContext();
  const auto windows = x11::topLevelWindows(call);
  platform::closeContext(call);
  ASSERT_TRUE(windows);
  const auto found = std::find_if(windows->begin(), windows->end(),
                                  [&](const auto& entry) { return entry.frame == frame; });
  ASSERT_NE(found, windows->end());
  EXPECT_NE(found->client, frame);
  EXPECT_EQ(found->ownerName, platform::Value{std::string("Framed")});
  EXPECT_EQ(found->ownerPID, platform::Value{std::int64_t{5150}});
  EXPECT_EQ(found->bounds, (platform::BoundsValue{platform::BoundsDictionary{
                               std::int64_t{60}, std::int64_t{70}, std::int64_t{320},
                               std::int64_t{240}}}));
}

struct VanishCase {
  const char* name;
  x11::ScanStage stage;
  bool goneFromList;  // the window was destroyed before anything of it was read
};
void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

using VanishOnXServer = OnXServerWith<VanishCase>;

// A window destroyed between the stages of one copy: the list is still had, and the windows
// around it are listed whole. Without a window manager the middle one is in a hand-made frame,
// so that the search for its client has stages to come between.
TEST_P(VanishOnXServer, AWindowThatDisappearsDuringTheScanIsNoError) {
  const auto back = probe().createWindow("Back", 11, {10, 10, 300, 200});
  const auto middle = managed() ? probe().createWindow("Middle", 22, {40, 40, 300, 200})
                                : createHandMadeFrame(probe(), "Middle", 22, {40, 40, 300, 200});
  const auto front = probe().createWindow("Front", 33, {70, 70, 300, 200});
  ASSERT_TRUE(eventually([&] {
    for (const auto window : {back, middle, front}) {
      const auto frame = probe().frameOf(window);
      if (!frame || !probe().viewable(*frame) || (managed() && *frame == window)) return false;
    }
    return true;
  }));

  auto* call = platform::openContext();
  bool destroyed = false;
  const auto windows = x11::topLevelWindows(call, [&](x11::ScanStage stage) {
    if (stage == param().stage && !destroyed) {
      probe().destroy(middle);
      destroyed = true;
    }
  });
  platform::closeContext(call);

  EXPECT_TRUE(destroyed);
  ASSERT_TRUE(windows);
  std::vector<std::string> owners;
  for (const auto& window : *windows) {
    if (const auto* owner = std::get_if<std::string>(&window.ownerName)) owners.push_back(*owner);
  }
  EXPECT_EQ(std::count(owners.begin(), owners.end(), "Front"), 1);
  EXPECT_EQ(std::count(owners.begin(), owners.end(), "Back"), 1);
  if (param().goneFromList) {
    EXPECT_EQ(std::count(owners.begin(), owners.end(), "Middle"), 0);
  }
  EXPECT_EQ(owners.front(), "Front");
}

// The stages each setting goes through: openbox lists its clients and holds each directly in
// its frame, so its copies have no search.
constexpr VanishCase kAfterTheRootTree{"after_the_root_tree", x11::ScanStage::kRootChildren, true};
constexpr VanishCase kAfterTheTopLevels{"after_the_top_levels", x11::ScanStage::kTopLevels, false};
constexpr VanishCase kDuringTheClientSearch{"during_the_client_search",
                                            x11::ScanStage::kClientSearch, false};
constexpr VanishCase kBeforeTheClientsProperties{"before_the_clients_properties",
                                                 x11::ScanStage::kClients, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, VanishOnXServer,
    testing::Values(std::tuple{WindowManager::kNone, kAfterTheRootTree},
                    std::tuple{WindowManager::kNone, kAfterTheTopLevels},
                    std::tuple{WindowManager::kNone, kDuringTheClientSearch},
                    std::tuple{WindowManager::kNone, kBeforeTheClientsProperties},
                    std::tuple{WindowManager::kOpenbox, kAfterTheRootTree},
                    std::tuple{WindowManager::kOpenbox, kAfterTheTopLevels},
                    std::tuple{WindowManager::kOpenbox, kBeforeTheClientsProperties}),
    caseName<VanishCase>);

// ----- The build -----------------------------------------------------------------------------------

// The desktop flavour depends on the system's X libraries and nothing of Xlib.
TEST(DesktopFlavour, DependsOnXcbAndNotOnXlib) {
  for (const auto& name : test::builtPlugins()) {
    const auto path = std::string(TTSREMOTE_DESKTOP_DIR) + "/lib" + name + ".so";
    if (!std::filesystem::exists(path)) continue;
    const auto dynamic = runCommand({"readelf", "-d", path}).output;
    EXPECT_NE(dynamic.find("[libxcb.so.1]"), std::string::npos) << path;
    EXPECT_NE(dynamic.find("[libxcb-xtest.so.0]"), std::string::npos) << path;
    EXPECT_EQ(dynamic.find("libX11"), std::string::npos) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OnXServer,
                         testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace ttsremote::x11test
