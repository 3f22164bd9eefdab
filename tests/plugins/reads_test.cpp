// What every plug-in reads of each window list it takes: owner names front to back as far as its
// walk goes, and the process id and the bounds keys it uses only of the entry it acts on. A
// first-match walk looks at nothing after its match; a counting walk reads owner names alone.
// Held on a desktop with windows of other applications before, between and after the editor's.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "sequence.h"
#include "standins.h"

namespace ttsremote {
namespace {

// The editor's windows as a test lays them out and as the stand-ins open them.
const std::set<std::string> kEditorWindows = {"main", "second", "export", "dialog"};

// Front to back: the host and another application, the editor's main window, another
// application's window, the editor's second window, and one more.
std::vector<sim::Window> crowdAround(const std::string& owner, sim::Box main) {
  return {test::window("host", "ttsremote", test::kHostPid, 0, 0, 400, 300),
          test::window("finder", "Finder", 300, 500, 0, 300, 200),
          test::window("main", owner, test::kEditorPid, main.x, main.y, main.width, main.height),
          test::window("notes", "Notes", 400, 0, 600, 300, 200),
          test::window("second", owner, test::kEditorPid, 900, 100, 300, 200),
          test::window("mail", "Mail", 401, 0, 800, 300, 100)};
}

// What a walk of one copy should read, and did: "names 0-2; owner-pid 2; X 2; Y 2".
struct Walk {
  bool firstMatch = false;  // stops at its match; otherwise walks to the end
  bool pid = false;         // reads the match's process id
  std::vector<sim::Field> bounds;
};

std::string described(const std::vector<sim::EntryRead>& reads) {
  std::string text;
  std::size_t names = 0;
  bool namesInOrder = true;
  for (const auto& read : reads) {
    if (read.field == sim::Field::ownerName) {
      namesInOrder = namesInOrder && read.index == names;
      ++names;
    }
  }
  text = names == 0 ? "no names" : "names 0-" + std::to_string(names - 1);
  if (!namesInOrder) text += " (out of order)";
  for (const auto& read : reads) {
    if (read.field != sim::Field::ownerName) {
      text += std::string("; ") + sim::fieldName(read.field) + " " + std::to_string(read.index);
    }
  }
  return text;
}

// The reads the walk should have made of a copy whose entries, front to back, showed `ids`.
std::string expected(const Walk& walk, const std::vector<std::string>& ids) {
  std::size_t end = ids.size();
  std::optional<std::size_t> match;
  for (std::size_t i = 0; i < ids.size() && !match; ++i) {
    if (kEditorWindows.count(ids[i]) > 0) match = i;
  }
  if (walk.firstMatch && match) end = *match + 1;
  std::string text = end == 0 ? "no names" : "names 0-" + std::to_string(end - 1);
  if (!match) return text;
  const auto at = " " + std::to_string(*match);
  if (walk.pid) text += std::string("; ") + sim::fieldName(sim::Field::ownerPID) + at;
  for (const auto field : walk.bounds) text += std::string("; ") + sim::fieldName(field) + at;
  return text;
}

struct ReadsCase {
  const char* name;
  const char* plugin;
  std::string owner;
  test::Call call;
  std::vector<Walk> walks;  // the first copies' walks; every later copy is a counting walk
  std::optional<sim::StandIn> standIn;
};
void PrintTo(const ReadsCase& c, std::ostream* os) { *os << c.name; }

class Reads : public testing::TestWithParam<ReadsCase> {};

TEST_P(Reads, AreOwnerNamesAsFarAsTheWalkGoesAndPidAndBoundsOfTheEntryActedOn) {
  const auto& c = GetParam();
  const test::Plugin plugin(c.plugin);
  const auto main = c.standIn ? sim::mainWindowOf(*c.standIn) : std::nullopt;
  test::setUpDesktop(crowdAround(c.owner, main.value_or(sim::Box{100, 200, 800, 600})));
  if (c.standIn) {
    for (const auto& reaction : sim::scenarioReactions(*c.standIn, c.owner, "")) {
      sim::addReaction(reaction);
    }
  }
  EXPECT_EQ(c.call(plugin), 1);

  const auto copies = test::recordsOf(sim::Op::windowList);
  ASSERT_GE(copies.size(), c.walks.size());
  std::map<std::size_t, std::vector<sim::EntryRead>> readsOf;
  for (const auto& read : sim::entryReads()) readsOf[read.copy].push_back(read);
  for (std::size_t copy = 0; copy < copies.size(); ++copy) {
    // The ids of the entries the copy held, as far as the reads show them, then the rest unread.
    std::vector<std::string> ids(copies[copy].windowCount.value_or(0));
    for (const auto& read : readsOf[copy]) {
      if (read.index < ids.size()) ids[read.index] = read.windowId;
    }
    const Walk walk = copy < c.walks.size() ? c.walks[copy] : Walk{};
    EXPECT_EQ(described(readsOf[copy]), expected(walk, ids)) << "copy " << copy;
  }
  // A match was acted on: the walks did reach one.
  EXPECT_FALSE(test::recordsOf(sim::Op::activate).empty());
}

using F = sim::Field;
const Walk kActivation{true, true, {}};
const Walk kBottomLeft{true, true, {F::boundX, F::boundY, F::boundHeight}};
const Walk kTopLeft{true, true, {F::boundX, F::boundY}};
// The export plug-ins' second look: every window counted, the first one's bounds read.
const Walk kCountAndMeasure{false, false, {F::boundX, F::boundY, F::boundWidth, F::boundHeight}};

test::Call brennick(std::int64_t type) {
  return [=](const test::Plugin& p) {
    return p.execute<std::int64_t(std::int64_t, const char*, const char*)>()(type, "hello",
                                                                             "/tmp/take.wav");
  };
}
test::Call calvaro(std::int64_t saveText) {
  return [=](const test::Plugin& p) {
    return p.execute<std::int64_t(std::int64_t, const char*)>()(saveText, "/tmp/take.wav");
  };
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, Reads,
    testing::Values(
        ReadsCase{"Orrimel", "Orrimel", "Voicepeak", test::noArguments(), {kActivation}},
        ReadsCase{"Pastoval", "Pastoval", "MYukkuriVoice", test::noArguments(), {kActivation}},
        ReadsCase{"Nettlin_0", "Nettlin", "VoiSona Talk", test::playType(0), {kActivation}},
        ReadsCase{"Nettlin_1", "Nettlin", "VoiSona Talk", test::playType(1), {kActivation}},
        ReadsCase{"Lunsett_0", "Lunsett", "COEIROINK", test::modCharr(0, 0x0E), {kActivation}},
        ReadsCase{"Lunsett_1", "Lunsett", "COEIROINK", test::modCharr(1, 0x01), {kActivation}},
        ReadsCase{"Morvish_1", "Morvish", "SHAREVOX", test::modCharr(1, 0x24), {kActivation}},
        ReadsCase{"Dravossi", "Dravossi", "COEIROINK", test::moveXY(40, 20), {kBottomLeft}},
        ReadsCase{"Esquavel", "Esquavel", "VOICEVOX", test::moveXY(40, 20), {kBottomLeft}},
        ReadsCase{"Fandrel", "Fandrel", "SHAREVOX", test::moveXY(40, 20), {kBottomLeft}},
        ReadsCase{"Gorvath", "Gorvath", "COEIROINK", test::moveXY(40, 20), {kBottomLeft}},
        ReadsCase{"Halvenor_first", "Halvenor", "SHAREVOX", test::saveXYMode(40, 20, 60, 0),
                  {kTopLeft}},
        ReadsCase{"Halvenor_second", "Halvenor", "SHAREVOX", test::saveXYMode(40, 20, 60, 1),
                  {kTopLeft}},
        ReadsCase{"Istrel_first", "Istrel", "COEIROINK", test::saveXYMode(40, 20, 60, 0),
                  {kTopLeft}},
        ReadsCase{"Istrel_second", "Istrel", "COEIROINK", test::saveXYMode(40, 20, 60, 1),
                  {kTopLeft}},
        ReadsCase{"Jorvane", "Jorvane", "COEIROINK", test::saveXY(40, 20, 60), {kTopLeft}},
        ReadsCase{"Kellimar", "Kellimar", "VOICEVOX", test::saveXY(40, 20, 60), {kTopLeft}},
        ReadsCase{"Brennick_0", "Brennick", "Voicepeak", brennick(0),
                  {kActivation, kCountAndMeasure}, sim::StandIn::voicepeakExport},
        ReadsCase{"Brennick_1", "Brennick", "Voicepeak", brennick(1),
                  {kActivation, kCountAndMeasure}, sim::StandIn::voicepeakExport},
        ReadsCase{"Calvaro_0", "Calvaro", "VoiSona Talk", calvaro(0),
                  {kActivation, kCountAndMeasure}, sim::StandIn::voiSonaTalkExport},
        ReadsCase{"Calvaro_1", "Calvaro", "VoiSona Talk", calvaro(1),
                  {kActivation, kCountAndMeasure}, sim::StandIn::voiSonaTalkExport}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote
