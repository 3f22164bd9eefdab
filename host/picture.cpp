/*
 * Turns a simulated call or a snapshot of the real desktop into one SVG document.
 * simulationPicture and snapshotPicture each fill a Scene with windows from back to front, marks
 * and legend lines, and hand it to render. render lets placeTags choose where the window labels
 * go, fits the view around the shapes and writes the elements through Svg, later ones painted over
 * earlier ones. Entries whose values cannot be drawn become legend lines instead of shapes. The
 * text returned is complete, and writePicture puts it in a file.
 */
#include "picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "arguments.h"
#include "numbers.h"
#include "output_file.h"
#include "printable.h"
#include "timeline.h"
#include "utf8.h"

namespace ttsremote::host {
namespace {

// Geometry of the drawing, in SVG units (one per point of the desktop).
constexpr double kMargin = 40;
// The least width of the whole drawing, so that the legend has room under a narrow desktop.
constexpr double kLegendWidth = 760;
// Distance from one legend line to the next.
constexpr double kLegendLine = 20;
constexpr double kFontSize = 14;
// Distance of a tag from its window's edges, and of the screen's caption from the screen's.
constexpr double kLabelInset = 6;
// Sizes both the circle that is drawn and the square around it that tags keep clear of.
constexpr double kClickRadius = 10;
// A window's tag: its place in the stacking, owner name and pid, then its id and notes, on an
// opaque box drawn over every window, so that a window far behind is as legible as the front one.
constexpr double kNoteSize = 12;
constexpr double kTagPadding = 4;
constexpr double kTagGap = 3;       // between a tag and anything it avoids
constexpr double kOrderWidth = 22;  // the stacking number's square
// Comes to 4 + 14 + 2 + 12 + 4 + 2 = 38 units: two lines of text with padding above and below.
constexpr double kTagHeight = kTagPadding + kFontSize + 2 + kNoteSize + kTagPadding + 2;
// Sans-serif glyphs at most this wide, in ems: a tag is measured on the safe side.
constexpr double kNarrowGlyph = 0.62;
constexpr double kWideGlyph = 1.05;  // CJK, kana, full-width forms
// The pointer's outline from its tip, in SVG units.
constexpr std::pair<double, double> kCursorShape[] = {{0, 0}, {0, 17}, {4, 13}, {7, 20},
                                                      {9.5, 19}, {6.5, 12}, {12, 12}};
// Height and width are the largest y and x in kCursorShape and have to follow it when the outline
// changes, since tags and the view reserve this box for the pointer.
constexpr double kCursorHeight = 20;
constexpr double kCursorWidth = 12;
// Coordinates beyond this (offsets clamped at the ends of the 64-bit range, say) are listed, not
// drawn: one of them would shrink everything else to a dot.
constexpr double kFarthest = 1e6;
// What the picture shows when there is no main screen and nothing else to frame.
constexpr platform::Rect kEmptyView{0, 0, 1440, 900};
// Stands for bytes that do not decode and for characters that XML does not allow.
constexpr char32_t kReplacement = 0xFFFD;

// The class names have to match those written by drawWindow, drawTag and render. Rules of equal
// weight are settled by their order: ".closed" comes after ".target" and ".opened", so a closed
// target keeps its red outline but loses its fill, and a window both opened and closed gets the
// dotted line. The text goes into the document unescaped, so it must not contain "<" or "&".
constexpr const char* kStyle =
    ".screen{fill:#f3f4f6;stroke:#111827;stroke-width:2}"
    ".window rect{fill:#ffffff;fill-opacity:0.5;stroke:#4b5563;stroke-width:1.5}"
    ".window.target rect{fill:#fff1f0;stroke:#dc2626;stroke-width:3}"
    ".window.opened rect{stroke-dasharray:8 4}"
    ".window.closed rect{fill:none;stroke-dasharray:3 4}"
    ".tag rect{fill:#ffffff;stroke:#4b5563;stroke-width:1}"
    ".leader{stroke:#4b5563;stroke-width:1;stroke-dasharray:2 2}"
    ".leader.target{stroke:#dc2626}"
    ".tag.target rect{stroke:#dc2626}"
    ".tag rect.order{fill:#374151;stroke:none}"
    ".tag.target rect.order{fill:#dc2626}"
    ".tag text.order{font:bold 13px sans-serif;fill:#ffffff;text-anchor:middle}"
    ".label{font:14px sans-serif;fill:#111827}"
    ".note{font:12px sans-serif;fill:#374151}"
    ".mouse-down circle{fill:#dc2626;stroke:#ffffff;stroke-width:2}"
    ".mouse-down text{font:bold 12px sans-serif;fill:#ffffff;text-anchor:middle;"
    "dominant-baseline:central}"
    ".cursor-move{stroke:#2563eb;stroke-width:2}"
    ".cursor{fill:#111827;stroke:#ffffff;stroke-width:1}"
    ".legend{font:14px sans-serif;fill:#111827}";

// ----- Text ------------------------------------------------------------------------------------


// XML 1.0's Char production.
bool allowedInXml(char32_t c) {
  // Leaves out most control characters, the surrogates, U+FFFE and U+FFFF. A character reference
  // would not make them legal, which is why xmlEscaped replaces them.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes one to four bytes, the first telling how many follow. U+00D7 takes the two-byte branch:
// 0xC0 | 3 gives 0xC3 and 0x80 | 0x17 gives 0x97. Surrogates are not checked for here; xmlEscaped
// filters them out beforehand.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ----- Numbers and places ----------------------------------------------------------------------

std::string number(double value) {
  // Whole values are printed as integers, without a fraction or an exponent.
  if (const auto whole = printedWhole(value)) return std::to_string(*whole);
  char text[64];
  // to_chars ignores the locale, so a decimal comma cannot get into an attribute, and it gives the
  // shortest text that reads back as the same double, such as 720.5.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc{} ? std::string(text, end) : "0";
}

std::string pointText(platform::Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

// Tells whether a point can be drawn. NaN and the infinities fail; exactly 1e6 in either direction
// still passes.
bool near(platform::Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kFarthest &&
         std::fabs(p.y) <= kFarthest;
}

// Both corners have to pass: a window at x 999000 with a width of 2000 ends at 1001000 and is not
// drawn.
bool near(const platform::Rect& r) {
  return near(platform::Point{r.x, r.y}) && near(platform::Point{r.x + r.width, r.y + r.height});
}

// The view: every drawn thing, plus a margin.
class View {
 public:
  void include(const platform::Rect& r) {
    include(platform::Point{r.x, r.y});
    include(platform::Point{r.x + r.width, r.y + r.height});
  }
  void include(platform::Point p) {
    // The first point sets both corners. Starting from (0, 0) instead would pull the origin into
    // every view, even when all the windows lie far from it.
    if (!any_) {
      low_ = high_ = p;
      any_ = true;
      return;
    }
    low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y)};
    high_ = {std::max(high_.x, p.x), std::max(high_.y, p.y)};
  }
  platform::Rect area() const {
    // Without this, a scene with nothing in it would give a view of no size.
    if (!any_) return kEmptyView;
    return {low_.x, low_.y, high_.x - low_.x, high_.y - low_.y};
  }

 private:
  bool any_ = false;
  platform::Point low_, high_;
};

// ----- What is drawn ---------------------------------------------------------------------------

struct DrawnWindow {
  int order = 0;             // in the stacking as the call left it, 1 in front; 0: closed
  std::string id;
  std::string owner;
  std::string pid;           // "pid 501", or "pid ?" when the entry's is unusable
  platform::Rect bounds;
  // Its owner is an editor that a plug-in looks for; window, tag and leader are then drawn in red.
  bool target = false;
  bool opened = false;       // opened during the call
  bool closed = false;       // closed during the call: drawn as an outline only
  std::string note;          // "opened at 0.05 s", "editor of libOrrimel"
};

// All that render needs, in desktop coordinates. The builders are responsible for putting in only
// points and bounds that pass near, since render does not check them again. The order of the
// windows is the painting order, and the legend is printed in the order it has here.
struct Scene {
  // Empty when there is no main screen: no outline is drawn, and the other shapes alone decide the
  // view.
  std::optional<platform::Rect> screen;
  std::vector<DrawnWindow> windows;                // back to front
  std::vector<platform::Point> mouseDowns;         // in order
  std::vector<std::pair<platform::Point, platform::Point>> cursorMoves;  // from, to
  std::optional<platform::Point> cursor;           // where it is at the end
  std::vector<std::string> legend;                 // lines of plain text, escaped when written
  std::string title;
};

// Gives a rectangle only when all four fields pass wholeNumber and neither width nor height is
// negative. A size of zero is accepted.
std::optional<platform::Rect> usableBounds(const platform::BoundsValue& value) {
  const auto* bounds = std::get_if<platform::BoundsDictionary>(&value);
  if (bounds == nullptr) return std::nullopt;
  const auto x = wholeNumber(bounds->x), y = wholeNumber(bounds->y);
  const auto width = wholeNumber(bounds->width), height = wholeNumber(bounds->height);
  if (!x || !y || !width || !height || *width < 0 || *height < 0) return std::nullopt;
  return platform::Rect{static_cast<double>(*x), static_cast<double>(*y),
                        static_cast<double>(*width), static_cast<double>(*height)};
}

// `expected` names what the value should have been, for one that is neither text nor a number.
std::string valueText(const platform::Value& value, const char* expected = "a number") {
  // Text is quoted, so that a number stored as text, "12", can be told from the number 12 in the
  // legend.
  if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (const auto* real = std::get_if<double>(&value)) return number(*real);
  return std::holds_alternative<platform::Absent>(value) ? "absent"
                                                         : std::string("not ") + expected;
}

// Why an entry is not drawn, or nullopt when it can be.
std::optional<std::string> anomaly(const platform::WindowEntry& entry) {
  // Collects the reasons about owner and bounds instead of stopping at the first. An entry with
  // neither gives "owner name absent; no bounds".
  std::string why;
  if (!std::holds_alternative<std::string>(entry.ownerName)) {
    why = "owner name " + valueText(entry.ownerName, "text");
  }
  const auto bounds = usableBounds(entry.bounds);
  if (!bounds) {
    if (!why.empty()) why += "; ";
    const auto* dictionary = std::get_if<platform::BoundsDictionary>(&entry.bounds);
    if (dictionary == nullptr) {
      why += std::holds_alternative<platform::Absent>(entry.bounds) ? "no bounds"
                                                                     : "bounds not a dictionary";
    } else {
      // Shows all four fields even if one alone is at fault, so that the reader can see which.
      why += "bounds X " + valueText(dictionary->x) + ", Y " + valueText(dictionary->y) +
             ", Width " + valueText(dictionary->width) + ", Height " +
             valueText(dictionary->height);
    }
  } else if (!near(*bounds)) {
    if (!why.empty()) why += "; ";
    why += "bounds " + pointText({bounds->x, bounds->y}) + " far off every screen";
  }
  if (why.empty()) return std::nullopt;
  return why;
}

// std::get throws when the owner is not text, so this may be called only for an entry that anomaly
// has passed.
std::string ownerLabel(const platform::WindowEntry& entry) {
  return std::get<std::string>(entry.ownerName);
}

// An unusable pid does not keep a window from being drawn; its tag shows "pid ?" instead.
std::string pidLabel(const platform::WindowEntry& entry) {
  const auto pid = processId(entry.ownerPID);
  return pid ? "pid " + std::to_string(*pid) : "pid ?";
}

// Adds the window, or a legend line saying why it is not drawn.
void addWindow(Scene& scene, const std::string& id, const platform::WindowEntry& entry,
               DrawnWindow drawn) {
  // Has to come first: once anomaly finds nothing, the owner is known to be text and the bounds
  // are known to be present, which ownerLabel and the dereference below depend on.
  if (const auto why = anomaly(entry)) {
    scene.legend.push_back("not drawn: window " + id + ": " + *why);
    return;
  }
  drawn.id = id;
  drawn.owner = ownerLabel(entry);
  drawn.pid = pidLabel(entry);
  drawn.bounds = *usableBounds(entry.bounds);
  scene.windows.push_back(std::move(drawn));
}

std::string secondsNote(sim::Nanoseconds t) { return secondsText(t, kTimeDecimals) + " s"; }

// ----- Writing SVG -----------------------------------------------------------------------------

class Svg {
 public:
  // Attributes are written as given, so values from outside have to go through attribute(), which
  // escapes them. Callers must close what they open, in reverse order.
  void open(const std::string& tag, const std::string& attributes = {}) {
    text_ += "<" + tag + (attributes.empty() ? "" : " " + attributes) + ">\n";
  }
  void close(const std::string& tag) { text_ += "</" + tag + ">\n"; }
  void empty(const std::string& tag, const std::string& attributes) {
    text_ += "<" + tag + " " + attributes + "/>\n";
  }
  void textElement(const std::string& attributes, const std::string& bytes) {
    text_ += "<text " + attributes + ">" + xmlEscaped(bytes) + "</text>\n";
  }
  // For markup that is already complete; any text inside it has to be escaped by the caller, as
  // render does for the title.
  void raw(const std::string& text) { text_ += text; }
  // Moves the text out, so the builder is finished after this call.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string attribute(const std::string& name, double value) {
  return name + "=\"" + number(value) + "\"";
}
std::string attribute(const std::string& name, const std::string& value) {
  return name + "=\"" + xmlEscaped(value) + "\"";
}

std::string rectAttributes(const platform::Rect& r) {
  return attribute("x", r.x) + " " + attribute("y", r.y) + " " + attribute("width", r.width) +
         " " + attribute("height", r.height);
}

void drawWindow(Svg& svg, const DrawnWindow& w) {
  // The classes add up: an editor's window that appeared during the call gets "window target
  // opened", and the rules of each apply.
  std::string classes = "window";
  if (w.target) classes += " target";
  if (w.opened) classes += " opened";
  if (w.closed) classes += " closed";
  svg.open("g", attribute("class", classes) + " " + attribute("data-id", w.id));
  svg.empty("rect", rectAttributes(w.bounds));
  svg.close("g");
}

// ----- Tags: where each window's label goes ------------------------------------------------------

double textWidth(std::string_view text, double size) {
  // An estimate, as no font is at hand: every code point counts as wide or narrow. "pid 501" at
  // size 12 comes to 7 x 0.62 x 12 = 52.08 units. Bytes that do not decode count as the
  // replacement character, which falls on the wide side.
  double width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = nextCodePoint(text, at).value_or(kReplacement);
    width += (c >= 0x1100 ? kWideGlyph : kNarrowGlyph) * size;
  }
  return width;
}

// Points into the windows of a Scene, so that list must not change while tags are in use.
struct Tag {
  const DrawnWindow* window = nullptr;
  std::string label;  // "Voicepeak (pid 501), target"
  std::string note;   // the id, so that a window can be found in the timeline or the snapshot
  platform::Rect box;
  bool atCorner = true;  // at its window's top-left corner; else a leader line goes there
};

// True also when the boxes are closer than kTagGap without touching. If one ends at x 100 and the
// other begins at 102, they overlap; at 103 they do not.
bool overlap(const platform::Rect& a, const platform::Rect& b) {
  return a.x < b.x + b.width + kTagGap && b.x < a.x + a.width + kTagGap &&
         a.y < b.y + b.height + kTagGap && b.y < a.y + a.height + kTagGap;
}

// Places every window's tag inside its window where it can: front windows first, each at the
// first place down its left edge, then down its right edge, that covers no mark and no tag placed
// before it; a tag with no such place sits above its window's top-left corner, or else at it.
std::vector<Tag> placeTags(const Scene& scene) {
  // Everything a new tag has to avoid: first the marks, then each tag as it is placed. Since
  // earlier tags are not moved again, the order of the windows decides who gets the better place.
  std::vector<platform::Rect> taken;
  for (const auto& p : scene.mouseDowns) {
    taken.push_back({p.x - kClickRadius, p.y - kClickRadius, 2 * kClickRadius, 2 * kClickRadius});
  }
  // The pointer's box extends right and down from the tip, which is the point itself.
  if (scene.cursor) taken.push_back({scene.cursor->x, scene.cursor->y, kCursorWidth, kCursorHeight});

  std::vector<const DrawnWindow*> order;  // open windows front to back, then the closed ones
  // The scene lists windows from back to front, so walking it backwards starts with the front one.
  for (auto it = scene.windows.rbegin(); it != scene.windows.rend(); ++it) {
    if (!it->closed) order.push_back(&*it);
  }
  // Closed windows choose last, so their tags do not take places from windows that are still open.
  for (const auto& w : scene.windows) {
    if (w.closed) order.push_back(&w);
  }

  std::vector<Tag> tags;
  for (const auto* w : order) {
    Tag tag{w, w->owner + " (" + w->pid + ")" + (w->target ? ", target" : ""),
            w->id + (w->note.empty() ? "" : ": " + w->note), {}};
    // The fixed parts are 4 + 22 + 4 + 4 = 34 units: padding, number square, gap and padding. The
    // wider of the two text lines is added.
    const double width = kTagPadding + kOrderWidth + kTagPadding +
                         std::max(textWidth(tag.label, kFontSize), textWidth(tag.note, kNoteSize)) +
                         kTagPadding;
    const auto& b = w->bounds;
    std::vector<platform::Point> places;
    // Candidate places are 41 units apart, a tag plus its gap. A window 100 high offers two, at 6
    // and 47 below its top; a third at 88 would end at 126, past the bottom edge.
    for (double y = b.y + kLabelInset; y + kTagHeight <= b.y + b.height; y += kTagHeight + kTagGap) {
      places.push_back({b.x + kLabelInset, y});
    }
    // The right edge is tried only if the tag and an inset on both sides are narrower than the
    // window; otherwise the tag would stick out on the left.
    if (width + 2 * kLabelInset < b.width) {
      for (double y = b.y + kLabelInset; y + kTagHeight <= b.y + b.height; y += kTagHeight + kTagGap) {
        places.push_back({b.x + b.width - kLabelInset - width, y});
      }
    }
    // The last candidate, just above the window. For a window less than 44 high it is the only
    // one, since no tag fits inside.
    places.push_back({b.x, b.y - kTagHeight - kTagGap});
    // The fallback when every candidate is taken: the tag goes to the corner although it covers
    // something there. atCorner keeps its initial true, so no leader is drawn.
    tag.box = {b.x + kLabelInset, b.y + kLabelInset, width, kTagHeight};
    for (std::size_t i = 0; i < places.size(); ++i) {
      const platform::Rect box{places[i].x, places[i].y, width, kTagHeight};
      if (std::none_of(taken.begin(), taken.end(),
                       [&](const platform::Rect& r) { return overlap(box, r); })) {
        tag.box = box;
        // Only the first candidate counts as being at the corner; a tag put anywhere else gets a
        // leader line back to its window.
        tag.atCorner = i == 0;
        break;
      }
    }
    taken.push_back(tag.box);
    tags.push_back(std::move(tag));
  }
  return tags;
}

void drawTag(Svg& svg, const Tag& tag) {
  const auto& w = *tag.window;
  const auto& box = tag.box;
  svg.open("g", attribute("class", w.target ? "tag target" : "tag") + " " +
                    attribute("data-for", w.id) + " " +
                    attribute("data-order", static_cast<double>(w.order)));
  svg.empty("rect", rectAttributes(box));
  // The height left between the paddings, 38 - 8 = 30, so the number's box is taller than its
  // width of 22.
  const double square = kTagHeight - 2 * kTagPadding;
  svg.empty("rect", "class=\"order\" " +
                        rectAttributes({box.x + kTagPadding, box.y + kTagPadding, kOrderWidth, square}));
  // In SVG, y is the baseline of the text, so 5 units are added to bring the digits to about the
  // middle of the box.
  svg.textElement("class=\"order\" " + attribute("x", box.x + kTagPadding + kOrderWidth / 2) +
                      " " + attribute("y", box.y + kTagPadding + square / 2 + 5),
                  w.order == 0 ? "×" : std::to_string(w.order));
  const double x = box.x + kTagPadding + kOrderWidth + kTagPadding;
  // The first baseline lies 17 units below the top of the box and the second 15 further down, at
  // 32 of 38.
  const double y = box.y + kTagPadding + kFontSize - 1;
  svg.textElement("class=\"label\" " + attribute("x", x) + " " + attribute("y", y), tag.label);
  svg.textElement("class=\"note\" " + attribute("x", x) + " " + attribute("y", y + kNoteSize + 3),
                  tag.note);
  svg.close("g");
}

std::string render(const Scene& scene) {
  // Tags are placed before the view is measured, because a tag may stick out of its window or
  // stand above it and still has to be inside the picture.
  const auto tags = placeTags(scene);
  View view;
  if (scene.screen) view.include(*scene.screen);
  for (const auto& w : scene.windows) view.include(w.bounds);
  for (const auto& tag : tags) view.include(tag.box);
  for (const auto& p : scene.mouseDowns) view.include(p);
  for (const auto& [from, to] : scene.cursorMoves) {
    view.include(from);
    view.include(to);
  }
  if (scene.cursor) view.include(platform::Rect{scene.cursor->x, scene.cursor->y, kCursorWidth, kCursorHeight});
  const auto area = view.area();
  const double left = area.x - kMargin;
  const double top = area.y - kMargin;
  // When the shapes span less than 680 units, the extra width is added on the right, since the
  // left edge is already fixed.
  const double width = std::max(area.width + 2 * kMargin, kLegendWidth);
  // For a 1440 x 900 screen at the origin with nothing beyond it and eight legend lines: left and
  // top are -40, the width is 1520, the legend starts at 940 and the height is 980 + 160 + 40 =
  // 1180.
  const double legendTop = area.y + area.height + kMargin;
  const double height =
      legendTop - top + kLegendLine * static_cast<double>(scene.legend.size()) + kMargin;

  Svg svg;
  svg.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // The size equals that of the viewBox, so one desktop point is one unit. The viewBox may start
  // at negative values, which lets every shape keep its desktop coordinates, also on a screen left
  // of or above the main one.
  svg.open("svg", "xmlns=\"http://www.w3.org/2000/svg\" " + attribute("width", width) + " " +
                      attribute("height", height) + " viewBox=\"" + number(left) + " " +
                      number(top) + " " + number(width) + " " + number(height) + "\"");
  svg.raw("<title>" + xmlEscaped(scene.title) + "</title>\n");
  svg.raw(std::string("<style>") + kStyle + "</style>\n");
  // The cursor moves refer to this marker by its id. refX puts the arrow's tip close to the end of
  // the line, on the point the cursor moved to.
  svg.raw("<defs><marker id=\"arrowhead\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
          "markerWidth=\"8\" markerHeight=\"8\" orient=\"auto-start-reverse\">"
          "<path d=\"M0,0 L10,5 L0,10 z\" fill=\"#2563eb\"/></marker></defs>\n");
  svg.empty("rect", "class=\"background\" x=\"" + number(left) + "\" y=\"" + number(top) +
                        "\" width=\"" + number(width) + "\" height=\"" + number(height) +
                        "\" fill=\"#ffffff\"");

  if (scene.screen) {
    svg.open("g", "id=\"screen\"");
    svg.empty("rect", "class=\"screen\" " + rectAttributes(*scene.screen));
    svg.textElement("class=\"note\" " + attribute("x", scene.screen->x + kLabelInset) + " " +
                        attribute("y", scene.screen->y + scene.screen->height - kLabelInset),
                    "main screen " + number(scene.screen->width) + " x " +
                        number(scene.screen->height));
    svg.close("g");
  }

  // SVG paints in document order, so the sequence of the groups from here on sets the layers:
  // windows, cursor moves, mouse-downs, pointer, leaders, tags. Moving a group changes what covers
  // what.
  svg.open("g", "id=\"windows\"");
  for (const auto& w : scene.windows) drawWindow(svg, w);
  svg.close("g");

  svg.open("g", "id=\"cursor-moves\"");
  for (const auto& [from, to] : scene.cursorMoves) {
    svg.empty("line", "class=\"cursor-move\" " + attribute("x1", from.x) + " " +
                          attribute("y1", from.y) + " " + attribute("x2", to.x) + " " +
                          attribute("y2", to.y) + " marker-end=\"url(#arrowhead)\"");
  }
  svg.close("g");

  svg.open("g", "id=\"mouse-downs\"");
  for (std::size_t i = 0; i < scene.mouseDowns.size(); ++i) {
    const auto p = scene.mouseDowns[i];
    // Counts from 1, as do the number in the circle and the "mouse-downs" line of the legend.
    svg.open("g", "class=\"mouse-down\" " + attribute("data-order", static_cast<double>(i + 1)));
    svg.empty("circle", attribute("cx", p.x) + " " + attribute("cy", p.y) + " " +
                            attribute("r", kClickRadius));
    svg.textElement(attribute("x", p.x) + " " + attribute("y", p.y), std::to_string(i + 1));
    svg.close("g");
  }
  svg.close("g");

  if (scene.cursor) {
    // An arrow pointer with its tip, the first vertex, on the point.
    const auto [x, y] = *scene.cursor;
    std::string points;
    // Shifts the outline to the cursor's place: at (720, 450) the points begin "720,450 720,467
    // 724,463".
    for (const auto& [dx, dy] : kCursorShape) {
      points += (points.empty() ? "" : " ") + number(x + dx) + "," + number(y + dy);
    }
    svg.empty("polygon", "class=\"cursor\" points=\"" + points + "\"");
  }

  // Over everything else, and placed clear of the marks; a tag away from its window's corner has
  // a line to it, under every tag.
  svg.open("g", "id=\"leaders\"");
  // Each line runs from the window's top-left corner to the top-left corner of its tag.
  for (const auto& tag : tags) {
    if (tag.atCorner) continue;
    const auto& b = tag.window->bounds;
    svg.empty("line", attribute("class", tag.window->target ? "leader target" : "leader") + " " +
                          attribute("x1", b.x) + " " + attribute("y1", b.y) + " " +
                          attribute("x2", tag.box.x) + " " + attribute("y2", tag.box.y));
  }
  svg.close("g");
  svg.open("g", "id=\"tags\"");
  for (const auto& tag : tags) drawTag(svg, tag);
  svg.close("g");

  svg.open("g", "id=\"legend\"");
  for (std::size_t i = 0; i < scene.legend.size(); ++i) {
    // The first baseline is one line height below legendTop, and the text begins half a margin in
    // from the picture's edge.
    svg.textElement("class=\"legend\" " + attribute("x", left + kMargin / 2) + " " +
                        attribute("y", legendTop + kLegendLine * static_cast<double>(i + 1)),
                    scene.legend[i]);
  }
  svg.close("g");
  svg.close("svg");
  return svg.take();
}

// ----- A simulated call ------------------------------------------------------------------------

void addKeysLine(Scene& scene, const std::vector<sim::Record>& record) {
  std::string keys;
  for (const auto& r : record) {
    // Only posted key-downs count; releases and mouse events would list a key twice or add entries
    // that are not keys.
    if (r.op != sim::Op::post || !r.keyboard || !r.down) continue;
    const auto name = keyName(r.key);
    if (!keys.empty()) keys += ", ";
    // Modifier symbols go before the key, and a key without a name is shown by its code in hex.
    keys += (r.flags ? flagSymbols(*r.flags) : "") + name.value_or("key " + hexText(r.key, 2));
  }
  if (!keys.empty()) scene.legend.push_back("keys pressed: " + keys);
}

// The texts the call put on the clipboard, in order, with their times.
void addClipboardLine(Scene& scene, const std::vector<sim::Record>& record) {
  std::string texts;
  for (const auto& r : record) {
    if (r.op != sim::Op::setClipboard) continue;
    texts += (texts.empty() ? "" : ", ") + ("\"" + printable(r.text) + "\"") + " at " +
             secondsNote(r.t);
  }
  if (!texts.empty()) scene.legend.push_back("clipboard set to: " + texts);
}

// Has to agree with the dash patterns in kStyle and with the × that drawTag writes for order 0.
constexpr const char* kStackingLine =
    "windows numbered front to back as the call left them, 1 in front; dashed: opened during the "
    "call; dotted, ×: closed during it";

}  // namespace

