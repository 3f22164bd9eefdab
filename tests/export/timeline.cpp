#include "timeline.h"

#include "support/plugin.h"

namespace ttsremote::test {

void PrintTo(const Step& step, std::ostream* os) { *os << "t=" << step.t << " " << step.what; }

std::vector<Step> timeline() {
  std::vector<Step> steps;
  for (const auto& r : sim::record()) {
    switch (r.op) {
      case sim::Op::windowList:
      case sim::Op::activate:
      case sim::Op::post:
      case sim::Op::setClipboard:
      case sim::Op::moveCursor:
      case sim::Op::windowOpen:
      case sim::Op::windowClose:
        steps.push_back(
            {r.t, recordText(r, {.windowCount = true, .flagsLabel = "", .noFlags = "-"})});
        break;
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
