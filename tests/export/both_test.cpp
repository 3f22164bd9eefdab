// What both export plug-ins must do alike, one table each: give up without their editor, give up
// on a dialog that stays open, go on past a first match without a usable process id, stop at
// bounds they cannot read, and put the host's texts on the clipboard decoded. Each row holds the
// plug-in's own times and points; the cooperating timelines are in brennick_test.cpp and
// calvaro_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "cases.h"
#include "fixture.h"
#include "sim.h"
#include "standin.h"
#include "support/plugin.h"
#include "timeline.h"

namespace ttsremote {
namespace {

using test::hostWindow;
using test::kEarlierImage;
using test::kPath;
using test::ms;
using test::plainString;
using test::Step;

struct ExportPlugin {
  const char* name;
  const char* editor;  // its target name
  // `execute` with the usual arguments: the text "hello" (libBrennick), the path kPath, and the
  // plug-in's mode for its longer sequence (libCalvaro's saveText 1).
  std::function<std::int64_t(const test::Plugin&)> call;
  // The stand-in editor, its dialog closing under keypad Enter or never.
  std::function<void(bool dialogCloses)> standIn;
};

const ExportPlugin kBrennick{
    "Brennick", "Voicepeak",
    [](const test::Plugin& p) {
      return p.execute<std::int64_t(std::int64_t, const char*, const char*)>()(0, "hello", kPath);
    },
    [](bool dialogCloses) {
      const std::optional<sim::Nanoseconds> closes =
          dialogCloses ? std::optional<sim::Nanoseconds>(0) : std::nullopt;
      test::installVoicepeak({.dialogClosesAfter = closes});
    }};

const ExportPlugin kCalvaro{
    "Calvaro", "VoiSona Talk",
    [](const test::Plugin& p) {
      return p.execute<std::int64_t(std::int64_t, const char*)>()(1, kPath);
    },
    [](bool dialogCloses) {
      const std::optional<sim::Nanoseconds> closes =
          dialogCloses ? std::optional<sim::Nanoseconds>(0) : std::nullopt;
      test::installVoiSonaTalk({.dialogClosesAfter = closes});
    }};

// The plug-in loaded, on the usual desktop of its editor with an earlier image on the clipboard.
class Loaded {
 public:
  explicit Loaded(const ExportPlugin& plugin) : plugin_(plugin.name), call_(plugin.call) {
    test::setUpEditorDesktop(plugin.editor);
    sim::setClipboard({kEarlierImage});
  }
  std::int64_t run() const { return call_(plugin_); }
  const test::Plugin& plugin() const { return plugin_; }

