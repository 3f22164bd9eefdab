// Every plug-in's shipped dylib (build-macos/plugins, arm64) executed under the emulator against
// the fake Apple API leaves the same record on the simulated desktop as its sim flavour, on the
// same desktops and calls as the macos-fake flavour (cases.h). So the code a Mac runs, as the
// cross compiler and linker made it, makes each call with the arguments where the arm64
// convention puts them, in the sequence the sim flavour makes them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "cases.h"
#include "emulator.h"
#include "fake.h"
#include "macho.h"
#include "sim.h"
#include "support/loader.h"

namespace ttsremote {
namespace {

using namespace macostest;

std::string dylibPath(const std::string& plugin) {
  return std::string(TTSREMOTE_MACOS_DYLIBS_DIR) + "/lib" + plugin + ".dylib";
}

// Without the cross build (scripts/build-macos) there is nothing to run: skipped on a developer's
// machine, a failure in CI.
#define REQUIRE_DYLIBS()                                                                          \
  do {                                                                                           \
    if (!std::filesystem::exists(dylibPath("Brennick"))) {                                       \
      if (std::getenv("CI") != nullptr) FAIL() << "no dylibs in " TTSREMOTE_MACOS_DYLIBS_DIR;     \
      GTEST_SKIP() << "no dylibs in " TTSREMOTE_MACOS_DYLIBS_DIR "; scripts/build-macos makes them"; \
    }                                                                                            \
  } while (false)

// Each dylib is loaded once a program; every run starts from the image as loaded.
emulator::Plugin& shipped(const std::string& plugin) {
  static std::map<std::string, std::unique_ptr<emulator::Plugin>> loaded;
  auto& slot = loaded[plugin];
  if (!slot) slot = std::make_unique<emulator::Plugin>(emulator::Plugin::fromFile(dylibPath(plugin)));
  return *slot;
}

struct Emulated {
  Outcome outcome;
  emulator::Run run;
};

Emulated runEmulated(emulator::Plugin& plugin, const PluginCall& c, const sim::DesktopState& state) {
  Emulated emulated;
  emulated.outcome = observe(state, [&] {
    emulated.run = plugin.execute(c.values);
    return emulated.run.result;
  });
  return emulated;
}

// The first record line where the two differ, both ways, or nothing when they agree: a whole
// record is too long to read in a failure.
std::string firstDifference(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(nothing)";
    const std::string e = i < expected.size() ? expected[i] : "(nothing)";
    if (a != e) return "record line " + std::to_string(i) + ":\n  emulated:    " + a + "\n  sim flavour: " + e;
  }
  return "";
}

class EmulatedDylib : public testing::TestWithParam<DesktopCase> {};

TEST_P(EmulatedDylib, EveryPluginLeavesTheRecordOfItsSimFlavour) {
  REQUIRE_DYLIBS();
  const auto& desktop = GetParam();
  const auto state = desktop.state();
  for (const auto& c : pluginCalls()) {
    const std::string what = "lib" + c.plugin + ".dylib(" + c.arguments + ") on " + desktop.name;
    const test::Plugin simFlavour(c.plugin);
    const auto expected = observe(state, [&] { return c.execute(simFlavour); });
    const auto [actual, run] = runEmulated(shipped(c.plugin), c, state);
    ASSERT_EQ(run.failure, "") << what;
    EXPECT_FALSE(applefake::calls().empty()) << what;
    EXPECT_EQ(actual.result, expected.result) << what;
    EXPECT_EQ(actual.output, expected.output) << what;
    EXPECT_EQ(firstDifference(actual.record, expected.record), "") << what;
    EXPECT_EQ(actual.desktopAfter, expected.desktopAfter) << what;
    EXPECT_EQ(applefake::health(), (applefake::Health{})) << what << ": objects alive, pools open or misuse";
    EXPECT_EQ(sim::openContexts(), 0u) << what;
    EXPECT_EQ(sim::liveSources() + sim::liveEvents() + sim::badReleases(), 0u) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, EmulatedDylib, testing::ValuesIn(desktops()),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return testName(info.param); });

// ----- Proof that a changed instruction is caught --------------------------------------------

// The code section's 32-bit words as the file holds them, and where they start in it.
struct Code {
  std::size_t offset = 0;
  std::size_t words = 0;
};

Code codeOf(const std::vector<std::uint8_t>& file) {
  const auto parsed = macho_check::parse(file);
  if (!parsed.image) return {};
  for (const auto& segment : parsed.image->segments) {
    for (const auto& section : segment.sections) {
      if (section.name == "__text") {
        return {static_cast<std::size_t>(segment.fileOffset + section.address - segment.address),
                static_cast<std::size_t>(section.size / 4)};
      }
    }
  }
  return {};
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& file, std::size_t offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, file.data() + offset, sizeof word);
  return word;
}

