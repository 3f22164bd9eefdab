#include "sequence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace ttsremote::test {
namespace {

// Runs the call with file descriptor 1 on a temporary file and returns what the file held when
// the call returned, before anything of ours flushes the stream.
std::string capturingStandardOutput(const std::function<void()>& call) {
  std::fflush(stdout);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
  if (!file) {
    ADD_FAILURE() << "no temporary file";
    return {};
  }
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(file.get()), STDOUT_FILENO);
  call();
  std::string output;
  char buffer[256];
  for (off_t at = 0;;) {
    const auto n = pread(fileno(file.get()), buffer, sizeof buffer, at);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  std::fflush(stdout);  // whatever the call left buffered goes to the file, not to the report
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return output;
}

}  // namespace

Call noArguments() {
  return [](const Plugin& p) { return p.execute<std::int64_t()>()(); };
}
Call playType(std::int64_t playType) {
  return [=](const Plugin& p) { return p.execute<std::int64_t(std::int64_t)>()(playType); };
}
Call moveXY(std::int64_t moveX, std::int64_t moveY) {
  return [=](const Plugin& p) {
    return p.execute<std::int64_t(std::int64_t, std::int64_t)>()(moveX, moveY);
  };
}
Call saveXY(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2) {
  return [=](const Plugin& p) {
    return p.execute<std::int64_t(std::int64_t, std::int64_t, std::int64_t)>()(saveX, saveY1,
                                                                               saveY2);
  };
}
Call saveXYMode(std::int64_t saveX, std::int64_t saveY1, std::int64_t saveY2, std::int64_t mode) {
  return [=](const Plugin& p) {
    return p.execute<std::int64_t(std::int64_t, std::int64_t, std::int64_t, std::int64_t)>()(
        saveX, saveY1, saveY2, mode);
  };
}
Call modCharr(std::int64_t mod, std::uint16_t charr) {
  return [=](const Plugin& p) {
    return p.execute<std::int64_t(std::int64_t, std::uint16_t)>()(mod, charr);
  };
}

std::vector<sim::Window> editorAt(const std::string& owner, std::int64_t x, std::int64_t y,
                                  std::int64_t width, std::int64_t height) {
  return {window("host", "ttsremote", kHostPid, 0, 0, 400, 300),
          window("main", owner, kEditorPid, x, y, width, height)};
}

std::vector<sim::Window> hostOnly() {
  return {window("host", "ttsremote", kHostPid, 0, 0, 400, 300)};
}

std::vector<std::string> steps() {
  std::vector<std::string> lines;
  for (const auto& r : sim::record()) {
    switch (r.op) {
      case sim::Op::windowList:
      case sim::Op::mouseLocation:
      case sim::Op::mainScreenFrame:
      case sim::Op::activate:
      case sim::Op::sleep:
      case sim::Op::post:
      case sim::Op::moveCursor:
        lines.push_back(recordText(r, {.nanosecondsFirst = true, .receiver = true}));
        break;
      default:
        break;
    }
  }
  return lines;
}

std::vector<std::string> then(std::vector<std::string> steps,
                              const std::vector<std::string>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

std::string point(std::int64_t x, std::int64_t y) {
  return pointText({static_cast<double>(x), static_cast<double>(y)});
}

Outcome run(const std::string& plugin, const std::vector<sim::Window>& windows, const Call& call,
            sim::Faults faults) {
  const Plugin library(plugin);
  setUpDesktop(windows);
  sim::setFaults(faults);
  Outcome outcome;
  outcome.output = capturingStandardOutput([&] { outcome.result = call(library); });
  outcome.steps = steps();
  return outcome;
}

void expectCompleted(const Outcome& outcome, const std::vector<std::string>& steps,
                     platform::Point cursorAfter, const std::string& output) {
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.steps, steps);
  EXPECT_EQ(sim::cursor(), cursorAfter);
  EXPECT_EQ(outcome.output, output);
}

}  // namespace ttsremote::test
