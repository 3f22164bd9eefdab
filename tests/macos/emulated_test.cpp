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
#include <optional>
#include <set>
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
    // The dylib reads from each entry's dictionary just what the core asks of the sim flavour.
    EXPECT_EQ(firstDifference(actual.reads, expected.reads), "") << what;
    EXPECT_EQ(actual.desktopAfter, expected.desktopAfter) << what;
    EXPECT_EQ(applefake::health(), (applefake::Health{})) << what << ": objects alive, pools open or misuse";
    EXPECT_EQ(sim::openContexts(), 0u) << what;
    EXPECT_EQ(sim::liveSources() + sim::liveEvents() + sim::liveWindowLists() +
                  sim::badReleases(),
              0u)
        << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, EmulatedDylib, testing::ValuesIn(desktops()),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return testName(info.param); });

// ----- What the shipped code reads of the window list ---------------------------------------------

// In each copy of the window list the code reads owner names front to back, as far as its walk
// goes, and a pid and bounds of one entry at most: the one it acts on, whose name it read. Counted
// where the shipped code's calls arrive, apart from the fake's own account.
std::string readsBreakingTheRule(const std::vector<emulator::ScanReads>& scans) {
  for (std::size_t scan = 0; scan < scans.size(); ++scan) {
    std::optional<std::size_t> acted;
    bool namesEnded = false;
    for (std::size_t entry = 0; entry < scans[scan].size(); ++entry) {
      const auto& reads = scans[scan][entry];
      const std::string where = "copy " + std::to_string(scan) + ", entry " + std::to_string(entry);
      if (reads.owner && namesEnded) return where + ": its owner name is read after a gap";
      if (!reads.owner) namesEnded = true;
      if (!reads.pid && !reads.bounds) continue;
      if (!reads.owner) return where + ": its pid or bounds are read, its owner name not";
      if (acted) return where + ": its pid or bounds are read, as entry " + std::to_string(*acted) + "'s were";
      acted = entry;
    }
  }
  return "";
}

TEST_P(EmulatedDylib, EveryPluginReadsPidAndBoundsOnlyFromTheEntryItActsOn) {
  REQUIRE_DYLIBS();
  const auto& desktop = GetParam();
  const auto state = desktop.state();
  for (const auto& c : pluginCalls()) {
    const auto [actual, run] = runEmulated(shipped(c.plugin), c, state);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(readsBreakingTheRule(run.windowReads), "")
        << "lib" << c.plugin << ".dylib(" << c.arguments << ") on " << desktop.name;
  }
}

// ----- Changing a copy of a dylib -----------------------------------------------------------------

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

// ----- The loader and the convention ------------------------------------------------------------

// The load commands of a file, by where each starts.
std::vector<std::size_t> loadCommands(const std::vector<std::uint8_t>& file) {
  constexpr std::size_t kHeaderSize = 32;
  std::vector<std::size_t> commands;
  std::size_t at = kHeaderSize;
  for (std::uint32_t i = 0, count = wordAt(file, 16); i < count; ++i) {
    commands.push_back(at);
    at += wordAt(file, at + 4);
  }
  return commands;
}

constexpr std::uint32_t kLcSegment64 = 0x19;
constexpr std::uint32_t kLcDyldInfoOnly = 0x80000022;
constexpr std::uint32_t kLcDyldChainedFixups = 0x80000034;

void setWord(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t word) {
  std::memcpy(file.data() + at, &word, sizeof word);
}

// dyld-info opcodes traded for the chained fixups that newer linkers emit.
void makeChained(std::vector<std::uint8_t>& file) {
  for (const std::size_t at : loadCommands(file)) {
    if (wordAt(file, at) == kLcDyldInfoOnly) setWord(file, at, kLcDyldChainedFixups);
  }
}

// The first section of __DATA made a list of initializers, which dyld would run at load.
void addInitializers(std::vector<std::uint8_t>& file) {
  constexpr std::uint32_t kModInitFunctionPointers = 0x9;
  constexpr std::size_t kSectionsStart = 72;
  constexpr std::size_t kSectionFlags = 64;
  for (const std::size_t at : loadCommands(file)) {
    if (wordAt(file, at) != kLcSegment64 || std::string(reinterpret_cast<const char*>(&file[at + 8])) != "__DATA") continue;
    setWord(file, at + kSectionsStart + kSectionFlags, kModInitFunctionPointers);
  }
}

// `_execute` renamed `_executf` in the export trie: a dylib that exports something else.
void renameExport(std::vector<std::uint8_t>& file) {
  constexpr std::size_t kExportOffset = 40;
  for (const std::size_t at : loadCommands(file)) {
    if (wordAt(file, at) != kLcDyldInfoOnly) continue;
    const std::size_t start = wordAt(file, at + kExportOffset);
    const std::size_t size = wordAt(file, at + kExportOffset + 4);
    const std::string trie(file.begin() + start, file.begin() + start + size);
    if (const auto found = trie.find("execute"); found != std::string::npos) file[start + found + 6] = 'f';
  }
}

void truncate(std::vector<std::uint8_t>& file) { file.resize(64); }

// One run on the desktop where every editor has a window.
emulator::Run runOnEveryEditor(emulator::Plugin& plugin, const std::vector<emulator::Argument>& arguments) {
  sim::DesktopState desktop;
  for (const auto& candidate : desktops()) {
    if (candidate.name == "every-editor") desktop = candidate.state();
  }
  emulator::Run run;
  observe(desktop, [&] {
    run = plugin.execute(arguments);
    return run.result;
  });
  return run;
}