// Encodings of the two instructions the patches look for.
constexpr std::uint32_t movzW(std::uint32_t rd, std::uint32_t immediate) { return 0x52800000 | immediate << 5 | rd; }
constexpr std::uint32_t kScvtfDX = 0x9e620000;  // scvtf Dd, Xn
constexpr std::uint32_t kScvtfMask = 0xfffffc00;
constexpr std::uint32_t kRegisterMask = 0x1f;
constexpr int kRnShift = 5;

// Nettlin's Space key: the one `mov w1, #0x31` that loads CGEventCreateKeyboardEvent's key code,
// made 0x32.
std::vector<std::size_t> patchKeyCode(std::vector<std::uint8_t>& file) {
  constexpr std::uint32_t kSpace = 0x31;
  const Code code = codeOf(file);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < code.words; ++i) {
    const std::size_t at = code.offset + 4 * i;
    if (wordAt(file, at) == movzW(1, kSpace)) found.push_back(at);
  }
  if (found.size() == 1) {
    const std::uint32_t patched = movzW(1, kSpace + 1);
    std::memcpy(file.data() + found[0], &patched, sizeof patched);
  }
  return found;
}

// Gorvath's cursor move: the point's x converted into d0 from the register that holds y.
std::vector<std::size_t> patchPointX(std::vector<std::uint8_t>& file) {
  const Code code = codeOf(file);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i + 1 < code.words; ++i) {
    const std::size_t at = code.offset + 4 * i;
    const std::uint32_t x = wordAt(file, at);
    const std::uint32_t y = wordAt(file, at + 4);
    const bool pair = (x & kScvtfMask) == kScvtfDX && (x & kRegisterMask) == 0 &&
                      (y & kScvtfMask) == kScvtfDX && (y & kRegisterMask) == 1;
    if (pair && ((x >> kRnShift) & kRegisterMask) != ((y >> kRnShift) & kRegisterMask)) found.push_back(at);
  }
  if (found.size() == 1) {
    const std::uint32_t patched = (wordAt(file, found[0]) & ~(kRegisterMask << kRnShift)) | (wordAt(file, found[0] + 4) & (kRegisterMask << kRnShift));
    std::memcpy(file.data() + found[0], &patched, sizeof patched);
  }
  return found;
}

struct Patch {
  std::string plugin;
  std::string what;
  std::vector<std::size_t> (*apply)(std::vector<std::uint8_t>&);
};

void PrintTo(const Patch& patch, std::ostream* out) { *out << "lib" << patch.plugin << ": " << patch.what; }

class PatchedDylib : public testing::TestWithParam<Patch> {};

// A copy with one instruction changed runs cleanly, but its record parts from the sim flavour's
// on some desktop: the comparison sees the shipped instructions, not only the source.
TEST_P(PatchedDylib, DisagreesWithTheSimFlavour) {
  REQUIRE_DYLIBS();
  const auto& patch = GetParam();
  auto file = emulator::readFile(dylibPath(patch.plugin));
  const auto found = patch.apply(file);
  ASSERT_EQ(found.size(), 1u) << "the instruction to change is not where it was: " << found.size() << " candidates";
  emulator::Plugin patched(std::move(file));
  std::size_t calls = 0;
  std::size_t disagreements = 0;
  for (const auto& desktop : desktops()) {
    const auto state = desktop.state();
    for (const auto& c : pluginCalls()) {
      if (c.plugin != patch.plugin) continue;
      const test::Plugin simFlavour(c.plugin);
      const auto expected = observe(state, [&] { return c.execute(simFlavour); });
      const auto [actual, run] = runEmulated(patched, c, state);
      ASSERT_EQ(run.failure, "") << c.arguments << " on " << desktop.name;
      ++calls;
      if (actual.record != expected.record) ++disagreements;
    }
  }
  EXPECT_GT(calls, 0u);
  EXPECT_GT(disagreements, 0u) << "the changed instruction went unseen in " << calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Patches, PatchedDylib,
                         testing::Values(Patch{"Nettlin", "key code", patchKeyCode},
                                         Patch{"Gorvath", "point x", patchPointX}),
                         [](const testing::TestParamInfo<Patch>& info) { return info.param.plugin; });

}  // namespace
}  // namespace ttsremote
