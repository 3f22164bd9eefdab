// libFuzzer target: the desktop-file loader, with the writer's round trip.
//
// Any text is either refused with one DesktopFileError line, or read into a desktop that the
// writer writes as a file the loader reads back as the same desktop, written the same again.
// Anything else (another exception, a sanitizer's report, a desktop that changes on the way)
// is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop_file.h"

namespace {

using namespace ttsremote;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::DesktopState state;
  try {
    state = sim::parseDesktopFile(text, "fuzzed.json");
  } catch (const sim::DesktopFileError& error) {
    if (std::string_view(error.what()).find('\n') != std::string_view::npos) {
      finding(std::string("a refusal of more than one line: ") + error.what());
    }
    return 0;
  }

  const std::string written = sim::desktopFileText(state);
  sim::DesktopState back;
  try {
    back = sim::parseDesktopFile(written, "written.json");
  } catch (const sim::DesktopFileError& error) {
    finding(std::string("the writer's file is refused: ") + error.what() + "\n" + written);
  }
  if (sim::desktopFileText(back) != written) {
    finding("the desktop read back is written differently:\n" + written + "\n" +
            sim::desktopFileText(back));
  }
  if (back.windows.size() != state.windows.size()) finding("windows lost on the way");
  for (std::size_t i = 0; i < state.windows.size(); ++i) {
    if (back.windows[i].id != state.windows[i].id ||
        !(back.windows[i].entry == state.windows[i].entry)) {
      finding("window " + std::to_string(i) + " changed on the way:\n" + written);
    }
  }
  return 0;
}