struct Refusal {
  std::string name;
  void (*change)(std::vector<std::uint8_t>&);
  std::string says;
};

TEST(EmulatorLoader, RefusesWhatAPluginMustNotBe) {
  REQUIRE_DYLIBS();
  const Refusal refusals[] = {
      {"chained fixups", makeChained, "chained fixups: not supported"},
      {"initializers", addInitializers, "initializers in __DATA"},
      {"another export", renameExport, "exports _executf, not only _execute"},
      {"a truncated file", truncate, "load commands run past the end"},
  };
  const auto original = emulator::readFile(dylibPath("Nettlin"));
  EXPECT_NO_THROW(emulator::Plugin{original});
  for (const auto& refusal : refusals) {
    auto file = original;
    refusal.change(file);
    try {
      emulator::Plugin plugin(std::move(file));
      ADD_FAILURE() << refusal.name << ": loaded";
    } catch (const emulator::LoadError& error) {
      EXPECT_NE(std::string(error.what()).find(refusal.says), std::string::npos) << refusal.name << ": " << error.what();
    }
  }
}

// Each import is bound to a hook slot or a data cell, and the libraries the dylib loads name no
// import the hooks do not know, but the ones that only an exception would reach.
TEST(EmulatorLoader, EveryImportIsAnsweredOrOnlyThrowingReachesIt) {
  REQUIRE_DYLIBS();
  const std::set<std::string> unanswered = {
      "__Unwind_Resume", "__ZNSt11logic_errorC2EPKc", "__ZNSt12length_errorD1Ev", "__ZNSt12out_of_rangeD1Ev",
      "__ZSt9terminatev",
      "___cxa_allocate_exception", "___cxa_begin_catch", "___cxa_end_catch", "___cxa_free_exception",
      "___cxa_throw", "___gxx_personality_v0", "dyld_stub_binder"};
  for (const auto& name : test::builtPlugins()) {
    for (const auto& symbol : shipped(name).imports()) {
      if (emulator::hasHook(symbol) || emulator::isData(symbol)) continue;
      EXPECT_TRUE(unanswered.count(symbol)) << "lib" << name << ".dylib imports " << symbol << ", which no hook answers";
    }
  }
}

// The caller widens a narrow argument to 32 bits; the key code made `mov w1, #0x31, lsl #16` is
// not a CGKeyCode widened, and the run stops there, by name.
TEST(EmulatorConvention, ANarrowArgumentNotWidenedStopsTheRun) {
  REQUIRE_DYLIBS();
  auto file = emulator::readFile(dylibPath("Nettlin"));
  const Code code = codeOf(file);
  constexpr std::uint32_t kShift16 = 1 << 21;
  std::size_t patched = 0;
  for (std::size_t i = 0; i < code.words; ++i) {
    const std::size_t at = code.offset + 4 * i;
    if (wordAt(file, at) == movzW(1, 0x31)) {
      setWord(file, at, movzW(1, 0x31) | kShift16);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 1u);
  emulator::Plugin plugin(std::move(file));
  const auto run = runOnEveryEditor(plugin, {std::int64_t{1}});
  EXPECT_EQ(run.failure, "_CGEventCreateKeyboardEvent: the key code (CGKeyCode) not zero-extended to 32 bits: 0x310000");
  // What the stopped code held (its source, its pool) went back to the fake.
  EXPECT_EQ(applefake::health(), (applefake::Health{}));
  EXPECT_EQ(sim::openContexts(), 0u);
}

// A callee keeps x19-x28: libNettlin's play with its restore of x19 and x20 taken out returns to
// `execute`, which returns with them changed.
TEST(EmulatorConvention, ACalleeSavedRegisterChangedStopsTheRun) {
  REQUIRE_DYLIBS();
  auto file = emulator::readFile(dylibPath("Nettlin"));
  const Code code = codeOf(file);
  // ldp x20, x19, [sp, #imm]: the restore, whatever the offset.
  constexpr std::uint32_t kLdpX20X19Sp = 0xa9400000 | 19 << 10 | 31 << 5 | 20;
  constexpr std::uint32_t kLdpMask = 0xffc07fff;
  constexpr std::uint32_t kNop = 0xd503201f;
  std::size_t patched = 0;
  for (std::size_t i = 0; i < code.words && patched == 0; ++i) {
    const std::size_t at = code.offset + 4 * i;
    if ((wordAt(file, at) & kLdpMask) == kLdpX20X19Sp) {
      setWord(file, at, kNop);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 1u);
  emulator::Plugin plugin(std::move(file));
  const auto run = runOnEveryEditor(plugin, {std::int64_t{1}});
  EXPECT_NE(run.failure.find("returns with x19 changed"), std::string::npos) << run.failure;
}

// ----- Proof that a changed instruction is caught --------------------------------------------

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

// The cursor move of libGorvath and libFandrel: the point's x converted into d0 from the register
// that holds y.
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
                                         Patch{"Gorvath", "point x", patchPointX},
                                         Patch{"Fandrel", "point x", patchPointX}),
                         [](const testing::TestParamInfo<Patch>& info) { return info.param.plugin; });


}  // namespace
}  // namespace ttsremote
