// Servers that do not behave: one that takes the connection and never answers, one that answers
// with junk, one that refuses, a stopped Xvfb, before and during a call; the authority file read
// without libXau; and the clipboard's large texts and long MULTIPLE requests.
//
// A plug-in whose streams are watched runs in a child process of its own, with its standard error
// going to a file: the test's own descriptors are never touched.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_library.h"
#include "harness.h"
#include "probe.h"
#include "support/loader.h"

// libXau's authority file name, counted on its way through: the backend must never ask for it.
// (The test executable exports its symbols, so libxcb's calls reach this one first.)
namespace {
std::atomic<int> authorityFileLookups{0};
}
extern "C" __attribute__((visibility("default"))) char* XauFileName() {
  ++authorityFileLookups;
  using Function = char* (*)();
  static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "XauFileName"));
  return real != nullptr ? real() : nullptr;
}

namespace ttsremote::x11test {
namespace {

// What a call on a server that does not answer may take: its pauses and the backend's deadlines
// (one answer's 1 s), with room for a loaded machine; a bound, not a measure of speed.
constexpr auto kReturnsWithin = std::chrono::seconds(5);
constexpr auto kChildPatience = std::chrono::seconds(15);
constexpr const char* kRefusal = "Authorization required, but no authorization protocol specified";
constexpr std::size_t kLargeText = 20 * 1024 * 1024;
constexpr int kMultiplePairs = 600;

bool inCi() { return std::getenv("CI") != nullptr; }

std::filesystem::path temporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ttsremote-x11-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a fake server does with each connection it takes.
enum class Behaviour { kSilent, kJunk, kRefuse, kSetupThenSilent };

// A setup that succeeds: one screen of 1024x768 with no depths, nothing else.
std::string setupSuccess() {
  std::string body(32 + 40, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(&body[at], &value, 4); };
  const auto put16 = [&](std::size_t at, std::uint16_t value) { std::memcpy(&body[at], &value, 2); };
  put32(4, 0x00200000);   // resource-id base
  put32(8, 0x001FFFFF);   // resource-id mask
  put16(18, 0xFFFF);      // longest request
  body[20] = 1;           // screens
  body[26] = 8;           // keycodes 8...
  body[27] = static_cast<char>(255);
  put32(32, 0x0000002B);  // the root
  put16(52, 1024);
  put16(54, 768);
  body[70] = 24;          // root depth
  std::string reply(8, '\0');
  reply[0] = 1;
  const std::uint16_t major = 11, words = static_cast<std::uint16_t>(body.size() / 4);
  std::memcpy(reply.data() + 2, &major, 2);
  std::memcpy(reply.data() + 6, &words, 2);
  return reply + body;
}

// A process listening on a free display's Unix socket, as an X server would.
class FakeServer {
 public:
  explicit FakeServer(Behaviour behaviour) {
    mkdir(kXSocketDirectory, 01777);
    for (int number = 180; number < 260; ++number) {
      const std::string path = std::string(kXSocketDirectory) + "/X" + std::to_string(number);
      if (access(path.c_str(), F_OK) == 0) continue;
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(fd, 16) != 0) {
        close(fd);
        continue;
      }
      path_ = path;
      display_ = ":" + std::to_string(number);
      pid_ = fork();
      if (pid_ == 0) serve(fd, behaviour);
      close(fd);
      return;
    }
  }
  ~FakeServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!path_.empty()) unlink(path_.c_str());
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  [[noreturn]] static void serve(int listener, Behaviour behaviour) {
    std::vector<int> kept;
    std::vector<int> answered;
    for (;;) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      char request[256];
      const ssize_t n = read(fd, request, sizeof request);
      if (n > 0 && behaviour == Behaviour::kSetupThenSilent) {
        // One client at a time: while one it set up is still there, a new one hears nothing.
        std::erase_if(answered, [](int open) {
          char unread[4096];
          for (;;) {  // what the client sent is never read; its end is
            const ssize_t got = recv(open, unread, sizeof unread, MSG_DONTWAIT);
            if (got <= 0) return got == 0 || errno != EAGAIN;
          }
        });
        if (answered.empty()) {
          const auto reply = setupSuccess();
          (void)!write(fd, reply.data(), reply.size());
          answered.push_back(fd);
        }
      } else if (n > 0 && behaviour == Behaviour::kJunk) {
        const std::string junk(64, '\xAB');
        (void)!write(fd, junk.data(), junk.size());
      } else if (n > 0 && behaviour == Behaviour::kRefuse) {
        std::string reason = std::string(kRefusal) + "\n";
        const std::size_t padded = (reason.size() + 3) / 4 * 4;
        std::string reply(8, '\0');
        reply[0] = 0;  // failed
        reply[1] = static_cast<char>(reason.size());
        const std::uint16_t major = 11, words = static_cast<std::uint16_t>(padded / 4);
        std::memcpy(reply.data() + 2, &major, 2);
        std::memcpy(reply.data() + 6, &words, 2);
        reason.resize(padded, '\0');
        reply += reason;
        (void)!write(fd, reply.data(), reply.size());
      }
      kept.push_back(fd);  // never closed: a silent server holds the line open
    }
  }

  std::string path_;
  std::string display_;
  pid_t pid_ = -1;
};

