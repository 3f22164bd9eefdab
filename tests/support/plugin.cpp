#include "support/plugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace ttsremote::test {

sim::Window window(std::string id, std::string owner, std::int32_t pid, std::int64_t x,
                   std::int64_t y, std::int64_t width, std::int64_t height) {
  return {std::move(id),
          {std::move(owner), std::int64_t{pid}, platform::BoundsDictionary{x, y, width, height}}};
}

void setUpDesktop(const std::vector<sim::Window>& windows) {
  sim::reset();
  sim::DesktopState state;
  state.windows = windows;
  state.applications = sim::applicationsOf(windows);
  if (!state.applications.empty()) state.front = state.applications.front().pid;
  state.cursor = {720, 450};
  sim::setDesktop(state);
}

void setUpEditorDesktop(const std::string& owner, std::int64_t x, std::int64_t y,
                        std::int64_t width, std::int64_t height) {
  setUpDesktop({window("host", "ttsremote", kHostPid, 0, 0, 400, 300),
                window("main", owner, kEditorPid, x, y, width, height)});
}

std::vector<sim::Record> recordsOf(sim::Op op) {
  std::vector<sim::Record> result;
  for (const auto& r : sim::record()) {
    if (r.op == op) result.push_back(r);
  }
  return result;
}

void expectReleased() {
  EXPECT_EQ(sim::liveSources(), 0u) << "event sources never released";
  EXPECT_EQ(sim::liveEvents(), 0u) << "events never released";
  EXPECT_EQ(sim::openContexts(), 0u) << "desktop contexts never closed";
  EXPECT_EQ(sim::badReleases(), 0u) << "releases of handles that were not live";
}

std::vector<std::string> postedSummary() {
  std::vector<std::string> lines;
  for (const auto& r : sim::posted()) {
    char line[256];
    if (r.keyboard) {
      char flags[32] = "none";
      if (r.flags) std::snprintf(flags, sizeof flags, "0x%llX", static_cast<unsigned long long>(*r.flags));
      std::snprintf(line, sizeof line, "%s 0x%02X flags=%s t=%.6f to=%s",
                    r.down ? "key-down" : "key-up", r.key, flags, r.secondsAt(),
                    r.to.value_or("-").c_str());
    } else {
      std::snprintf(line, sizeof line, "%s (%g,%g) t=%.6f to=%s",
                    r.down ? "mouse-down" : "mouse-up", r.point.x, r.point.y, r.secondsAt(),
                    r.to.value_or("-").c_str());
    }
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace ttsremote::test