// The parameter's name, then the value as its type asks: integers in decimal, keys in hex with
// their name if there is one, texts in quotes. Anything that is neither an integer nor a key must
// be text, or std::get throws.
std::string argumentText(const Parameter& parameter, const Argument& argument) {
  std::string text = std::string(parameter.name) + " ";
  if (const auto* integer = std::get_if<std::int64_t>(&argument)) return text + std::to_string(*integer);
  if (const auto* key = std::get_if<std::uint16_t>(&argument)) {
    const auto name = keyName(*key);
    return text + hexText(*key, 2) + (name ? " (" + *name + ")" : "");
  }
  return text + "\"" + std::get<std::string>(argument) + "\"";
}

// The result fits both element text and quoted attributes. Each input character is replaced once
// and the output is not scanned again, so the "&" of an entity is not escaped a second time: a<b
// gives a&lt;b.
std::string xmlEscaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto code = nextCodePoint(bytes, at);
    // Undecodable bytes and characters that XML forbids take the same path, so the document stays
    // well-formed whatever a window's owner or an argument contains.
    const char32_t c = code && allowedInXml(*code) ? *code : kReplacement;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // As references, so that a parser's normalisation of line ends and attribute blanks
      // leaves them as they were.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: appendUtf8(out, c);
    }
  }
  return out;
}

