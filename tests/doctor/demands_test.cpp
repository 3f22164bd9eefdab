// What each plug-in's descriptor says it sends, which the doctor asks the desktop about, held to
// what the plug-ins post on the simulated desktop: a key, a click, a cursor move or a clipboard
// write that a descriptor leaves out would be a gap the doctor never looks for, and one it names
// that no plug-in sends is a false alarm. What they return is held to the descriptors' results.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "arguments.h"
#include "desktops.h"
#include "doctor.h"
#include "library.h"
#include "sim.h"

namespace ttsremote::test {
namespace {

constexpr std::uint16_t kNamedKey = 0x01;  // the `charr` the runs pass: S
constexpr std::uint16_t kCommandKey = 0x37;
constexpr std::uint16_t kShiftKey = 0x38;
constexpr std::uint16_t kOptionKey = 0x3A;

struct Sent {
  std::set<std::uint16_t> keys;
  bool clicks = false, cursor = false, clipboard = false;
};

// Every argument 0 (texts "a"), then every argument 1: between them, each branch of the fifteen.
void runOnce(const host::PluginInfo& plugin, const char* integer, Sent& sent) {
  std::vector<std::string> words;
  for (const auto& p : plugin.parameters) {
    words.push_back(p.type == host::ArgumentType::text    ? "a"
                    : p.type == host::ArgumentType::keyCode ? std::to_string(kNamedKey)
                                                            : integer);
  }
  const auto places = host::buildPlaces();
  const host::PluginLibrary library(places.sim / host::libraryFileName(plugin), "");
  sim::reset();
  sim::setDesktop(host::builtInDesktop(plugin, true, ""));
  const std::int64_t result = library.call(plugin, host::parseArguments(plugin, words));
  EXPECT_TRUE(std::any_of(plugin.results.begin(), plugin.results.end(),
                          [&](const ResultValue& r) { return r.value == result; }))
      << "returned " << result << ", which its descriptor does not name";
  for (const auto& r : sim::record()) {
    if (r.op == sim::Op::post && r.keyboard) {
      sent.keys.insert(r.key);
      const auto flags = r.flags.value_or(0);
      if (flags & (platform::kEventFlagMaskCommand | platform::kEventFlagMaskControl)) sent.keys.insert(kCommandKey);
      if (flags & platform::kEventFlagMaskShift) sent.keys.insert(kShiftKey);
      if (flags & platform::kEventFlagMaskAlternate) sent.keys.insert(kOptionKey);
    }
    if (r.op == sim::Op::post && !r.keyboard) sent.clicks = true;
    if (r.op == sim::Op::moveCursor) sent.cursor = true;
    if (r.op == sim::Op::setClipboard || r.op == sim::Op::clearClipboard) sent.clipboard = true;
  }
}

TEST(DoctorDemands, AreWhatEachPlugInSendsOnTheSimulatedDesktop) {
  for (const auto& plugin : host::plugins()) {
    SCOPED_TRACE(host::libraryName(plugin));
    Sent sent;
    runOnce(plugin, "0", sent);
    runOnce(plugin, "1", sent);
    const auto& demands = host::demandsOf(plugin);
    EXPECT_EQ(demands.namedKey, sent.keys.erase(kNamedKey) == 1);
    EXPECT_EQ(std::set<std::uint16_t>(demands.keys.begin(), demands.keys.end()), sent.keys);
    EXPECT_EQ(demands.clicks, sent.clicks);
    EXPECT_EQ(demands.cursor, sent.cursor);
    EXPECT_EQ(demands.clipboard, sent.clipboard);
  }
}

}  // namespace
}  // namespace ttsremote::test
