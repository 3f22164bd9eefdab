#include "support/plugin.h"

#include <gtest/gtest.h>

#include <cstdio>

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
  EXPECT_EQ(sim::liveWindowLists(), 0u) << "window lists never released";
  EXPECT_EQ(sim::openContexts(), 0u) << "desktop contexts never closed";
  EXPECT_EQ(sim::badReleases(), 0u) << "releases of handles that were not live";
}

std::string pointText(platform::Point point) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.17g,%.17g)", point.x, point.y);
  return text;
}

std::string recordText(const sim::Record& r, const RecordStyle& style) {
  char buffer[64];
  const auto formatted = [&](const char* format, auto value) {
    std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer);
  };
  std::string text = style.nanosecondsFirst ? std::to_string(r.t) + " " : "";
  const bool mouse = r.mouseType == platform::kEventLeftMouseDown ||
                     r.mouseType == platform::kEventLeftMouseUp;
  switch (r.op) {
    case sim::Op::post:
      if (r.keyboard) {
        text += (r.down ? "key-down " : "key-up ") + formatted("0x%02X", unsigned{r.key});
      } else if (mouse) {
        text += (r.down ? "mouse-down " : "mouse-up ") + pointText(r.point);
      } else {
        text += sim::opName(r.op);  // an event the desktop never made
      }
      if (r.flags) {
        text += std::string(" ") + style.flagsLabel +
                formatted("0x%llX", static_cast<unsigned long long>(*r.flags));
      } else if (r.keyboard && style.noFlags != nullptr) {
        text += std::string(" ") + style.flagsLabel + style.noFlags;
      }
      if (r.suppressed) text += " suppressed";
      if (style.seconds) text += formatted(" t=%.6f", r.secondsAt());
      if (style.receiver) text += " to=" + r.to.value_or("-");
      return text;
    case sim::Op::windowList:
      text += sim::opName(r.op);
      if (style.windowCount) {
        text += " " + (r.windowCount ? std::to_string(*r.windowCount) : std::string("none"));
      }
      return text;
    case sim::Op::activate:
      return text + sim::opName(r.op) + " " + std::to_string(r.pid);
    case sim::Op::sleep:
      return text + sim::opName(r.op) + " " + std::to_string(sim::toNanoseconds(r.seconds));
    case sim::Op::moveCursor:
      return text + sim::opName(r.op) + " " + pointText(r.point) +
             (r.display == platform::kMainDisplayID ? "" : " display=" + std::to_string(r.display));
    case sim::Op::setClipboard:
      return text + sim::opName(r.op) + " " + r.text;
    case sim::Op::windowOpen:
    case sim::Op::windowClose:
      return text + sim::opName(r.op) + " " + r.windowId;
    default:
      return text + sim::opName(r.op);
  }
}

std::vector<std::string> postedSummary() {
  std::vector<std::string> lines;
  for (const auto& r : sim::posted()) {
    lines.push_back(recordText(r, {.seconds = true, .receiver = true, .noFlags = "none"}));
  }
  return lines;
}

}  // namespace ttsremote::test
