// `--picture`: the SVG that `simulate` draws, read back as XML: where each mark lies, what is
// labelled and how, and that no owner name can break the file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "picture.h"
#include "run_host.h"
#include "svg.h"

namespace ttsremote::test {
namespace {

// The slash at the end is needed, because simulated() appends the bare file name.
const std::string kDesktops = std::string(TTSREMOTE_SOURCE_DIR) + "/tests/picture/desktops/";
constexpr const char* kBuiltIn = "";

// A file in the test's own temporary folder.
std::string temporaryPath(const std::string& name) {
  // The process id keeps test processes that run at the same time out of each other's files.
  // Within one process the folder is shared, so a second call with the same name gives the same
  // path.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("ttsremote-picture-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// Runs `simulate --picture` and reads the picture.
PictureContent simulated(const std::string& desktop, const std::vector<std::string>& words,
                         HostRun* run = nullptr) {
  const std::string picture = temporaryPath("picture.svg");
  // Every call writes to the same path. Without the removal, a run that wrote no picture would
  // leave the previous one to be read as its own; now load throws instead.
  std::filesystem::remove(picture);
  std::vector<std::string> arguments{"simulate", "--picture", picture};
  // With an empty name no --desktop is passed, and simulate uses its built-in desktop.
  if (!desktop.empty()) {
    arguments.push_back("--desktop");
    arguments.push_back(kDesktops + desktop);
  }
  // The words go last: the plug-in and its arguments, with any further options such as --scenario
  // in front of them.
  arguments.insert(arguments.end(), words.begin(), words.end());
  const HostRun result = runHost(arguments);
  // The status is handed to the caller and not checked here, because a plug-in call that fails
  // still leaves a picture worth reading.
  if (run != nullptr) *run = result;
  return contentOf(SvgDocument::load(picture));
}

// Gives a pointer into content, or null when no window has that id. The content must outlive the
// pointer, so callers keep it in a local variable instead of passing a temporary.
const PictureContent::Window* windowWithId(const PictureContent& content, const std::string& id) {
  for (const auto& w : content.windows) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

// Points on the edges count as inside, on all four sides.
bool inside(const Box& view, Point p) {
  return p.x >= view.x && p.y >= view.y && p.x <= view.x + view.width && p.y <= view.y + view.height;
}

// Looks for part anywhere within a single legend line; text split over two lines is not found.
bool legendHas(const PictureContent& content, const std::string& part) {
  return std::any_of(content.legend.begin(), content.legend.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// ----- Where the marks are --------------------------------------------------------------------

// Each expectation is written from the editor window's box as the picture draws it, and that box
// is checked against the desktop file, so a mark in the wrong coordinate system cannot pass.
struct MarkCase {
  const char* name;
  const char* desktop;
  std::vector<std::string> words;
  Box editor;  // the editor's front window ("main") on that desktop
  // The three functions receive the editor's box as read from the picture and return screen
  // coordinates. Clicks and moves are compared as whole vectors, so their order and number count
  // as well.
  std::function<std::vector<Point>(Box)> mouseDowns;
  std::function<std::vector<std::pair<Point, Point>>(Box)> cursorMoves;
  std::function<Point(Box)> cursorAtEnd;
};

class Marks : public testing::TestWithParam<MarkCase> {};

TEST_P(Marks, LieAtThePlugInsPointsInTheScreensCoordinates) {
  const auto& c = GetParam();
  HostRun run;
  const auto content = simulated(c.desktop, c.words, &run);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto* editor = windowWithId(content, "main");
  ASSERT_NE(editor, nullptr);
  // This has to hold before the marks mean anything: the expected points below are computed from
  // the drawn box, so a box shifted together with its marks would otherwise go unnoticed.
  EXPECT_EQ(editor->bounds, c.editor);
  EXPECT_TRUE(editor->target);
  EXPECT_EQ(content.mouseDowns, c.mouseDowns(editor->bounds));
  EXPECT_EQ(content.cursorMoves, c.cursorMoves(editor->bounds));
  ASSERT_EQ(content.cursors.size(), 1u);
  EXPECT_EQ(content.cursors[0], c.cursorAtEnd(editor->bounds));
  // A click may lie outside the editor, as with the offset -40, which gives x = 100 - 40 = 60. The
  // view must still take it in.
  for (const auto& p : content.mouseDowns) EXPECT_TRUE(inside(content.viewBox, p));
}

// Boxes are x, y, width, height. The negative x puts this editor on a display to the left of the
// main one, where adding an offset to the wrong origin shows up at once.
const Box kLeftEditor{-1000, 150, 640, 480};
const Box kBuiltInEditor{100, 200, 800, 600};
// Where the cursor stands on each desktop before the call. A plug-in that puts the cursor back
// ends here, and one that just moves it starts here.
const Point kLeftCursor{700, 420};
const Point kBuiltInCursor{720, 450};

INSTANTIATE_TEST_SUITE_P(
    Picture, Marks,
    testing::Values(
        MarkCase{"DravossiOnALeftDisplay", "left-editor.json", {"libDravossi", "40", "30"},
                 kLeftEditor,
                 [](Box w) { return std::vector<Point>{{w.x + 40, w.y + w.height - 30}}; },
                 [](Box w) {
                   // libDravossi measures y up from the window's bottom edge: 40, 30 on this
                   // editor is x = -1000 + 40 = -960 and y = 150 + 480 - 30 = 600. The one move
                   // drawn is the return from the click to the old cursor position.
                   return std::vector<std::pair<Point, Point>>{
                       {{w.x + 40, w.y + w.height - 30}, kLeftCursor}};
                 },
                 [](Box) { return kLeftCursor; }},
        MarkCase{"DravossiNegativeOffset", kBuiltIn, {"libDravossi", "-40", "30"}, kBuiltInEditor,
                 [](Box w) { return std::vector<Point>{{w.x - 40, w.y + w.height - 30}}; },
                 [](Box w) {
                   return std::vector<std::pair<Point, Point>>{
                       {{w.x - 40, w.y + w.height - 30}, kBuiltInCursor}};
                 },
                 [](Box) { return kBuiltInCursor; }},
        MarkCase{"JorvaneTwoClicks", "left-editor.json", {"libJorvane", "40", "30", "90"},
                 kLeftEditor,
                 [](Box w) { return std::vector<Point>{{w.x + 40, w.y + 30}, {w.x + 40, w.y + 90}}; },
                 [](Box) { return std::vector<std::pair<Point, Point>>{}; },
                 [](Box w) { return Point{w.x + 40, w.y + 90}; }},
        MarkCase{"FandrelCursorOnly", kBuiltIn, {"libFandrel", "40", "30"}, kBuiltInEditor,
                 [](Box) { return std::vector<Point>{}; },
                 [](Box w) {
                   // No click here: the cursor goes from (720, 450) to (140, 770), with y again
                   // measured from the bottom edge, 200 + 600 - 30.
                   return std::vector<std::pair<Point, Point>>{
                       {kBuiltInCursor, {w.x + 40, w.y + w.height - 30}}};
                 },
                 [](Box w) { return Point{w.x + 40, w.y + w.height - 30}; }},
        MarkCase{"HalvenorClickThenShow", kBuiltIn, {"libHalvenor", "10", "20", "50", "0"},
                 kBuiltInEditor,
                 [](Box w) { return std::vector<Point>{{w.x + 10, w.y + 20}}; },
                 [](Box w) {
                   // The click is at (110, 220) and the move goes straight down to (110, 250),
                   // where the cursor stays; it is not put back as with libDravossi.
                   return std::vector<std::pair<Point, Point>>{
                       {{w.x + 10, w.y + 20}, {w.x + 10, w.y + 50}}};
                 },
                 [](Box w) { return Point{w.x + 10, w.y + 50}; }}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

// ----- What is drawn and how it is labelled ------------------------------------------------------

TEST(Picture, DrawsTheWindowsBackToFrontAsTheCallLeftThem) {
  // libDravossi activates COEIROINK: both its windows come in front of the host's, in their order.
  const auto content = simulated("left-editor.json", {"libDravossi", "40", "30"});
  std::vector<std::string> order;
  for (const auto& w : content.windows) order.push_back(w.id);
  // contentOf keeps document order, and SVG paints later elements over earlier ones, so the last
  // id is the front window.
  EXPECT_EQ(order, (std::vector<std::string>{"host", "settings", "main"}));
  const auto* host = windowWithId(content, "host");
  const auto* settings = windowWithId(content, "settings");
  ASSERT_TRUE(host && settings);
  EXPECT_FALSE(host->target);
  EXPECT_TRUE(settings->target);
  EXPECT_EQ(host->label, "ttsremote (pid 100)");
  EXPECT_EQ(settings->label, "COEIROINK (pid 501), target");
  EXPECT_EQ(host->bounds, (Box{0, 0, 400, 300}));
}

TEST(Picture, LegendNamesThePlugInItsArgumentsAndItsResult) {
  // 0x28 is 40: the legend shows the parsed value, not the text that was typed.
  const auto done = simulated(kBuiltIn, {"libDravossi", "0x28", "30"});
  EXPECT_TRUE(legendHas(done, "libDravossi moveX 40, moveY 30 on the built-in desktop"));
  // The space at the end keeps this from matching a longer number such as 10.
  EXPECT_TRUE(legendHas(done, "result 1 "));
  HostRun run;
  const auto failed = simulated(kBuiltIn, {"--scenario", "no-dialog", "libCalvaro", "1", "/o.wav"}, &run);
  // The plug-in's -1 becomes exit status 1 of the host, and the picture is written all the same.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(legendHas(failed, "libCalvaro saveText 1, cPath \"/o.wav\""));
  EXPECT_TRUE(legendHas(failed, "result -1 "));
  const auto keys = simulated(kBuiltIn, {"libOrrimel"});
  EXPECT_TRUE(legendHas(keys, "keys pressed: ⌘B"));
}

TEST(Picture, ShowsTheWindowsThatOpenedAndClosedDuringTheCall) {
  // The stand-in Voicepeak opens its export window, then the file dialog; both close again.
  const auto content = simulated(kBuiltIn, {"libBrennick", "0", "text", "out.wav"});
  const auto* main = windowWithId(content, "main");
  const auto* exportWindow = windowWithId(content, "export");
  const auto* dialog = windowWithId(content, "dialog");
  ASSERT_TRUE(main && exportWindow && dialog);
  EXPECT_FALSE(main->opened || main->closed);
  for (const auto* w : {exportWindow, dialog}) {
    EXPECT_TRUE(w->opened && w->closed) << w->id;
    // A result of 0 from rfind with start 0 means that the note begins with this text.
    EXPECT_EQ(w->note.rfind(w->id + ": opened at ", 0), 0u) << w->note;
    EXPECT_NE(w->note.find(", closed at "), std::string::npos) << w->note;
  }
  EXPECT_EQ(exportWindow->bounds, (Box{300, 250, 640, 420}));
  // Both clicks (into the text, then on the button that asks for the file dialog) land in the
  // export window, which was open then.
  ASSERT_EQ(content.mouseDowns.size(), 2u);
  for (const auto& click : content.mouseDowns) EXPECT_TRUE(inside(exportWindow->bounds, click));
}

// The comparisons are strict, so boxes that merely touch do not overlap: with one box from 0 to 10
// and the next starting at 10, 10 < 10 is false.
bool overlapping(const Box& a, const Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Unlike overlapping(), the edges count here, so a click exactly on a tag's border is taken as
// hidden by it.
bool covers(const Box& box, Point p) {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

// Ten windows cascaded over each other: every window keeps a tag of its own, numbered by its place
// in the stacking, and no tag hides another tag, a click or the cursor.
TEST(Picture, EveryWindowOfACrowdedDesktopKeepsAClearTagInStackingOrder) {
  const auto content = simulated("crowded.json", {"libDravossi", "40", "30"});
  ASSERT_EQ(content.windows.size(), 10u);
  ASSERT_EQ(content.mouseDowns.size(), 1u);
  ASSERT_EQ(content.cursors.size(), 1u);
  // Back to front in the drawing, so numbered 10 down to 1; libDravossi brought COEIROINK's two
  // windows to the front.
  for (std::size_t i = 0; i < content.windows.size(); ++i) {
    // Element 0 is the rearmost window and must carry 10; element 9 is the front one and must
    // carry 1.
    EXPECT_EQ(content.windows[i].order, static_cast<int>(content.windows.size() - i))
        << content.windows[i].id;
  }
  EXPECT_EQ(content.windows.back().id, "main");
  EXPECT_EQ(content.windows[8].id, "w9");
  for (const auto& w : content.windows) {
    EXPECT_FALSE(w.label.empty()) << w.id;
    EXPECT_GT(w.tag.width, 0) << w.id;
    // Just the tag's upper-left corner is tested against the view, not its whole box.
    EXPECT_TRUE(inside(content.viewBox, {w.tag.x, w.tag.y})) << w.id;
    for (const auto& click : content.mouseDowns) EXPECT_FALSE(covers(w.tag, click)) << w.id;
    EXPECT_FALSE(covers(w.tag, content.cursors[0])) << w.id;
    for (const auto& other : content.windows) {
      // Compares addresses, not ids, so two windows that shared an id would still be checked
      // against each other.
      if (&other == &w) continue;
      EXPECT_FALSE(overlapping(w.tag, other.tag)) << w.id << " and " << other.id;
    }
  }
}

// A click at a small offset from the corner, where the editor's tag would go: the tag moves.
TEST(Picture, ATagMakesRoomForAClickAtItsCorner) {
  const auto content = simulated(kBuiltIn, {"libJorvane", "10", "12", "30"});
  const auto* main = windowWithId(content, "main");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(content.mouseDowns.size(), 2u);
  // The editor's corner is at (100, 200), so the clicks are at (110, 212) and (110, 230), both
  // close under it.
  for (const auto& click : content.mouseDowns) EXPECT_FALSE(covers(main->tag, click));
  // The tag may move, but its corner has to stay within its own window, or it would seem to belong
  // to something else.
  EXPECT_TRUE(covers(main->bounds, {main->tag.x, main->tag.y}));
}

TEST(Picture, LegendListsTheClipboardTextsInOrder) {
  const auto content = simulated(kBuiltIn, {"libBrennick", "0", "Hello", "out.wav"});
  ASSERT_TRUE(legendHas(content, "clipboard set to: \"Hello\" at "));
  const auto line = std::find_if(content.legend.begin(), content.legend.end(), [](const auto& l) {
    return l.rfind("clipboard set to: ", 0) == 0;
  });
  // The text is set first, at a fixed time; the file name follows in the same legend line, and its
  // time is left open here.
  EXPECT_NE(line->find("\"Hello\" at 0.11 s, \"out.wav\" at "), std::string::npos) << *line;
}

TEST(Picture, ListsEntriesItCannotDrawInTheLegend) {
  const auto content = simulated("hostile-names.json", {"libOrrimel"});
  std::vector<std::string> drawn;
  for (const auto& w : content.windows) drawn.push_back(w.id);
  // Sorted because this test asks which windows are drawn, not in what order.
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::string>{"main", "quotes", "script"}));
  // An owner that is missing or not text, a bound that is missing and a bound with a fraction each
  // keep an entry out of the drawing. The legend then gives the value found, such as 42 or 40.5,
  // or says what is wrong with it.
  for (const char* line : {"not drawn: window no-owner: owner name absent",
                           "not drawn: window number-owner: owner name 42",
                           "not drawn: window null-owner: owner name not text",
                           "not drawn: window no-height: bounds X 30, Y 30, Width 100, Height absent",
                           "not drawn: window fraction: bounds X 40.5"}) {
    EXPECT_TRUE(legendHas(content, line)) << line;
  }
}

TEST(Picture, APointFarOffEveryScreenIsListedAndKeepsThePictureToScale) {
  // moveX at the top of the range: the click's x is clamped there.
  const auto content = simulated(kBuiltIn, {"libDravossi", "9223372036854775807", "30"});
  EXPECT_TRUE(content.mouseDowns.empty());
  EXPECT_TRUE(legendHas(content, "not drawn: mouse-down at ("));
  // A view stretched to reach the click would shrink the windows to nothing. The limit leaves room
  // for the desktop and its legend but not for such a point.
  EXPECT_LT(content.viewBox.width, 5000);
  EXPECT_LT(content.viewBox.height, 5000);
}

// ----- Escaping --------------------------------------------------------------------------------

TEST(Picture, OwnerNamesComeOutAsTextAndTheFileStillParses) {
  const std::string picture = temporaryPath("hostile.svg");
  // Runs the host directly instead of through simulated(), because the checks below need the
  // document itself: PictureContent carries neither script elements nor the number of comments.
  const auto run = runHost({"simulate", "--picture", picture, "--desktop",
                            kDesktops + "hostile-names.json", "libOrrimel"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto svg = SvgDocument::load(picture);
  // An owner name written without escaping would turn up as a script element, and the <!-- in the
  // other name could open a comment.
  EXPECT_TRUE(svg.named("script").empty());
  EXPECT_EQ(svg.comments(), 0u);
  const auto content = contentOf(svg);
  // The parser has already undone the escaping, so the labels compare with the names as they were
  // given.
  EXPECT_EQ(windowWithId(content, "script")->label, "<script>alert(1)</script> (pid 300)");
  EXPECT_EQ(windowWithId(content, "quotes")->label, "Tom & \"Jerry\" ]]> <!-- (pid 301)");
}

TEST(Picture, IllFormedBytesInANameBecomeReplacementCharacters) {
  // Desktop files hold only well-formed text; a real desktop's names are bytes.
  host::SimulatedCall call;
  call.where = "a desktop of \xFF bytes";
  // Six bytes must be replaced: FF, which UTF-8 does not use; C3, whose second byte is missing
  // before the bracket; the control character 01, which XML 1.0 forbids; and ED A0 80, a surrogate
  // in UTF-8 form, replaced byte by byte. The characters < & and the quote are legal once escaped
  // and must survive.
  const std::string owner = "bad\xFF\xC3(name\x01<&\"\xED\xA0\x80";
  sim::Window window{"w\xFE", {owner, std::int64_t{7}, platform::BoundsDictionary{
                                                           std::int64_t{10}, std::int64_t{20},
                                                           std::int64_t{300}, std::int64_t{200}}}};
  // The same window stands before and after the call, so it is drawn once.
  call.before.windows = {window};
  call.after = {window};
  call.result = 1;
  const auto svg = SvgDocument::parse(host::simulationPicture(call));
  const auto content = contentOf(svg);
  ASSERT_EQ(content.windows.size(), 1u);
  EXPECT_EQ(content.windows[0].label, "bad\uFFFD\uFFFD(name\uFFFD<&\"\uFFFD\uFFFD\uFFFD (pid 7)");
  EXPECT_EQ(content.windows[0].id, "w\uFFFD");
  EXPECT_EQ(content.windows[0].bounds, (Box{10, 20, 300, 200}));
}

TEST(Picture, EscapedTextIsWellFormedForEveryByte) {
  // Every single byte and every pair, in an attribute and in text: the parser accepts them all.
  std::string all;
  // Starts with the zero byte, which std::string holds like any other, so the escaping must go by
  // length and not stop there.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The steps of 7 and 5 take 10 first bytes from 0xC0 to 0xFF and 13 second bytes from 0x80 to
  // 0xBC, 130 pairs in all.
  for (int a = 0xC0; a < 0x100; a += 7) {
    for (int b = 0x80; b < 0xC0; b += 5) {
      all += static_cast<char>(a);
      all += static_cast<char>(b);
    }
  }
  const std::string escaped = host::xmlEscaped(all);
  const std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\" data-x=\"" + escaped +
                               "\"><text>" + escaped + "</text></svg>";
  SvgDocument svg;
  ASSERT_NO_THROW(svg = SvgDocument::parse(document));
  // An XML parser turns a literal tab or line break in an attribute into a space but keeps a tab
  // or line feed in text. The two agree only if the escaping does not leave such characters
  // literal.
  EXPECT_EQ(svg.root().attributes.at("data-x"), svg.root().children.at(0).text);
  // A well-formed character of several bytes passes through unchanged, and both kinds of quote are
  // escaped, so the result fits in any attribute.
  EXPECT_EQ(host::xmlEscaped("é a<b>&'\""), "é a&lt;b&gt;&amp;&apos;&quot;");
}

}  // namespace
}  // namespace ttsremote::test