// Draws the desktop as the call left it, with the marks of what happened on the way. The windows
// come from call.after, the clicks, moves and times from call.record, and the windows that are
// gone from call.before. It also works for a call without a result or without a plug-in.
std::string simulationPicture(const SimulatedCall& call) {
  Scene scene;
  const std::string name = call.plugin ? libraryName(*call.plugin) : "a plug-in";
  const std::string editor = call.plugin ? std::string(call.plugin->editor) : "";
  scene.title = name + " on " + call.where;
  scene.screen = call.before.mainScreen;

  std::string arguments;
  for (const auto& a : call.arguments) arguments += (arguments.empty() ? " " : ", ") + a;
  scene.legend.push_back(name + arguments + " on " + call.where);

  // Every window the call could have seen, by id: at the start, and each that a reaction opens.
  std::map<std::string, platform::WindowEntry> known;
  // The bounds of a closed window are looked up here, because call.after no longer has it. emplace
  // keeps the first entry for an id, so a window present at the start wins over a reaction that
  // opens the same id.
  for (const auto& w : call.before.windows) known.emplace(w.id, w.entry);
  for (const auto& reaction : call.before.reactions) {
    if (reaction.open) known.emplace(reaction.open->id, reaction.open->entry);
  }
  std::map<std::string, std::vector<std::string>> notes;
  std::set<std::string> opened;
  std::vector<std::string> closedOrder;
  // The first pass over the record gathers the window events, as the notes and the opened set have
  // to be complete before a window is drawn.
  for (const auto& r : call.record) {
    if (r.op == sim::Op::windowOpen) {
      opened.insert(r.windowId);
      notes[r.windowId].push_back("opened at " + secondsNote(r.t));
    } else if (r.op == sim::Op::windowClose) {
      notes[r.windowId].push_back("closed at " + secondsNote(r.t));
      closedOrder.push_back(r.windowId);
    }
  }
  // Joins a window's events in the order they happened, such as "opened at 0.05 s, closed at 0.3
  // s"; a window without events gets an empty note.
  const auto noteOf = [&](const std::string& id) {
    std::string text;
    for (const auto& n : notes[id]) text += (text.empty() ? "" : ", ") + n;
    return text;
  };
  const auto drawn = [&](const std::string& id, const platform::WindowEntry& entry, int order) {
    // Order 0 is the mark for a closed window; open ones are numbered from 1.
    const bool closed = order == 0;
    DrawnWindow w;
    w.order = order;
    // The names must be equal exactly and both be text; without a plug-in no window is a target.
    w.target = call.plugin && entry.ownerName == platform::Value{editor};
    w.opened = opened.count(id) != 0;
    w.closed = closed;
    w.note = noteOf(id);
    addWindow(scene, id, entry, std::move(w));
  };

  std::set<std::string> present;
  // call.after has the front window first, and the scene needs it last. With three windows the
  // loop adds the orders 3, 2 and 1. The index is compared before it is lowered, so the unsigned
  // value does not wrap inside the body.
  for (std::size_t i = call.after.size(); i-- > 0;) {
    present.insert(call.after[i].id);
    drawn(call.after[i].id, call.after[i].entry, static_cast<int>(i + 1));
  }
  // Windows gone by the end, drawn over the others as outlines, each once.
  std::set<std::string> outlined;
  for (const auto& id : closedOrder) {
    // Passes over a window that was closed and opened again, which is already drawn as open, and
    // one that was closed more than once.
    if (present.count(id) != 0 || !outlined.insert(id).second) continue;
    const auto found = known.find(id);
    // Without a known entry there are no bounds to outline, so the window is left out.
    if (found != known.end()) drawn(id, found->second, 0);
  }

  // Follows the cursor through the record, so that each move can start where the event before it
  // left the pointer.
  platform::Point cursor = call.before.cursor;
  const platform::Point start = cursor;
  for (const auto& r : call.record) {
    if (r.op == sim::Op::post && !r.keyboard &&
        (r.mouseType == platform::kEventLeftMouseDown || r.mouseType == platform::kEventLeftMouseUp)) {
      if (r.down && r.mouseType == platform::kEventLeftMouseDown) {
        // A far-off mouse-down gets a legend line and no number, so the circles and the list of
        // mouse-downs count the same clicks.
        if (near(r.point)) {
          scene.mouseDowns.push_back(r.point);
        } else {
          scene.legend.push_back("not drawn: mouse-down at " + pointText(r.point) +
                                 ", far off every screen");
        }
      }
      // Presses and releases both carry the cursor to their point, even if that point is too far
      // away to draw.
      cursor = r.point;
    } else if (r.op == sim::Op::moveCursor) {
      // An arrow needs both ends within reach; otherwise the whole move goes to the legend.
      if (near(cursor) && near(r.point)) {
        scene.cursorMoves.emplace_back(cursor, r.point);
      } else {
        scene.legend.push_back("not drawn: cursor move from " + pointText(cursor) + " to " +
                               pointText(r.point) + ", far off every screen");
      }
      cursor = r.point;
    }
  }
  // Taken from the call itself and not from the replay above. If it is too far off, no pointer is
  // drawn, but the legend still gives its place.
  if (near(call.cursorAfter)) scene.cursor = call.cursorAfter;

  if (call.result) {
    // The time of the last record stands for the length of the call, or 0 when nothing was
    // recorded.
    const sim::Nanoseconds end = call.record.empty() ? 0 : call.record.back().t;
    scene.legend.push_back("result " + std::to_string(*call.result) + " after " +
                           secondsNote(end) + " of virtual time");
  } else {
    scene.legend.push_back("not run: the desktop as the call would start on it");
  }
  if (call.plugin) {
    scene.legend.push_back("target: the windows of \"" + editor + "\", outlined in red");
  }
  std::string clicks;
  // Built from the points that are drawn, so the numbers here match the ones in the circles.
  for (std::size_t i = 0; i < scene.mouseDowns.size(); ++i) {
    clicks += (clicks.empty() ? "" : ", ") + std::to_string(i + 1) + " at " +
              pointText(scene.mouseDowns[i]);
  }
  if (!clicks.empty()) scene.legend.push_back("mouse-downs: " + clicks);
  addKeysLine(scene, call.record);
  addClipboardLine(scene, call.record);
  scene.legend.push_back(kStackingLine);
  scene.legend.push_back("cursor: " + pointText(start) + " at the start, " +
                         pointText(call.cursorAfter) + " at the end");
  if (!scene.screen) scene.legend.push_back("no main screen");
  // The lines about entries not drawn were added as they came up; they read best last.
  std::stable_partition(scene.legend.begin(), scene.legend.end(),
                        [](const std::string& line) { return line.rfind("not drawn:", 0) != 0; });
  return render(scene);
}