 private:
  test::Plugin plugin_;
  std::function<std::int64_t(const test::Plugin&)> call_;
};

// ----- Without the editor ------------------------------------------------------------------------

struct NoEditorCase {
  const ExportPlugin* plugin;
  std::vector<std::string> posted;  // the opening shortcut, which goes to the host's window
};
void PrintTo(const NoEditorCase& c, std::ostream* os) { *os << c.plugin->name; }

class WithoutTheEditor : public testing::TestWithParam<NoEditorCase> {};

TEST_P(WithoutTheEditor, GivesUpAfter81Looks) {
  const auto& c = GetParam();
  const Loaded loaded(*c.plugin);
  test::setUpDesktop({hostWindow()});
  sim::setClipboard({kEarlierImage});
  EXPECT_EQ(loaded.run(), -1);
  EXPECT_TRUE(test::stepsOf("activate").empty());
  // Two looks before the wait, 81 in it.
  std::vector<sim::Nanoseconds> expected{0, ms(110)};
  for (const auto t : test::every(ms(110), ms(50), 81)) expected.push_back(t);
  EXPECT_EQ(test::timesOf("window-list"), expected);
  EXPECT_EQ(sim::now(), ms(4160));
  // The shortcut went to the application in front; nothing was clicked.
  EXPECT_EQ(test::postedSummary(), c.posted);
  EXPECT_EQ(sim::clipboard(), plainString(kPath));
  EXPECT_TRUE(test::stepsOf("cursor-move").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, WithoutTheEditor,
    testing::Values(
        NoEditorCase{&kBrennick,
                     {"key-down 0x2E flags=0x100000 t=0.010000 to=ttsremote",
                      "key-up 0x2E flags=0x100000 t=0.110000 to=ttsremote"}},
        NoEditorCase{&kCalvaro,
                     {"key-down 0x76 flags=none t=0.010000 to=ttsremote",
                      "key-up 0x76 flags=none t=0.110000 to=ttsremote"}}),
    [](const auto& info) { return std::string(info.param.plugin->name); });

// ----- A dialog that stays open ------------------------------------------------------------------

struct StaysOpenCase {
  const ExportPlugin* plugin;
  sim::Nanoseconds firstEnter;   // keypad Enter before the wait
  sim::Nanoseconds waitBegins;   // the first Enter of the wait; a pass is 0.15 s
  sim::Nanoseconds dialogCame;   // the look that found the dialog
  platform::Point lastClick;     // where the cursor stays
};
void PrintTo(const StaysOpenCase& c, std::ostream* os) { *os << c.plugin->name; }

class DialogThatStaysOpen : public testing::TestWithParam<StaysOpenCase> {};

TEST_P(DialogThatStaysOpen, GivesUpAfter41PressesWithoutPuttingTheCursorBack) {
  const auto& c = GetParam();
  const Loaded loaded(*c.plugin);
  c.plugin->standIn(false);
  EXPECT_EQ(loaded.run(), -1);
  std::vector<sim::Nanoseconds> enters{c.firstEnter};
  for (const auto t : test::every(c.waitBegins, ms(150), 41)) enters.push_back(t);
  EXPECT_EQ(test::timesOf("key-down 0x4C"), enters);
  std::vector<sim::Nanoseconds> looks;
  for (const auto t : test::timesOf("window-list")) {
    if (t > c.dialogCame) looks.push_back(t);
  }
  EXPECT_EQ(looks, test::every(c.waitBegins + ms(100), ms(150), 41));
  EXPECT_EQ(sim::now(), c.waitBegins + 41 * ms(150));
  EXPECT_TRUE(test::stepsOf("cursor-move").empty());
  EXPECT_EQ(sim::cursor(), c.lastClick);
  EXPECT_EQ(sim::clipboard(), plainString(kPath));
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, DialogThatStaysOpen,
    testing::Values(StaysOpenCase{&kBrennick, ms(1380), ms(1580), ms(830), {700, 643}},
                    StaysOpenCase{&kCalvaro, ms(1060), ms(1260), ms(510), {500, 780}}),
    [](const auto& info) { return std::string(info.param.plugin->name); });

// ----- A first match without a usable process id -------------------------------------------------

struct UnusablePidCase {
  const ExportPlugin* plugin;
  std::vector<Step> clicks;  // the clicks of the export, as with a usable one
};
void PrintTo(const UnusablePidCase& c, std::ostream* os) { *os << c.plugin->name; }

class UnusableProcessId
    : public testing::TestWithParam<std::tuple<UnusablePidCase, platform::Value>> {};

// A window list whose first editor entry has no usable process id: nothing is activated, and the
// export goes on.
TEST_P(UnusableProcessId, OfTheFirstMatchActivatesNothing) {
  const auto& [c, pid] = GetParam();
  const Loaded loaded(*c.plugin);
  auto main = test::window("main", c.plugin->editor, test::kEditorPid, 100, 200, 800, 600);
  main.entry.ownerPID = pid;
  test::setUpDesktop({hostWindow(), main});
  c.plugin->standIn(true);
  EXPECT_EQ(loaded.run(), 1);
  EXPECT_TRUE(test::recordsOf(sim::Op::runningApplication).empty());
  EXPECT_TRUE(test::stepsOf("activate").empty());
  EXPECT_EQ(sim::posted().front().to, "ttsremote");
  EXPECT_EQ(test::stepsOf("mouse-"), c.clicks);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, UnusableProcessId,
    testing::Combine(
        testing::Values(
            UnusablePidCase{&kBrennick,
                            {{ms(110), "mouse-down (620,390)"},
                             {ms(120), "mouse-up (620,390)"},
                             {ms(420), "mouse-down (700,643)"},
                             {ms(430), "mouse-up (700,643)"}}},
            UnusablePidCase{&kCalvaro,
                            {{ms(110), "mouse-down (500,762)"},
                             {ms(160), "mouse-up (500,762)"},
                             {ms(160), "mouse-down (500,780)"},
                             {ms(210), "mouse-up (500,780)"}}}),
        testing::Values(platform::Value{std::int64_t{1} << 40},
                        platform::Value{platform::Other{}})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).plugin->name) +
             (std::holds_alternative<platform::Other>(std::get<1>(info.param)) ? "_not_a_number"
                                                                               : "_beyond_32_bits");
    });

// ----- Bounds that cannot be read ----------------------------------------------------------------

struct BoundsStopCase {
  const ExportPlugin* plugin;
  std::vector<Step> timeline;                 // up to the look whose first match has them
  std::vector<sim::ClipboardItem> clipboard;  // libBrennick's text stays; the path never came
};
void PrintTo(const BoundsStopCase& c, std::ostream* os) { *os << c.plugin->name; }

class UnreadableBounds
    : public testing::TestWithParam<std::tuple<BoundsStopCase, test::BoundsCase>> {};

// Nowhere to click: -1 at once, no click, the cursor not put back.
TEST_P(UnreadableBounds, EndTheCallAtOnce) {
  const auto& [c, bounds] = GetParam();
  const Loaded loaded(*c.plugin);
  auto main = test::window("main", c.plugin->editor, test::kEditorPid, 0, 0, 0, 0);
  main.entry.bounds = bounds.bounds;
  test::setUpDesktop({hostWindow(), main});
  sim::setClipboard({kEarlierImage});
  EXPECT_EQ(loaded.run(), -1);
  EXPECT_EQ(test::timeline(), c.timeline);
  EXPECT_EQ(sim::now(), ms(110));
  EXPECT_EQ(sim::cursor(), (platform::Point{720, 450}));
  EXPECT_EQ(sim::clipboard(), c.clipboard);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, UnreadableBounds,
    testing::Combine(
        testing::Values(BoundsStopCase{&kBrennick,
                                       {{0, "window-list 2"},
                                        {0, "activate 501"},
                                        {ms(10), "key-down 0x2E 0x100000"},
                                        {ms(110), "key-up 0x2E 0x100000"},
                                        {ms(110), "clipboard hello"},
                                        {ms(110), "window-list 2"}},
                                       plainString("hello")},
                        BoundsStopCase{&kCalvaro,
                                       {{0, "window-list 2"},
                                        {0, "activate 501"},
                                        {ms(10), "key-down 0x76 -"},
                                        {ms(110), "key-up 0x76 -"},
                                        {ms(110), "window-list 2"}},
                                       {kEarlierImage}}),
        testing::ValuesIn(test::unreadableBounds())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).plugin->name) + "_" + std::get<1>(info.param).name;
    });

