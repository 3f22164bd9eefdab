// `snapshot --picture` on a real X server (Xvfb, with and without openbox): the windows are drawn
// where xwininfo says they are, front one last, the editors marked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "run_host.h"
#include "svg.h"
#include "x11/harness.h"

namespace ttsremote::test {
namespace {

using x11test::Geometry;
using x11test::Probe;
using x11test::WindowManager;
using x11test::XServer;

bool inCi() { return std::getenv("CI") != nullptr; }

// xwininfo's outer box of a window: its position and size with the border.
std::optional<Box> xwininfoBox(const std::string& id) {
  const auto result = x11test::runCommand({"xwininfo", "-id", id});
  if (result.status != 0) return std::nullopt;
  const auto field = [&](const char* name) {
    const std::regex pattern(std::string(name) + ":\\s+(-?\\d+)");
    std::smatch match;
    return std::regex_search(result.output, match, pattern) ? std::stod(match[1]) : -1e9;
  };
  const double border = field("Border width");
  return Box{field("Absolute upper-left X") - border, field("Absolute upper-left Y") - border,
             field("Width") + 2 * border, field("Height") + 2 * border};
}

class SnapshotPicture : public testing::TestWithParam<WindowManager> {};

TEST_P(SnapshotPicture, DrawsTheRealWindowsWhereXwininfoSeesThem) {
  if (!x11test::findProgram("xwininfo")) {
    if (inCi()) FAIL() << "xwininfo is not installed (CI: it is required)";
    GTEST_SKIP() << "xwininfo is not installed";
  }
  std::optional<XServer> server;
  try {
    server.emplace(GetParam());
  } catch (const std::exception& error) {
    if (inCi()) FAIL() << error.what() << " (CI: the X server is required)";
    GTEST_SKIP() << error.what();
  }
  Probe probe;
  ASSERT_TRUE(probe.connected());
  const auto other = probe.createWindow("Other", 4100, {420, 300, 500, 260});
  const auto editor = probe.createWindow("COEIROINK", 4200, {60, 80, 640, 480});
  // Both on screen, each framed where a window manager frames it (openbox's own helper window
  // counts among the root's children too, so their number alone says nothing).
  const bool managed = GetParam() == WindowManager::kOpenbox;
  ASSERT_TRUE(x11test::eventually([&] {
    for (const auto window : {other, editor}) {
      const auto frame = probe.frameOf(window);
      if (!frame || !probe.viewable(*frame) || (managed && *frame == window)) return false;
    }
    return true;
  }));

  const auto picture = std::filesystem::temp_directory_path() /
                       ("ttsremote-snapshot-" + std::to_string(::getpid()) + ".svg");
  const auto run = runHost({"snapshot", "--picture", picture.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto content = contentOf(SvgDocument::load(picture.string()));
  std::filesystem::remove(picture);

  ASSERT_EQ(content.windows.size(), 2u);
  for (const auto& w : content.windows) {
    const auto box = xwininfoBox(w.id);
    ASSERT_TRUE(box) << w.id;
    EXPECT_EQ(w.bounds, *box) << w.label;
  }
  // Back to front: the editor, created last, is in front and drawn last. The server knows the
  // process of the connection that made them, this test's.
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(content.windows[0].label, "Other (pid " + pid + ")");
  EXPECT_EQ(content.windows[1].label, "COEIROINK (pid " + pid + "), target");
  EXPECT_TRUE(content.windows[1].target);
  EXPECT_FALSE(content.windows[0].target);
  ASSERT_EQ(content.cursors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OnXServer, SnapshotPicture,
                         testing::Values(WindowManager::kNone, WindowManager::kOpenbox),
                         [](const testing::TestParamInfo<WindowManager>& info) {
                           return std::string(info.param == WindowManager::kNone ? "NoWindowManager"
                                                                                 : "Openbox");
                         });

}  // namespace
}  // namespace ttsremote::test
