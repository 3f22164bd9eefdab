// Every plug-in through the macOS backend over the fake (build/macos-fake) leaves the same record
// on the simulated desktop as its sim flavour (build/sim): the same seam calls in the same order
// at the same virtual times with the same arguments, the same reads of the window lists, the same
// result, output and desktop after.
// Run on every desktop file of tests/desktops, on a desktop without an editor, and with each
// fault, with a few argument sets per plug-in (cases.h).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cases.h"
#include "fake.h"
#include "sim.h"
#include "support/loader.h"

namespace ttsremote {
namespace {

using namespace macostest;

class MacosFlavour : public testing::TestWithParam<DesktopCase> {};

TEST_P(MacosFlavour, EveryPluginLeavesTheRecordOfItsSimFlavour) {
  const auto& desktop = GetParam();
  const auto state = desktop.state();
  for (const auto& c : pluginCalls()) {
    const std::string what = "lib" + c.plugin + "(" + c.arguments + ") on " + desktop.name;
    const test::Plugin simFlavour(c.plugin);
    const test::Plugin macosFlavour(c.plugin, TTSREMOTE_MACOS_FAKE_DIR);
    const auto expected = observe(state, [&] { return c.execute(simFlavour); });
    EXPECT_TRUE(applefake::calls().empty()) << what << ": the sim flavour reached the fake";
    const auto actual = observe(state, [&] { return c.execute(macosFlavour); });
    // The calls went through the backend and the fake, not straight to the simulated desktop.
    EXPECT_FALSE(applefake::calls().empty()) << what;
    EXPECT_EQ(actual.result, expected.result) << what;
    EXPECT_EQ(actual.output, expected.output) << what;
    EXPECT_EQ(actual.record, expected.record) << what;
    // The backend reads from each entry's dictionary just what the core asks of the sim flavour.
    EXPECT_EQ(actual.reads, expected.reads) << what;
    EXPECT_EQ(actual.desktopAfter, expected.desktopAfter) << what;
    const auto health = applefake::health();
    EXPECT_EQ(health, (applefake::Health{})) << what << ": objects alive, pools open or misuse";
    EXPECT_EQ(sim::openContexts(), 0u) << what;
    EXPECT_EQ(sim::liveSources() + sim::liveEvents() + sim::liveWindowLists() +
                  sim::badReleases(),
              0u)
        << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, MacosFlavour, testing::ValuesIn(desktops()),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return testName(info.param); });

// ----- Symbol binding ------------------------------------------------------------------------------

std::string shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

TEST(MacosFlavourLibraries, TheBackendIsInsideThePluginAndTheFakeIsWhatItLinks) {
  for (const auto& name : test::builtPlugins()) {
    const std::string path = std::string(TTSREMOTE_MACOS_FAKE_DIR) + "/lib" + name + ".so";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // The seam is the backend's, bound inside the plug-in: nothing of it is exported or imported.
    EXPECT_EQ(shell("nm -D --defined-only --format=posix '" + path + "' | cut -d' ' -f1"),
              "execute\n")
        << path;
    EXPECT_EQ(shell("nm -D --undefined-only '" + path + "' | grep -c ttsremote"), "0\n") << path;
    const auto needed = shell("readelf -d '" + path + "' | grep NEEDED");
    EXPECT_NE(needed.find("[libttsremote-apple-fake.so]"), std::string::npos) << path;
    EXPECT_EQ(needed.find("libttsremote-sim"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace ttsremote
