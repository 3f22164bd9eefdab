// libFuzzer target: a few plug-ins run on a fuzzed desktop.
//
// Each desktop the loader takes is given in turn to plug-ins of every family that waits, clicks,
// moves the cursor and writes the clipboard. Each call must return 1 or -1 and leave nothing
// behind (no event source, event or context unreleased, no release of what was not live); a
// desktop whose reactions run away must be stopped within the record's bound and named in one
// line.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_file.h"
#include "sim.h"

namespace {

using namespace ttsremote;

// Arguments as a person would pass them; each plug-in's own table is tested elsewhere.
constexpr std::int64_t kType = 0;
constexpr const char* kText = "text to speak";
constexpr const char* kPath = "/nowhere/out.wav";
constexpr std::int64_t kSaveText = 1;
constexpr std::int64_t kMoveX = 40, kMoveY = 30;
constexpr std::int64_t kSaveX = 10, kSaveY1 = 20, kSaveY2 = 30, kMode = 2;
constexpr std::int64_t kCommand = 1;
constexpr std::uint16_t kKeyE = 0x0E;
// Records a call may leave beyond the bound: those of the steps after the reactions stopped.
constexpr std::size_t kRecordSlack = 64;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

struct Plugin {
  const char* module;
  std::function<std::int64_t(void*)> call;
  void* execute = nullptr;
};

std::vector<Plugin>& plugins() {
  static std::vector<Plugin> all = [] {
    std::vector<Plugin> loaded{
        {"Brennick",
         [](void* f) {
           return reinterpret_cast<std::int64_t (*)(std::int64_t, const char*, const char*)>(f)(
               kType, kText, kPath);
         }},
        {"Calvaro",
         [](void* f) {
           return reinterpret_cast<std::int64_t (*)(std::int64_t, const char*)>(f)(kSaveText, kPath);
         }},
        {"Dravossi",
         [](void* f) {
           return reinterpret_cast<std::int64_t (*)(std::int64_t, std::int64_t)>(f)(kMoveX, kMoveY);
         }},
        {"Halvenor",
         [](void* f) {
           return reinterpret_cast<std::int64_t (*)(std::int64_t, std::int64_t, std::int64_t,
                                                    std::int64_t)>(f)(kSaveX, kSaveY1, kSaveY2, kMode);
         }},
        {"Lunsett",
         [](void* f) {
           return reinterpret_cast<std::int64_t (*)(std::int64_t, std::uint16_t)>(f)(kCommand, kKeyE);
         }},
    };
    for (auto& plugin : loaded) {
      const std::string file = std::string(TTSREMOTE_FUZZ_SIM_DIR) + "/lib" + plugin.module + ".so";
      void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) finding("cannot load " + file + ": " + dlerror());
      plugin.execute = dlsym(handle, "execute");
      if (plugin.execute == nullptr) finding(file + " has no execute");
    }
    return loaded;
  }();
  return all;
}

void check(const Plugin& plugin, std::int64_t result) {
  const std::string who = std::string("lib") + plugin.module + ": ";
  if (result != 1 && result != -1) finding(who + "returned " + std::to_string(result));
  if (sim::liveSources() != 0) finding(who + "left event sources unreleased");
  if (sim::liveEvents() != 0) finding(who + "left events unreleased");
  if (sim::openContexts() != 0) finding(who + "left a context open");
  if (sim::badReleases() != 0) finding(who + "released what was not live");
  if (const auto runaway = sim::runaway()) {
    const std::string text = sim::runawayText(*runaway);
    if (text.find('\n') != std::string::npos) finding(who + "a runaway of more than one line");
    const std::size_t records = sim::record().size();
    if (records > sim::kMaxRecordBytes / sizeof(sim::Record) + kRecordSlack) {
      finding(who + "the record grew to " + std::to_string(records) + " entries: " + text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugins();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::DesktopState state;
  try {
    state = sim::parseDesktopFile(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzzed.json");
  } catch (const sim::DesktopFileError&) {
    return 0;
  }
  for (const auto& plugin : plugins()) {
    sim::reset();
    sim::setDesktop(state);
    check(plugin, plugin.call(plugin.execute));
  }
  sim::reset();
  return 0;
}