// ----- Texts from the host -----------------------------------------------------------------------

struct TextsCase {
  const ExportPlugin* plugin;
  // `execute` with the bytes in every text argument (libBrennick's path under /Users/kai/).
  std::function<std::int64_t(const test::Plugin&, const std::string&)> call;
  // The clipboard writes it makes of the decoded text, the last of which stays.
  std::function<std::vector<std::string>(const std::string&)> writes;
};
void PrintTo(const TextsCase& c, std::ostream* os) { *os << c.plugin->name; }

class HostTexts : public testing::TestWithParam<std::tuple<TextsCase, test::TextCase>> {};

TEST_P(HostTexts, ReachTheClipboardDecoded) {
  const auto& [c, text] = GetParam();
  const Loaded loaded(*c.plugin);
  c.plugin->standIn(true);
  EXPECT_EQ(c.call(loaded.plugin(), text.bytes), 1);
  std::vector<std::string> written;
  for (const auto& r : test::recordsOf(sim::Op::setClipboard)) written.push_back(r.text);
  const auto expected = c.writes(text.text);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(sim::clipboard(), plainString(expected.back()));
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, HostTexts,
    testing::Combine(
        testing::Values(
            TextsCase{&kBrennick,
                      [](const test::Plugin& p, const std::string& bytes) {
                        const std::string path = "/Users/kai/" + bytes;
                        return p.execute<std::int64_t(std::int64_t, const char*, const char*)>()(
                            0, bytes.c_str(), path.c_str());
                      },
                      [](const std::string& text) {
                        return std::vector<std::string>{text, "/Users/kai/" + text};
                      }},
            TextsCase{&kCalvaro,
                      [](const test::Plugin& p, const std::string& bytes) {
                        return p.execute<std::int64_t(std::int64_t, const char*)>()(0,
                                                                                   bytes.c_str());
                      },
                      [](const std::string& text) { return std::vector<std::string>{text}; }}),
        testing::ValuesIn(test::textCases())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).plugin->name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace ttsremote