// Draws a window list that was read once, so there are no events, clicks or moves. Windows of any
// plug-in's editor are marked as targets, not just those of one.
std::string snapshotPicture(const probe::Snapshot& snapshot) {
  Scene scene;
  scene.title = "the real desktop";
  scene.screen = snapshot.screen;
  std::map<std::string, std::string> editors;  // owner name: the plug-ins that look for it
  for (const auto& plugin : plugins()) {
    // Several plug-ins may look for the same editor; their names are joined, so the window's note
    // lists them all.
    auto& names = editors[std::string(plugin.editor)];
    names += (names.empty() ? "" : ", ") + libraryName(plugin);
  }
  // Counts the windows read, including those that addWindow then lists as not drawn.
  scene.legend.push_back("the real desktop: " + std::to_string(snapshot.windows.size()) +
                         " windows on screen");
  std::set<std::string> found;
  // Runs from the last window to the first, so that the front one is painted on top.
  for (std::size_t i = snapshot.windows.size(); i-- > 0;) {
    const auto* it = &snapshot.windows[i];
    DrawnWindow w;
    w.order = static_cast<int>(i + 1);  // as the snapshot's table numbers them
    if (const auto* owner = std::get_if<std::string>(&it->entry.ownerName)) {
      if (const auto editor = editors.find(*owner); editor != editors.end()) {
        w.target = true;
        w.note = "the editor of " + editor->second;
        // Noted before addWindow decides, so an editor whose window cannot be drawn still counts
        // as on screen. The set lists each name once, in sorted order.
        found.insert(*owner);
      }
    }
    addWindow(scene, it->id, it->entry, std::move(w));
  }
  std::string editorsFound;
  for (const auto& name : found) editorsFound += (editorsFound.empty() ? "" : ", ") + ("\"" + name + "\"");
  scene.legend.push_back(editorsFound.empty() ? "no plug-in's editor is on screen"
                                              : "editors on screen, outlined in red: " + editorsFound);
  scene.legend.push_back("windows numbered front to back as the snapshot lists them, 1 in front");
  if (snapshot.cursor) {
    // Written even when the point is too far off for the pointer to be drawn.
    scene.legend.push_back("cursor at " + pointText(*snapshot.cursor));
    if (near(*snapshot.cursor)) scene.cursor = snapshot.cursor;
  }
  if (!scene.screen) scene.legend.push_back("no main screen");
  std::stable_partition(scene.legend.begin(), scene.legend.end(),
                        [](const std::string& line) { return line.rfind("not drawn:", 0) != 0; });
  return render(scene);
}

void writePicture(const std::string& path, const std::string& svg) {
  // The second argument is the word used in the error message, "cannot write the picture to ...".
  writeOutputFile(path, "picture", svg);
}

}  // namespace ttsremote::host
