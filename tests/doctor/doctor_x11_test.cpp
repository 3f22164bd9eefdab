// `ttsremote doctor` on a real X server (Xvfb), run as a person runs it: what it finds with a
// window whose class differs only in case, with and without a clipboard manager, with a minimised
// editor under openbox, and with no display at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "run_host.h"
#include "x11/harness.h"

namespace ttsremote::test {
namespace {

using x11test::Child;
using x11test::Probe;
using x11test::WindowManager;
using x11test::XServer;

// What the windows' _NET_WM_PID says; the window list takes the server's own word where it has
// one: the process of the connection that made them, this test's.
constexpr std::uint32_t kEditorPid = 4321;

bool inCi() { return std::getenv("CI") != nullptr; }

#define START_X_SERVER(server, manager)                                          \
  std::optional<XServer> server;                                                 \
  try {                                                                          \
    server.emplace(manager);                                                     \
  } catch (const std::exception& error) {                                        \
    if (inCi()) FAIL() << error.what() << " (CI: the X server is required)";     \
    GTEST_SKIP() << error.what();                                                \
  }

bool anyLine(const HostRun& run, const std::string& start, const std::vector<std::string>& parts) {
  for (const auto& line : linesOf(run.out)) {
    if (line.rfind(start, 0) != 0) continue;
    bool all = true;
    for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

void expectEveryLineAFinding(const HostRun& run) {
  ASSERT_FALSE(run.out.empty());
  for (const auto& line : linesOf(run.out)) {
    const bool finding = line.rfind("ok ", 0) == 0 || line.rfind("warning ", 0) == 0 ||
                         line.rfind("problem ", 0) == 0;
    EXPECT_TRUE(finding) << line;
  }
}

// DISPLAY as a case needs it, put back afterwards.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) previous_ = old;
    if (value == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", value, 1);
    }
  }
  ~DisplayVariable() {
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST(DoctorNoDisplay, SaysSoInOneLineAndFails) {
  for (const char* display : {static_cast<const char*>(nullptr), ":4093"}) {
    const DisplayVariable variable(display);
    const auto run = runHost({"doctor"});
    EXPECT_EQ(run.status, 1) << run.err;
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].rfind("problem  no X display: ", 0), 0u) << lines[0];
    const auto json = runHost({"doctor", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["topic"], "display");
  }
}

TEST(DoctorOnXServer, NamesAClassThatDiffersOnlyInCaseAndTheMissingClipboardManager) {
  START_X_SERVER(server, WindowManager::kNone);
  Probe probe;
  ASSERT_TRUE(probe.connected());
  const auto window = probe.createWindow("coeiroink", kEditorPid, {50, 60, 700, 500});
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", window);

  const auto run = runHost({"doctor"});
  EXPECT_EQ(run.status, 1) << run.out;
  expectEveryLineAFinding(run);
  EXPECT_TRUE(anyLine(run, "problem ",
                      {"\"COEIROINK\" is not on screen, but window " + std::string(id) + " of pid " + std::to_string(::getpid()),
                       "WM_CLASS \"probe\", \"coeiroink\"", "differs in case",
                       "libDravossi, libGorvath, libIstrel, libJorvane and libLunsett"}))
      << run.out;
  EXPECT_TRUE(anyLine(run, "warning ", {"no clipboard manager", "libBrennick and libCalvaro"})) << run.out;
  EXPECT_TRUE(anyLine(run, "ok ", {"XTest"})) << run.out;

  const auto json = runHost({"doctor", "--json", "libGorvath"});
  EXPECT_EQ(json.status, 1);
  bool nearMiss = false;
  for (const auto& line : linesOf(json.out)) {
    const auto record = nlohmann::json::parse(line);
    if (record["topic"] == "editor" && record.contains("nearMiss")) {
      nearMiss = true;
      EXPECT_EQ(record["level"], "problem");
      EXPECT_EQ(record["nearMiss"]["wmClass"], (nlohmann::json{"probe", "coeiroink"}));
      EXPECT_EQ(record["plugins"], (nlohmann::json{"libGorvath"}));
    }
  }
  EXPECT_TRUE(nearMiss) << json.out;
}

// Hundreds of windows without a class, and a server that stops reading part-way through the
// look: the doctor says the look was cut short, and no finding but the display's reads "ok".
TEST(DoctorOnXServer, ALookCutShortSaysSoAndNothingReadsOk) {
  constexpr int kUnnamedWindows = 400;
  constexpr long long kReadBeforeStopping = 6 * 1024;
  START_X_SERVER(server, WindowManager::kNone);
  Probe probe;
  ASSERT_TRUE(probe.connected());
  for (int i = 0; i < kUnnamedWindows; ++i) probe.createBareWindow({i % 20, i / 20, 10, 10});
  x11test::SlowLink link(server->display(), std::chrono::milliseconds(0));
  link.stopReadingAfter(kReadBeforeStopping);
  const DisplayVariable variable(link.display().c_str());
  const auto run = runHost({"doctor", "libLunsett"});
  expectEveryLineAFinding(run);
  EXPECT_TRUE(anyLine(run, "warning ", {"the look at the desktop was cut short"})) << run.out;
  for (const auto& line : linesOf(run.out)) {
    if (line.rfind("ok ", 0) == 0) EXPECT_NE(line.find("X display"), std::string::npos) << line;
  }
}

TEST(DoctorOnXServer, NothingInTheWayWithTheEditorOnScreenAndAClipboardManager) {
  START_X_SERVER(server, WindowManager::kNone);
  Probe probe;
  ASSERT_TRUE(probe.connected());
  const auto log = std::filesystem::temp_directory_path() /
                   ("ttsremote-doctor-manager-" + std::to_string(::getpid()) + ".log");
  Child manager({X11_CLIPBOARD_MANAGER, "--log", log.string()});
  ASSERT_TRUE(x11test::eventually([&] { return probe.selectionOwner("CLIPBOARD_MANAGER") != 0; }));
  probe.createWindow("VoiSona Talk", kEditorPid, {50, 60, 700, 500});

  const auto run = runHost({"doctor", "libCalvaro"});
  EXPECT_EQ(run.status, 0) << run.out;
  expectEveryLineAFinding(run);
  EXPECT_TRUE(anyLine(run, "ok ", {"a clipboard manager (window 0x", "libCalvaro"})) << run.out;
  EXPECT_TRUE(anyLine(run, "ok ", {"\"VoiSona Talk\" is on screen: 1 window of pid " + std::to_string(::getpid())})) << run.out;
  EXPECT_FALSE(anyLine(run, "problem ", {})) << run.out;
  std::filesystem::remove(log);
}

TEST(DoctorOnXServer, AMinimisedEditorUnderOpenboxIsANearMiss) {
  if (!x11test::findProgram("xdotool")) {
    if (inCi()) FAIL() << "xdotool is not installed (CI: it is required)";
    GTEST_SKIP() << "xdotool is not installed";
  }
  START_X_SERVER(server, WindowManager::kOpenbox);
  Probe probe;
  ASSERT_TRUE(probe.connected());
  const auto window = probe.createWindow("COEIROINK", kEditorPid, {50, 60, 700, 500});
  std::optional<xcb_window_t> frame;
  ASSERT_TRUE(x11test::eventually([&] {
    frame = probe.frameOf(window);
    return frame && *frame != window && probe.viewable(*frame);
  }));
  ASSERT_EQ(x11test::runCommand({"xdotool", "windowminimize", std::to_string(window)}).status, 0);
  // openbox unmaps the client, then its frame: the window list follows the frame.
  ASSERT_TRUE(x11test::eventually([&] { return !probe.viewable(*frame); }));

  const auto run = runHost({"doctor", "libDravossi"});
  EXPECT_EQ(run.status, 1) << run.out;
  expectEveryLineAFinding(run);
  EXPECT_TRUE(anyLine(run, "problem ", {"\"COEIROINK\" is not on screen", "(minimised", "it is minimised"}))
      << run.out;
  // By its frame's id, as the window list and `snapshot` name windows, not by the client's.
  char frameId[16];
  std::snprintf(frameId, sizeof frameId, "0x%08x", *frame);
  EXPECT_TRUE(anyLine(run, "problem ", {"\"COEIROINK\" is not on screen, but window " + std::string(frameId)}))
      << run.out;
  EXPECT_TRUE(anyLine(run, "ok ", {"window manager \"Openbox\" announces _NET_ACTIVE_WINDOW"})) << run.out;
}

}  // namespace
}  // namespace ttsremote::test