struct Outcome {
  std::int64_t result = 0;
  std::chrono::steady_clock::duration took{};
  std::string errors;  // what reached the child's standard error
  bool ended = false;
};

// Runs `call` in a child process with DISPLAY set and its standard error going to a file.
Outcome inChild(const std::string& display, const std::function<std::int64_t()>& call) {
  const auto directory = temporaryDirectory();
  const auto errors = directory / "stderr";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    setenv("DISPLAY", display.c_str(), 1);
    _exit(static_cast<int>(call() & 0xFF));
  }
  Outcome outcome;
  int status = 0;
  while (std::chrono::steady_clock::now() - start < kChildPatience) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      outcome.ended = WIFEXITED(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.took = std::chrono::steady_clock::now() - start;
  if (!outcome.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  outcome.result = static_cast<std::int8_t>(WEXITSTATUS(status));
  outcome.errors = readFile(errors);
  std::filesystem::remove_all(directory);
  return outcome;
}

std::int64_t runOrrimel() {
  test::Plugin orrimel("Orrimel", TTSREMOTE_DESKTOP_DIR);
  return orrimel.execute<std::int64_t()>()();
}

// The desktop probe's answer to "is there a usable display", as the host gets it.
std::optional<std::string> displayProblem() {
  void* probe = dlopen(X11_DESKTOP_PROBE, RTLD_NOW | RTLD_LOCAL);
  if (probe == nullptr) return "the probe did not load";
  const auto check = reinterpret_cast<probe::DisplayFunction>(dlsym(probe, probe::kDisplaySymbol));
  std::string problem;
  const bool usable = check != nullptr && check(&problem);
  dlclose(probe);
  if (usable) return std::nullopt;
  return problem;
}

struct HostileCase {
  const char* name;
  std::optional<Behaviour> fake;  // none: a real Xvfb, stopped
  const char* says;               // what the probe's line holds
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileServer : public testing::TestWithParam<HostileCase> {};

// Whatever the server does, the plug-in returns its no-editor result in bounded time and writes
// nothing to standard error; the probe says in one line what happened.
TEST_P(HostileServer, ThePlugInReturnsSilentlyAndTheProbeSaysWhy) {
  std::optional<FakeServer> fake;
  std::optional<XServer> real;
  std::string display;
  if (GetParam().fake) {
    fake.emplace(*GetParam().fake);
    display = fake->display();
    ASSERT_FALSE(display.empty()) << "no free display for the fake server";
  } else {
    try {
      real.emplace(WindowManager::kNone);
    } catch (const std::exception& error) {
      if (inCi()) FAIL() << error.what();
      GTEST_SKIP() << error.what();
    }
    display = real->display();
    real->pause();
  }

  const auto plugin = inChild(display, runOrrimel);
  ASSERT_TRUE(plugin.ended) << "the call did not return";
  EXPECT_EQ(plugin.result, 1);
  EXPECT_LT(plugin.took, kReturnsWithin);
  EXPECT_EQ(plugin.errors, "");

  const auto probe = inChild(display, [&] {
    const auto problem = displayProblem();
    std::fprintf(stdout, "%s", problem.value_or("usable").c_str());
    return problem ? 0 : 1;
  });
  EXPECT_TRUE(probe.ended);
  EXPECT_LT(probe.took, kReturnsWithin);
  EXPECT_EQ(probe.errors, "");
  setenv("DISPLAY", display.c_str(), 1);
  const auto problem = displayProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find(GetParam().says), std::string::npos) << *problem;
  EXPECT_EQ(problem->find('\n'), std::string::npos) << *problem;
  unsetenv("DISPLAY");
  if (real) real->resume();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServer,
    testing::Values(HostileCase{"never_answers", Behaviour::kSilent, "did not answer"},
                    HostileCase{"answers_junk", Behaviour::kJunk, "not X11"},
                    HostileCase{"refuses", Behaviour::kRefuse, kRefusal},
                    // One connection set up at a time, and then never a word.
                    HostileCase{"sets_up_one_then_never_answers", Behaviour::kSetupThenSilent,
                                "stopped answering"},
                    HostileCase{"stopped_xvfb", std::nullopt, "did not answer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoServer, TheProbeSaysWhatIsMissing) {
  const char* previous = std::getenv("DISPLAY");
  const std::string saved = previous != nullptr ? previous : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(displayProblem().value_or(""), "no DISPLAY is set");
  setenv("DISPLAY", ":32761", 1);
  EXPECT_NE(displayProblem().value_or("").find("no X server at :32761"), std::string::npos);
  if (previous != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

class RealServer : public testing::Test {
 protected:
  void start(const std::string& authorityFile = {}, bool resetWhenIdle = false) {
    try {
      server_.emplace(WindowManager::kNone, authorityFile, resetWhenIdle);
    } catch (const std::exception& error) {
      if (inCi()) FAIL() << error.what();
      GTEST_SKIP() << error.what();
    }
  }
  std::optional<XServer> server_;
};

// A server with one client slot left: the call takes one, and only one, and libxcb never has a
// word to say on standard error.
TEST(FullServer, OneFreeSlotIsEnoughForACall) {
  constexpr int kMaxClients = 64;
  std::optional<XServer> server;
  try {
    server.emplace(WindowManager::kNone, std::string(), false, kMaxClients);
  } catch (const std::exception& error) {
    if (inCi()) FAIL() << error.what();
    GTEST_SKIP() << error.what();
  }
  // The test's own clients take every slot but one (their refusal's words go to the test's own
  // standard error, which nothing reads).
  std::vector<xcb_connection_t*> clients;
  for (int i = 0; i < kMaxClients + 8; ++i) {
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      break;
    }
    clients.push_back(c);
  }
  ASSERT_FALSE(clients.empty());
  ASSERT_LT(clients.size(), static_cast<std::size_t>(kMaxClients + 8)) << "no limit to reach";
  xcb_disconnect(clients.back());
  clients.pop_back();
  Probe(server->display()).sync();  // the server has seen that client go

  const auto probe = inChild(server->display(), [] { return displayProblem() ? 0 : 1; });
  EXPECT_TRUE(probe.ended);
  EXPECT_EQ(probe.result, 1) << "the display was not usable";
  EXPECT_EQ(probe.errors, "");
  const auto plugin = inChild(server->display(), runOrrimel);
  EXPECT_TRUE(plugin.ended);
  EXPECT_EQ(plugin.result, 1);
  EXPECT_EQ(plugin.errors, "");
  for (auto* c : clients) xcb_disconnect(c);
}

// Thousands of windows, and a server that stops reading part-way through the first copy of the
// list: the copy's requests are paced by round trips, so the call gives the connection up at the
// deadline of one answer instead of waiting on a write without end.
TEST_F(RealServer, AServerThatStopsReadingEndsTheCopyAtADeadline) {
  constexpr int kWindows = 6000;
  constexpr long long kReadBeforeStopping = 30 * 1024;
  start();
  if (IsSkipped()) return;
  Probe probe;
  for (int i = 0; i < kWindows; ++i) probe.createBareWindow({i % 100, i / 100, 10, 10});
  SlowLink link(server_->display(), std::chrono::milliseconds(0));
  link.stopReadingAfter(kReadBeforeStopping);
  setenv("DISPLAY", link.display().c_str(), 1);
  const auto snapshot = runCommand({std::string(TTSREMOTE_BIN_DIR) + "/ttsremote", "snapshot"},
                                   std::chrono::milliseconds(kChildPatience));
  setenv("DISPLAY", server_->display().c_str(), 1);
  EXPECT_EQ(snapshot.status, 3) << "-1: it did not end";
}

// A bare server resets when its last client goes. The backend's own look at the server's answer
// must not be that last client while XCB connects: every call in a row finds the display.
TEST_F(RealServer, ABareServerThatResetsWhenIdleIsFoundByEveryCall) {
  start({}, true);
  if (IsSkipped()) return;
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(displayProblem(), std::nullopt);
  }
}

// A server stopped in the middle of a call: the call gives the connection up at the next answer
// that does not come, and goes on as without a display.
TEST_F(RealServer, AServerStoppedDuringTheCallCountsAsLost) {
  start();
  if (IsSkipped()) return;
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  Probe probe;
  std::int64_t result = 0;
  const auto begin = std::chrono::steady_clock::now();
  std::thread call([&] { result = driver.survive(0.5); });
  ASSERT_TRUE(eventually([&] { return probe.selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));
  server_->pause();
  call.join();
  const auto took = std::chrono::steady_clock::now() - begin;
  server_->resume();
  EXPECT_EQ(result, 3);  // a list before, none after
  EXPECT_LT(took, std::chrono::seconds(8)) << "the pause and the deadlines of two answers";
}

// ----- Nothing left held ----------------------------------------------------------------------

enum class Loss { kLateAfterKey, kLateAfterButton, kKilledDuringHold };
struct HeldCase {
  const char* name;
  Loss loss;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldOnXServer : public RealServer, public testing::WithParamInterface<HeldCase> {};

// The server keeps XTest's presses down after their client is gone: a call that loses its
// connection between a press and its release (an answer that comes too late, a connection the
// server breaks) sends the releases before it gives up, on a fresh connection where it must.
TEST_P(HeldOnXServer, NothingIsLeftHeld) {
  start();
  if (IsSkipped()) return;
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  Probe probe;
  SlowLink link(server_->display(), std::chrono::milliseconds(0));
  const bool late = GetParam().loss != Loss::kKilledDuringHold;
  const double before = late ? 1.0 : 0.0;
  const double hold = late ? 0.02 : 2.0;
  std::int64_t result = 0;
  setenv("DISPLAY", link.display().c_str(), 1);
  std::thread call([&] {
    result = driver.hold(before, hold, GetParam().loss == Loss::kLateAfterButton);
  });
  ASSERT_TRUE(eventually([&] { return probe.selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));
  if (late) {
    // The server still takes every request at once; its answers come after the call stopped
    // waiting for them.
    link.setDelay(std::chrono::seconds(3));
  } else {
    // While Command+B and the button are down, the server drops the call's connection.
    ASSERT_TRUE(eventually([&] { return !probe.heldKeys().empty() && !probe.heldButtons().empty(); }));
    probe.killClient(probe.selectionOwner("CLIPBOARD"));
  }
  call.join();
  setenv("DISPLAY", server_->display().c_str(), 1);
  EXPECT_EQ(result, 1);
  // Once the server has dropped the call's clipboard, it has read all the call sent.
  ASSERT_TRUE(eventually([&] { return probe.selectionOwner("CLIPBOARD") == XCB_WINDOW_NONE; }));
  EXPECT_EQ(probe.heldKeys(), std::vector<std::uint32_t>{});
  EXPECT_EQ(probe.heldButtons(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldOnXServer,
    testing::Values(HeldCase{"answer_too_late_after_key_down", Loss::kLateAfterKey},
                    HeldCase{"answer_too_late_after_button_down", Loss::kLateAfterButton},
                    HeldCase{"connection_killed_while_held", Loss::kKilledDuringHold}),
    [](const auto& info) { return std::string(info.param.name); });

std::string entry(std::uint16_t family, const std::string& address, const std::string& number,
                  const std::string& name, const std::string& data) {
  std::string out;
  const auto counted = [&](const std::string& field) {
    out.push_back(static_cast<char>(field.size() >> 8));
    out.push_back(static_cast<char>(field.size() & 0xFF));
    out += field;
  };
  out.push_back(static_cast<char>(family >> 8));
  out.push_back(static_cast<char>(family & 0xFF));
  counted(address);
  counted(number);
  counted(name);
  counted(data);
  return out;
}

std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

enum class AuthorityFile { kRightCookie, kWrongCookie, kRightCookieFarIn, kFifo, kDirectory };
struct AuthorityCase {
  const char* name;
  AuthorityFile file;
  bool viaXauthority;  // else .Xauthority in HOME
  const char* says;    // what the probe's line holds; none: the display is usable
};
void PrintTo(const AuthorityCase& c, std::ostream* os) { *os << c.name; }

class AuthorityOnXServer : public RealServer,
                           public testing::WithParamInterface<AuthorityCase> {};

// Many ssh -X logins leave an authority file of megabytes, with the cookie anywhere in it.
constexpr int kOtherHostsBefore = 60000;

// The backend finds the cookie in the authority file itself, never through libXau (whose file
// name buffer two threads would share), wherever it stands in the file; a refusal, or a file
// that is not a regular one (which it never waits on), comes back as a line, never on stderr.
TEST_P(AuthorityOnXServer, TheCookieIsFoundWithoutLibXau) {
  const auto directory = temporaryDirectory();
  const std::string cookie(16, '\x5A'), wrong(16, '\x33');
  const auto serverFile = directory / "server";
  std::ofstream(serverFile, std::ios::binary) << entry(65535, "", "", "MIT-MAGIC-COOKIE-1", cookie);
  start(serverFile.string());
  if (IsSkipped()) return;
  const auto number = server_->display().substr(1);
  const auto clientFile = GetParam().viaXauthority ? directory / "client" : directory / ".Xauthority";
  const auto kind = GetParam().file;
  if (kind == AuthorityFile::kFifo) {
    ASSERT_EQ(mkfifo(clientFile.c_str(), 0600), 0);
  } else if (kind == AuthorityFile::kDirectory) {
    std::filesystem::create_directory(clientFile);
  } else {
    std::ofstream out(clientFile, std::ios::binary);
    out << entry(256, "elsewhere", number, "MIT-MAGIC-COOKIE-1", wrong);  // another host's: passed
    if (kind == AuthorityFile::kRightCookieFarIn) {
      for (int i = 0; i < kOtherHostsBefore; ++i) {
        out << entry(256, "host-" + std::to_string(i), number, "MIT-MAGIC-COOKIE-1", wrong);
      }
    }
    out << entry(256, hostName(), number, "MIT-MAGIC-COOKIE-1",
                 kind == AuthorityFile::kWrongCookie ? wrong : cookie);
  }

  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* xauthority = std::getenv("XAUTHORITY");
  const std::string savedXauthority = xauthority != nullptr ? xauthority : "";
  if (GetParam().viaXauthority) {
    setenv("XAUTHORITY", clientFile.c_str(), 1);
  } else {
    unsetenv("XAUTHORITY");
    setenv("HOME", directory.c_str(), 1);
  }
  const int lookups = authorityFileLookups;
  const auto problem = displayProblem();
  const int lookupsAfter = authorityFileLookups;
  const auto child = inChild(server_->display(), runOrrimel);
  setenv("HOME", home.c_str(), 1);
  if (xauthority != nullptr) {
    setenv("XAUTHORITY", savedXauthority.c_str(), 1);
  } else {
    unsetenv("XAUTHORITY");
  }

  EXPECT_EQ(lookupsAfter, lookups) << "libXau was asked for the authority file";
  if (GetParam().says == nullptr) {
    EXPECT_FALSE(problem) << *problem;
  } else {
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(GetParam().says), std::string::npos) << *problem;
    EXPECT_EQ(problem->find('\n'), std::string::npos) << *problem;
  }
  EXPECT_TRUE(child.ended);
  EXPECT_EQ(child.result, 1);
  EXPECT_EQ(child.errors, "");
  std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthorityOnXServer,
    testing::Values(
        AuthorityCase{"cookie_in_home", AuthorityFile::kRightCookie, false, nullptr},
        AuthorityCase{"cookie_named_by_xauthority", AuthorityFile::kRightCookie, true, nullptr},
        AuthorityCase{"wrong_cookie", AuthorityFile::kWrongCookie, true, "refused the connection"},
        AuthorityCase{"cookie_after_megabytes", AuthorityFile::kRightCookieFarIn, true, nullptr},
        AuthorityCase{"fifo_named_by_xauthority", AuthorityFile::kFifo, true,
                      "is not a regular file"},
        AuthorityCase{"fifo_in_home", AuthorityFile::kFifo, false, "is not a regular file"},
        AuthorityCase{"directory", AuthorityFile::kDirectory, true, "is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two threads of one host, each making calls at once: every call gets the desktop.
TEST_F(RealServer, TwoThreadsConnectAtOnce) {
  start();
  if (IsSkipped()) return;
  const char* xauthority = std::getenv("XAUTHORITY");
  const std::string saved = xauthority != nullptr ? xauthority : "";
  unsetenv("XAUTHORITY");
  std::atomic<int> usable{0};
  const auto calls = [&] {
    for (int i = 0; i < 20; ++i) usable += displayProblem() ? 0 : 1;
  };
  std::thread first(calls), second(calls);
  first.join();
  second.join();
  if (xauthority != nullptr) setenv("XAUTHORITY", saved.c_str(), 1);
  EXPECT_EQ(usable, 40);
}

// A text far larger than one request is read whole by another program while the call waits.
TEST_F(RealServer, ALargeTextIsServedInParts) {
  if (!findProgram("xclip")) {
    if (inCi()) FAIL() << "xclip is not installed (CI: it is required)";
    GTEST_SKIP() << "xclip is not installed";
  }
  start();
  if (IsSkipped()) return;
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  std::string text(kLargeText, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  text.replace(kLargeText / 2, 6, "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本 in the middle
  std::int64_t result = 0;
  std::thread call([&] { result = driver.clipboard(text.c_str(), 4.0); });
  Probe probe;
  ASSERT_TRUE(eventually([&] { return probe.selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));
  const auto pasted = runCommand({"xclip", "-o", "-selection", "clipboard"}, std::chrono::seconds(4));
  const auto targets = runCommand({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
  call.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pasted.status, 0);
  EXPECT_EQ(pasted.output.size(), text.size());
  EXPECT_TRUE(pasted.output == text) << "the text differs";
  EXPECT_NE(targets.output.find("UTF8_STRING"), std::string::npos);
}

// One requestor that asks for the clipboard as STRING a hundred times and never takes a part:
// the call converts the text once, starts a bounded number of transfers, and its memory stays a
// small multiple of the text's (one conversion per request would take 800 MiB).
TEST_F(RealServer, ARequestorThatNeverReadsCostsBoundedMemory) {
  constexpr std::size_t kText = 8 * 1024 * 1024;
  constexpr int kRequests = 100;
  constexpr long kPeakLimitKiB = 160 * 1024;
  start();
  if (IsSkipped()) return;
  Probe probe;
  std::thread asker([&] {
    if (!eventually([&] { return probe.selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; })) return;
    xcb_connection_t* c = xcb_connect(server_->display().c_str(), nullptr);
    const auto atom = [&](const std::string& name) {
      auto* reply = xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
      const auto value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
      std::free(reply);
      return value;
    };
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto clipboard = atom("CLIPBOARD");
    for (int i = 0; i < kRequests; ++i) {
      xcb_convert_selection(c, window, clipboard, XCB_ATOM_STRING, atom("_TEST_" + std::to_string(i)),
                            XCB_CURRENT_TIME);
    }
    xcb_flush(c);
    Probe(server_->display()).sync();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // holds the window while the call runs
    xcb_disconnect(c);
  });
  const auto child = inChild(server_->display(), [&] {
    Driver driver;
    const std::string text(kText, 'x');
    const auto result = driver.clipboard(text.c_str(), 2.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%ld", usage.ru_maxrss);
    return result;
  });
  asker.join();
  ASSERT_TRUE(child.ended);
  EXPECT_EQ(child.result, 1);
  const long peak = std::atol(child.errors.c_str());
  EXPECT_GT(peak, 0) << child.errors;
  EXPECT_LT(peak, kPeakLimitKiB) << "peak resident memory, KiB";
}

// A MULTIPLE request with more pairs than fit the old limit: every pair answered, in order.
TEST_F(RealServer, ALongMultipleRequestIsAnsweredWhole) {
  start();
  if (IsSkipped()) return;
  Driver driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  std::int64_t result = 0;
  std::thread call([&] { result = driver.clipboard("many at once", 3.0); });
  Probe probe;
  ASSERT_TRUE(eventually([&] { return probe.selectionOwner("CLIPBOARD") != XCB_WINDOW_NONE; }));

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const auto atom = [&](const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const auto value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
  const auto utf8 = atom("UTF8_STRING"), targets = atom("TARGETS"), pair = atom("ATOM_PAIR");
  const auto multiple = atom("MULTIPLE"), clipboard = atom("CLIPBOARD"), list = atom("_TEST_LIST");
  std::vector<xcb_atom_t> pairs;
  for (int i = 0; i < kMultiplePairs; ++i) {
    pairs.push_back(i % 2 == 0 ? utf8 : targets);
    pairs.push_back(atom("_TEST_" + std::to_string(i)));
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, list, pair, 32,
                      static_cast<std::uint32_t>(pairs.size()), pairs.data());
  xcb_convert_selection(c, window, clipboard, multiple, list, XCB_CURRENT_TIME);
  xcb_flush(c);
  bool notified = false;
  xcb_atom_t answeredInto = XCB_ATOM_NONE;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!notified && std::chrono::steady_clock::now() < deadline) {
    auto* event = xcb_poll_for_event(c);
    if (event == nullptr) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
      notified = true;
      answeredInto = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
    }
    std::free(event);
  }
  ASSERT_TRUE(notified);
  EXPECT_EQ(answeredInto, list);
  auto* answer = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, list, pair, 0, 1 << 20), nullptr);
  ASSERT_NE(answer, nullptr);
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(answer)) / 4;
  ASSERT_EQ(count, pairs.size());
  const auto* back = static_cast<const xcb_atom_t*>(xcb_get_property_value(answer));
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(back[i], pairs[i]) << "pair " << i / 2;
  std::free(answer);
  auto* last = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, pairs[pairs.size() - 3], utf8, 0, 1024), nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(last)),
                        xcb_get_property_value_length(last)),
            "many at once");
  std::free(last);
  xcb_disconnect(c);
  call.join();
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace ttsremote::x11test
