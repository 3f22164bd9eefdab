// The window list of one call on a real X server, with and without a window manager: the copies
// after the first, kept current by events, against fresh copies from other connections; where
// process ids come from; and what a call leaves behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform.h"
#include "x11.h"

namespace ttsremote::x11test {
namespace {

// Owners the random changes pick from.
const std::vector<std::string> kOwners{"Voicepeak", "SHAREVOX", "COEIROINK", "Other"};
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// How long the window manager may keep moving things before a change counts as settled.
constexpr auto kSettleGap = std::chrono::milliseconds(40);
constexpr int kSettleTries = 50;

bool inCi() { return std::getenv("CI") != nullptr; }

std::string cardinal(std::uint32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string wmClassOf(const std::string& owner) {
  return std::string("probe\0", 6) + owner + std::string(1, '\0');
}

std::string describe(const platform::Value& value) {
  if (std::holds_alternative<platform::Absent>(value)) return "absent";
  if (std::holds_alternative<platform::Other>(value)) return "other";
  if (const auto* text = std::get_if<std::string>(&value)) return '"' + *text + '"';
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  return std::to_string(std::get<double>(value));
}

std::string describe(const std::vector<x11::TopLevelWindow>& windows) {
  std::ostringstream out;
  for (const auto& w : windows) {
    out << std::hex << "  frame 0x" << w.frame << " client 0x" << w.client << std::dec << " owner "
        << describe(w.ownerName) << " pid " << describe(w.ownerPID);
    if (const auto* b = std::get_if<platform::BoundsDictionary>(&w.bounds)) {
      out << " at " << describe(b->x) << "," << describe(b->y) << " " << describe(b->width) << "x"
          << describe(b->height);
    }
    out << '\n';
  }
  return out.str();
}

// A call's context, closed when this goes away.
class Call {
 public:
  Call() : context_(platform::openContext()) {}
  ~Call() { platform::closeContext(context_); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  std::optional<std::vector<x11::TopLevelWindow>> copy() { return x11::topLevelWindows(context_); }
  std::optional<std::vector<x11::TopLevelWindow>> copyFor(const std::string& owner) {
    return x11::topLevelWindowsFor(context_, owner);
  }

 private:
  platform::Context* context_;
};

std::optional<std::vector<x11::TopLevelWindow>> freshCopy() { return Call().copy(); }

class ListOnXServer : public testing::TestWithParam<WindowManager> {
 protected:
  void SetUp() override {
    try {
      server_.emplace(GetParam());
    } catch (const std::exception& error) {
      if (inCi()) FAIL() << error.what() << " (CI: the X server is required)";
      GTEST_SKIP() << error.what() << "; install xvfb and openbox to run the desktop tests";
    }
    local_.emplace();
    remote_.emplace(server_->tcpDisplay());
    ASSERT_TRUE(local_->connected());
    ASSERT_TRUE(remote_->connected());
  }

  void TearDown() override {
    children_.clear();
    remote_.reset();
    local_.reset();
    server_.reset();
  }

  bool managed() const { return GetParam() == WindowManager::kOpenbox; }

  // A fresh copy once the window manager has stopped moving things: two copies alike, a while
  // apart.
  std::optional<std::vector<x11::TopLevelWindow>> settledCopy() {
    auto last = freshCopy();
    for (int i = 0; i < kSettleTries; ++i) {
      if (!managed()) return last;
      std::this_thread::sleep_for(kSettleGap);
      auto next = freshCopy();
      if (next == last) return next;
      last = std::move(next);
    }
    return last;
  }

  // The call's kept copy, taken between two settled fresh copies that agree.
  void expectKeptEqualsFresh(Call& call, const std::string& what) {
    for (int i = 0; i < kSettleTries; ++i) {
      const auto before = settledCopy();
      const auto kept = call.copy();
      const auto after = freshCopy();
      if (before != after) continue;  // the window manager moved on meanwhile
      ASSERT_TRUE(kept) << what;
      ASSERT_TRUE(before) << what;
      ASSERT_EQ(*kept, *before) << what << "\nkept:\n" << describe(*kept) << "fresh:\n"
                                << describe(*before);
      return;
    }
    FAIL() << what << ": the desktop did not settle";
  }

  std::optional<XServer> server_;
  std::optional<Probe> local_;
  std::optional<Probe> remote_;
  std::vector<Child> children_;
};

// The random changes, applied through the local connection to windows of both connections.
class Changes {
 public:
  Changes(Probe& local, Probe& remote, bool managed, unsigned seed)
      : local_(local), remote_(remote), managed_(managed), random_(seed) {}

  // A top-level window of either connection, mapped or not, with its own properties.
  void create() {
    auto& probe = pick(2) == 0 ? local_ : remote_;
    const auto window = probe.createBareWindow(randomGeometry());
    probe.setProperty(window, "WM_CLASS", "STRING", 8, wmClassOf(owner()));
    if (pick(3) > 0) {
      probe.setProperty(window, "_NET_WM_PID", "CARDINAL", 32, cardinal(1000 + pick(50)));
    }
    if (pick(4) == 0) local_.unmap(window);
    topLevels_.push_back(window);
  }

  // Without a window manager: a frame made by hand, its client one level inside (WM_STATE).
  void createFrame() {
    auto& probe = pick(2) == 0 ? local_ : remote_;
    const auto at = randomGeometry();
    const auto frame = probe.createBareWindow(at);
    const auto client = probe.createChildWindow(frame, {2, 20, at.width - 4, at.height - 22});
    probe.setProperty(client, "WM_STATE", "WM_STATE", 32, cardinal(1) + cardinal(0));
    probe.setProperty(client, "WM_CLASS", "STRING", 8, wmClassOf(owner()));
    probe.setProperty(client, "_NET_WM_PID", "CARDINAL", 32, cardinal(2000 + pick(50)));
    frames_.push_back({frame, client});
  }

  // One change of the kinds a desktop makes, on a window picked at random.
  std::string apply() {
    if (topLevels_.empty() || pick(12) == 0) {
      create();
      return "create";
    }
    if (!managed_ && pick(10) == 0) {
      if (frames_.empty() || pick(2) == 0) {
        createFrame();
        return "create a frame";
      }
      return frameChange();
    }
    const auto window = topLevels_[pick(topLevels_.size())];
    switch (pick(11)) {
      case 0:
        local_.map(window);
        return "map";
      case 1:
        local_.unmap(window);
        return "unmap";
      case 2:
        local_.destroy(window);
        topLevels_.erase(std::find(topLevels_.begin(), topLevels_.end(), window));
        return "destroy";
      case 3: {
        const auto at = randomGeometry();
        local_.move(window, static_cast<int>(at.x), static_cast<int>(at.y));
        return "move";
      }
      case 4: {
        const auto at = randomGeometry();
        local_.resize(window, static_cast<int>(at.width), static_cast<int>(at.height));
        return "resize";
      }
      case 5:
        local_.restack(window, pick(2) == 0 ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW);
        return "raise or lower";
      case 6: {
        const auto sibling = topLevels_[pick(topLevels_.size())];
        if (sibling == window || managed_) return "nothing";  // siblings differ under frames
        local_.restack(window, XCB_STACK_MODE_ABOVE, sibling);
        return "restack above a sibling";
      }
      case 7:
        local_.setProperty(window, "WM_CLASS", "STRING", 8, wmClassOf(owner()));
        return "rename";
      case 8:
        local_.deleteProperty(window, "WM_CLASS");
        return "strip WM_CLASS";
      case 9:
        local_.setProperty(window, "_NET_WM_PID", "CARDINAL", 32, cardinal(3000 + pick(50)));
        return "give _NET_WM_PID";
      default:
        local_.deleteProperty(window, "_NET_WM_PID");
        return "strip _NET_WM_PID";
    }
  }

  void sync() {
    local_.sync();
    remote_.sync();
  }

 private:
  struct Frame {
    xcb_window_t frame, client;
  };

  std::string frameChange() {
    auto& f = frames_[pick(frames_.size())];
    switch (pick(5)) {
      case 0:
        local_.deleteProperty(f.client, "WM_STATE");
        return "strip WM_STATE";
      case 1:
        local_.setProperty(f.client, "WM_STATE", "WM_STATE", 32, cardinal(1) + cardinal(0));
        return "give WM_STATE";
      case 2:
        local_.reparent(f.client, local_.root(), 30, 30);
        return "reparent the client to the root";
      case 3: {
        const auto& other = frames_[pick(frames_.size())];
        local_.reparent(f.client, other.frame, 2, 20);
        return "reparent the client into a frame";
      }
      default:
        local_.setProperty(f.client, "WM_CLASS", "STRING", 8, wmClassOf(owner()));
        return "rename the client";
    }
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::string owner() { return kOwners[pick(kOwners.size())]; }
  Geometry randomGeometry() {
    return {static_cast<std::int64_t>(pick(kScreenWidth - 200)),
            static_cast<std::int64_t>(pick(kScreenHeight - 150)),
            static_cast<std::int64_t>(60 + pick(300)), static_cast<std::int64_t>(40 + pick(200))};
  }

  Probe& local_;
  Probe& remote_;
  bool managed_;
  std::mt19937 random_;
  std::vector<xcb_window_t> topLevels_;
  std::vector<Frame> frames_;
};

// Between the copies of one call, windows change at random, one at a time and in bursts; after
// each change the call's copy is, entry for entry, what a fresh copy from another connection is.
TEST_P(ListOnXServer, EveryLaterCopyEqualsAFreshOne) {
  const int steps = managed() ? 80 : 300;
  Changes changes(*local_, *remote_, managed(), 1300 + static_cast<unsigned>(GetParam()));
  for (int i = 0; i < 6; ++i) changes.create();
  if (!managed()) changes.createFrame();
  changes.sync();

  Call call;
  expectKeptEqualsFresh(call, "the first copy");
  for (int step = 0; step < steps; ++step) {
    const int burst = step % 5 == 4 ? 6 : 1;
    std::string what = "step " + std::to_string(step) + ":";
    for (int k = 0; k < burst; ++k) what += " " + changes.apply();
    changes.sync();
    expectKeptEqualsFresh(call, what);
    if (HasFatalFailure()) return;
  }
}

// The entries of one owner name, in list order.
std::vector<x11::TopLevelWindow> named(const std::vector<x11::TopLevelWindow>& windows,
                                       const std::string& owner) {
  std::vector<x11::TopLevelWindow> out;
  for (const auto& w : windows) {
    if (w.ownerName == platform::Value{owner}) out.push_back(w);
  }
  return out;
}

// A scan's copy reads the rest only for its owner name's windows, yet holds of that name what the
// whole copy holds, entry for entry, in order: as a call's first copy, and as its kept copy while
// windows change at random between the looks.
TEST_P(ListOnXServer, AScansCopyHoldsTheWholeCopysEntriesOfItsName) {
  const int steps = managed() ? 40 : 150;
  Changes changes(*local_, *remote_, managed(), 1800 + static_cast<unsigned>(GetParam()));
  for (int i = 0; i < 10; ++i) changes.create();
  if (!managed()) {
    for (int i = 0; i < 3; ++i) changes.createFrame();
  }
  changes.sync();

  Call kept;
  for (int step = 0; step <= steps; ++step) {
    std::string what = "step " + std::to_string(step) + ":";
    if (step > 0) what += " " + changes.apply();
    changes.sync();
    bool compared = false;
    for (int i = 0; i < kSettleTries && !compared; ++i) {
      const auto before = settledCopy();
      const auto keptCopy = kept.copyFor(kOwners.front());
      std::vector<std::optional<std::vector<x11::TopLevelWindow>>> firsts;
      for (const auto& owner : kOwners) firsts.push_back(Call().copyFor(owner));
      if (before != freshCopy()) continue;  // the window manager moved on meanwhile
      compared = true;
      ASSERT_TRUE(before && keptCopy) << what;
      EXPECT_EQ(named(*keptCopy, kOwners.front()), named(*before, kOwners.front()))
          << what << " (kept)\nscan's:\n" << describe(*keptCopy) << "whole:\n"
          << describe(*before);
      for (std::size_t o = 0; o < kOwners.size(); ++o) {
        ASSERT_TRUE(firsts[o]) << what;
        EXPECT_EQ(named(*firsts[o], kOwners[o]), named(*before, kOwners[o]))
            << what << " (" << kOwners[o] << ")\nscan's:\n" << describe(*firsts[o])
            << "whole:\n" << describe(*before);
      }
    }
    ASSERT_TRUE(compared) << what << ": the desktop did not settle";
    if (HasFailure()) return;
  }
}

// Nothing that the call selected is left once it ends: the server's masks on the root and on a
// window the call read are what they were before.
TEST_P(ListOnXServer, ACallLeavesNoSelectedEventsBehind) {
  const auto window = local_->createWindow("Voicepeak", 77, {20, 20, 200, 100});
  ASSERT_TRUE(eventually([&] {
    const auto frame = local_->frameOf(window);
    return frame && local_->viewable(*frame) && (!managed() || *frame != window);
  }));
  const auto root = local_->allEventMasks(local_->root());
  const auto own = local_->allEventMasks(window);
  {
    Call call;
    ASSERT_TRUE(call.copy());
    local_->move(window, 40, 40);
    local_->sync();
    ASSERT_TRUE(call.copy());
    if (!managed()) {
      EXPECT_NE(local_->allEventMasks(window), own) << "the call watches the window it read";
    }
  }
  EXPECT_TRUE(eventually([&] {
    return local_->allEventMasks(local_->root()) == root && local_->allEventMasks(window) == own;
  }));
}

struct PidCase {
  const char* name;
  bool overTcp;                          // the client is one whose process the server cannot know
  std::optional<std::uint32_t> netWmPid;
  bool expectOwnPid;                     // else the property's value, or absent without it
};
void PrintTo(const PidCase& c, std::ostream* os) { *os << c.name; }

class PidOnXServer : public testing::TestWithParam<PidCase> {};

// A window's process comes from the server (X-Resource) where it knows the client's; only where
// it does not, from the window's _NET_WM_PID.
TEST_P(PidOnXServer, TheServerKnowsTheProcessBeforeTheWindowSays) {
  std::optional<XServer> server;
  try {
    server.emplace(WindowManager::kNone);
  } catch (const std::exception& error) {
    if (inCi()) FAIL() << error.what();
    GTEST_SKIP() << error.what();
  }
  Probe probe(GetParam().overTcp ? server->tcpDisplay() : std::string());
  ASSERT_TRUE(probe.connected());
  const auto window = probe.createBareWindow({10, 10, 100, 100});
  probe.setProperty(window, "WM_CLASS", "STRING", 8, wmClassOf("Voicepeak"));
  if (GetParam().netWmPid) {
    probe.setProperty(window, "_NET_WM_PID", "CARDINAL", 32, cardinal(*GetParam().netWmPid));
  }

  const auto windows = freshCopy();
  ASSERT_TRUE(windows);
  const auto found = std::find_if(windows->begin(), windows->end(),
                                  [&](const auto& w) { return w.client == window; });
  ASSERT_NE(found, windows->end());
  const platform::Value expected =
      GetParam().expectOwnPid ? platform::Value{std::int64_t{getpid()}}
      : GetParam().netWmPid   ? platform::Value{std::int64_t{*GetParam().netWmPid}}
                              : platform::Value{platform::Absent{}};
  EXPECT_EQ(found->ownerPID, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PidOnXServer,
    testing::Values(PidCase{"local_agrees", false, static_cast<std::uint32_t>(getpid()), true},
                    PidCase{"local_says_otherwise", false, 4242, true},
                    PidCase{"local_without_the_property", false, std::nullopt, true},
                    PidCase{"tcp_with_the_property", true, 4242, false},
                    PidCase{"tcp_without_the_property", true, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A client in a pid namespace of its own says it is process 1; the entry has its real pid.
TEST(SandboxedClientOnXServer, IsListedWithItsRealPid) {
  const auto unshare = findProgram("unshare");
  if (!unshare || runCommand({*unshare, "--pid", "--fork", "true"}).status != 0) {
    GTEST_SKIP() << "no pid namespaces here (unshare --pid needs the privilege)";
  }
  std::optional<XServer> server;
  try {
    server.emplace(WindowManager::kNone);
  } catch (const std::exception& error) {
    if (inCi()) FAIL() << error.what();
    GTEST_SKIP() << error.what();
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "ttsremote-x11-sandbox-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string directory = pattern;
  const Log log(directory + "/editor.log");
  Child sandbox({*unshare, "--pid", "--fork", "--kill-child", X11_STANDIN_EDITOR, "--owner", "Sandboxed", "--log",
                 log.path().string()});
  const auto mapped = log.waitForEvent("map", "main");
  ASSERT_TRUE(mapped);
  std::ifstream children("/proc/" + std::to_string(sandbox.pid()) + "/task/" +
                         std::to_string(sandbox.pid()) + "/children");
  std::int64_t realPid = 0;
  children >> realPid;
  ASSERT_GT(realPid, 1);

  const auto windows = freshCopy();
  ASSERT_TRUE(windows);
  const auto found = std::find_if(windows->begin(), windows->end(), [](const auto& w) {
    return w.ownerName == platform::Value{std::string("Sandboxed")};
  });
  ASSERT_NE(found, windows->end());
  EXPECT_EQ(found->ownerPID, platform::Value{realPid});
  sandbox = Child();
  std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ListOnXServer,
                         testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
                         [](const auto& info) {
                           return info.param == WindowManager::kNone ? "no_wm" : "openbox";
                         });

}  // namespace
}  // namespace ttsremote::x11test
