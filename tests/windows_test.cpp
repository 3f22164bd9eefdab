// The match rule, the reading of window entries, and activation, through the simulated desktop.

#include <gtest/gtest.h>

#include <limits>

#include "sim.h"
#include "support/plugin.h"
#include "windows.h"

namespace ttsremote {
namespace {

using platform::Absent;
using platform::BoundsDictionary;
using platform::Other;
using platform::Value;
using test::window;

// Builds a window that varies only in owner and pid. The id is "w" for each one and the bounds are
// a readable 10 by 10, so neither can decide a result. Both parameters are raw values, which lets
// a case pass Absent, Other or a number where text belongs.
sim::Window entry(Value owner, Value pid = std::int64_t{501}) {
  return {"w", {std::move(owner), std::move(pid), BoundsDictionary{0, 0, 10, 10}}};
}

// `count` is the number of exact owner matches. `firstIndex` is a position in the whole list, not
// among the matches: in "two_windows_first_listed" two entries match and the first of them stands
// at 1, behind "Other".
struct MatchCase {
  const char* name;
  std::vector<sim::Window> windows;
  std::int64_t count;
  int firstIndex;  // -1: no match
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; failures then print the case's name instead of raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }


class MatchRule : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchRule, FindsExactOwnerNamesOnly) {
  test::setUpDesktop(GetParam().windows);
  Desktop desktop;
  const auto windows = scanTargetWindows(desktop, "Voicepeak");
  EXPECT_EQ(windows.count(), GetParam().count);
  const auto first = windows.firstMatch();
  if (GetParam().firstIndex < 0) {
    EXPECT_FALSE(first);
  } else {
    // Has to stop the test here, because the next line dereferences the match.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index, static_cast<std::size_t>(GetParam().firstIndex));
  }
}

// Entries that are skipped still count towards the index: with two non-text owners in front, the
// match is at 2. Case names also become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchRule,
    testing::Values(
        MatchCase{"exact", {entry("Voicepeak")}, 1, 0},
        MatchCase{"no_owner_name_before", {entry(Absent{}), entry("Voicepeak")}, 1, 1},
        MatchCase{"owner_not_text_before", {entry(std::int64_t{7}), entry(Other{}), entry("Voicepeak")}, 1, 2},
        MatchCase{"lower_case", {entry("voicepeak")}, 0, -1},
        MatchCase{"upper_case", {entry("VOICEPEAK")}, 0, -1},
        MatchCase{"trailing_word", {entry("Voicepeak Helper")}, 0, -1},
        MatchCase{"prefix", {entry("Voice")}, 0, -1},
        MatchCase{"two_windows_first_listed",
                  {entry("Other"), entry("Voicepeak", std::int64_t{1}), entry("Voicepeak", std::int64_t{2})},
                  2, 1},
        MatchCase{"none", {entry("ttsremote")}, 0, -1},
        MatchCase{"empty_list", {}, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the name because the parameterized suite is registered as
// "Cases/MatchRule". Of the three spellings only the last, with a single blank, equals the name
// asked for, hence a count of 1.
TEST(MatchRule, TwoBlanksOrNoneDoNotMatchAName) {
  test::setUpDesktop({entry("VoiSona  Talk"), entry("VoiSonaTalk"), entry("VoiSona Talk")});
  Desktop desktop;
  EXPECT_EQ(countTargetWindows(desktop, "VoiSona Talk"), 1);
}

// A matching window is on the desktop, so the zero comes from the fault alone. A scan reports
// count 0 in this state as well as for an empty list; `listed()` is what tells the two apart.
TEST(MatchRule, NoWindowListIsNoMatch) {
  test::setUpDesktop({entry("Voicepeak")});
  sim::setFaults({.noWindowList = true});
  Desktop desktop;
  const auto windows = scanTargetWindows(desktop, "Voicepeak");
  EXPECT_FALSE(windows.listed());
  EXPECT_FALSE(windows.firstMatch());
  EXPECT_EQ(windows.count(), 0);
  EXPECT_EQ(countTargetWindows(desktop, "Voicepeak"), std::nullopt);  // no answer, not 0
}

TEST(MatchRule, EveryScanTakesAFreshCopyOnScreenOnly) {
  test::setUpDesktop({entry("Voicepeak")});
  {
    Desktop desktop;
    countTargetWindows(desktop, "Voicepeak");
    scanTargetWindows(desktop, "Voicepeak");
  }
  // Both calls went through the same Desktop, so two records show that a second scan does not
  // reuse the list taken by the first.
  const auto copies = test::recordsOf(sim::Op::windowList);
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& copy : copies) {
    EXPECT_EQ(copy.option, 1u);
    EXPECT_EQ(copy.relativeTo, 0u);
  }
}

// `read` is empty where the pid must be refused, so one comparison covers both outcomes.
struct PidCase {
  const char* name;
  Value pid;
  std::optional<std::int32_t> read;
};
void PrintTo(const PidCase& c, std::ostream* os) { *os << c.name; }


class OwnerPID : public testing::TestWithParam<PidCase> {};

// What the core reads of the first match of a desktop holding `window` alone.
template <typename Read>
auto readFirstMatch(sim::Window window, Read read) {
  // The window passed in must be owned by exactly "Voicepeak", the name scanned for below;
  // otherwise there is no match to read.
  test::setUpDesktop({std::move(window)});
  Desktop desktop;
  const auto windows = scanTargetWindows(desktop, "Voicepeak");
  const auto match = windows.firstMatch();
  EXPECT_TRUE(match);
  // The reader runs while the desktop and the scan still exist, and the plain `auto` return type
  // hands its result back by value.
  return read(*match);
}

TEST_P(OwnerPID, IsUsableOnlyAsA32BitWholeNumber) {
  EXPECT_EQ(readFirstMatch(entry("Voicepeak", GetParam().pid),
                           [](const auto& match) { return readOwnerPID(match); }),
            GetParam().read);
}

// The upper edge is 2147483647, accepted, against 2147483648, refused; -2147483649 lies one below
// the lowest 32-bit value. A real passes only when it is whole: 501.0 reads as 501, while 501.5 is
// refused, not truncated. The text "501" is not parsed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerPID,
    testing::Values(PidCase{"integer", std::int64_t{501}, 501},
                    PidCase{"negative", std::int64_t{-5}, -5},
                    PidCase{"int32_max", std::int64_t{2147483647}, 2147483647},
                    PidCase{"above_int32", std::int64_t{2147483648}, std::nullopt},
                    PidCase{"below_int32", std::int64_t{-2147483649}, std::nullopt},
                    PidCase{"whole_real", 501.0, 501},
                    PidCase{"fractional", 501.5, std::nullopt},
                    PidCase{"not_a_number", std::string("501"), std::nullopt},
                    PidCase{"absent", Absent{}, std::nullopt},
                    PidCase{"other", Other{}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// `keys` names the bounds the caller needs; `readable` says whether the read succeeds for just
// those.
struct BoundsCase {
  const char* name;
  platform::BoundsValue bounds;
  BoundsKeys keys;
  bool readable;
};
void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }


class Bounds : public testing::TestWithParam<BoundsCase> {};

TEST_P(Bounds, AreReadOnlyForTheKeysAsked) {
  // Spelled out instead of using `entry`, which fixes the bounds. Owner and pid are valid, so only
  // the bounds can make the read fail.
  sim::Window w{"w", {std::string("Voicepeak"), std::int64_t{501}, GetParam().bounds}};
  const auto target = readFirstMatch(
      w, [&](const auto& match) { return readTargetWindow(match, GetParam().keys); });
  EXPECT_EQ(target.has_value(), GetParam().readable);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A finite double, but far above the int64 limit of about 9.2e18, so it has no integer to convert
// to.
constexpr double kHuge = 1e300;
// Leaves out the width, so that a dictionary without one can still be read.
constexpr BoundsKeys kXYHeight = kBoundsX | kBoundsY | kBoundsHeight;

// The two "missing_width" cases use the same dictionary and differ only in the keys: without the
// width asked for the read succeeds, with all four it fails. Bad values under an asked key, such
// as 2.5, NaN or text, fail the whole read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bounds,
    testing::Values(
        BoundsCase{"whole", BoundsDictionary{1, 2, 3, 4}, kAllBounds, true},
        BoundsCase{"whole_reals", BoundsDictionary{1.0, 2.0, 3.0, 4.0}, kAllBounds, true},
        BoundsCase{"absent", Absent{}, kBoundsX, false},
        BoundsCase{"not_a_dictionary", Other{}, kBoundsX, false},
        BoundsCase{"missing_width_not_read", BoundsDictionary{1, 2, Absent{}, 4}, kXYHeight, true},
        BoundsCase{"missing_width_read", BoundsDictionary{1, 2, Absent{}, 4}, kAllBounds, false},
        BoundsCase{"fractional_y", BoundsDictionary{1, 2.5, 3, 4}, kXYHeight, false},
        BoundsCase{"nan", BoundsDictionary{kNaN, 2, 3, 4}, kBoundsX, false},
        BoundsCase{"beyond_int64", BoundsDictionary{kHuge, 2, 3, 4}, kBoundsX, false},
        BoundsCase{"text", BoundsDictionary{std::string("1"), 2, 3, 4}, kBoundsX, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases above check only whether a read succeeds; this one checks the values. The x of -1200
// would come out wrong if the sign were lost on the way.
TEST(Bounds, ReadAsSignedIntegers) {
  const auto target = readFirstMatch(window("w", "Voicepeak", 501, -1200, 25, 101, 101),
                                     [](const auto& match) {
                                       return readTargetWindow(match, kAllBounds);
                                     });
  ASSERT_TRUE(target);
  EXPECT_EQ(target->x, -1200);
  EXPECT_EQ(target->y, 25);
  EXPECT_EQ(target->width, 101);
  EXPECT_EQ(target->height, 101);
}

TEST(ActivateFirstMatch, ActivatesTheFirstMatchWithOptions3AndBringsItsWindowsForward) {
  test::setUpDesktop({window("host", "ttsremote", 100, 0, 0, 10, 10),
                      window("a", "Voicepeak", 501, 0, 0, 10, 10),
                      window("other", "Finder", 300, 0, 0, 10, 10),
                      window("b", "Voicepeak", 501, 0, 0, 10, 10)});
  {
    Desktop desktop;
    EXPECT_TRUE(activateFirstMatch(desktop, scanTargetWindows(desktop, "Voicepeak")));
  }
  const auto activations = test::recordsOf(sim::Op::activate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].pid, 501);
  EXPECT_EQ(activations[0].options, 3u);
  EXPECT_EQ(sim::frontName(), "Voicepeak");
  // The list starts as host, a, other, b. Both windows of pid 501 move to the front with a still
  // ahead of b, and the remaining two keep their order behind them.
  std::vector<std::string> order;
  for (const auto& w : sim::windows()) order.push_back(w.id);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "host", "other"}));
}

// The first match has pid 1.5 and the second a usable 501. The call must give up at the first,
// before any application is looked up, instead of activating a window that was not the first
// match.
TEST(ActivateFirstMatch, UnusablePidDoesNotFallThroughToALaterEntry) {
  test::setUpDesktop({entry("Voicepeak", 1.5), window("b", "Voicepeak", 501, 0, 0, 10, 10)});
  Desktop desktop;
  EXPECT_FALSE(activateFirstMatch(desktop, scanTargetWindows(desktop, "Voicepeak")));
  EXPECT_TRUE(test::recordsOf(sim::Op::runningApplication).empty());
  EXPECT_TRUE(test::recordsOf(sim::Op::activate).empty());
}

TEST(ActivateFirstMatch, NoRunningApplicationIsNotActivated) {
  test::setUpDesktop({window("a", "Voicepeak", 501, 0, 0, 10, 10)});
  // The window stays listed with a readable pid, but no application is left for that pid to find.
  sim::setApplications({});
  Desktop desktop;
  // True although nothing gets activated: unlike the unusable pid above, a pid without a running
  // application does not make the call fail. The single lookup recorded shows that it got that
  // far.
  EXPECT_TRUE(activateFirstMatch(desktop, scanTargetWindows(desktop, "Voicepeak")));
  ASSERT_EQ(test::recordsOf(sim::Op::runningApplication).size(), 1u);
  EXPECT_TRUE(test::recordsOf(sim::Op::activate).empty());
}

}  // namespace
}  // namespace ttsremote
