#include "timeline.h"

#include <cstdio>

namespace ttsremote::test {
namespace {

std::string pointText(platform::Point point) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.17g,%.17g)", point.x, point.y);
  return text;
}

std::string posted(const sim::Record& r) {
  if (!r.keyboard) return std::string(r.down ? "mouse-down " : "mouse-up ") + pointText(r.point);
  char text[64];
  if (r.flags) {
    std::snprintf(text, sizeof text, "%s 0x%02X 0x%llX", r.down ? "key-down" : "key-up", r.key,
                  static_cast<unsigned long long>(*r.flags));
  } else {
    std::snprintf(text, sizeof text, "%s 0x%02X -", r.down ? "key-down" : "key-up", r.key);
  }
  return text;
}

}  // namespace

void PrintTo(const Step& step, std::ostream* os) { *os << "t=" << step.t << " " << step.what; }

std::vector<Step> timeline() {
  std::vector<Step> steps;
  for (const auto& r : sim::record()) {
    switch (r.op) {
      case sim::Op::windowList:
        steps.push_back({r.t, "window-list " + (r.windowCount ? std::to_string(*r.windowCount)
                                                              : std::string("none"))});
        break;
      case sim::Op::activate: steps.push_back({r.t, "activate " + std::to_string(r.pid)}); break;
      case sim::Op::post: steps.push_back({r.t, posted(r)}); break;
      case sim::Op::setClipboard: steps.push_back({r.t, "clipboard " + r.text}); break;
      case sim::Op::moveCursor: steps.push_back({r.t, "cursor " + pointText(r.point)}); break;
      case sim::Op::windowOpen: steps.push_back({r.t, "window-open " + r.windowId}); break;
      case sim::Op::windowClose: steps.push_back({r.t, "window-close " + r.windowId}); break;
      default: break;
    }
  }
  return steps;
}

std::vector<Step> stepsOf(const std::string& prefix) {
  std::vector<Step> result;
  for (auto& step : timeline()) {
    if (step.what.starts_with(prefix)) result.push_back(std::move(step));
  }
  return result;
}

std::vector<sim::Nanoseconds> timesOf(const std::string& prefix) {
  std::vector<sim::Nanoseconds> times;
  for (const auto& step : stepsOf(prefix)) times.push_back(step.t);
  return times;
}

std::vector<sim::Nanoseconds> every(sim::Nanoseconds first, sim::Nanoseconds step, int count) {
  std::vector<sim::Nanoseconds> times;
  for (int i = 0; i < count; ++i) times.push_back(first + step * i);
  return times;
}

}  // namespace ttsremote::test
