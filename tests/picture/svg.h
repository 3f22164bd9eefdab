// The pictures as a reader of XML sees them: parsed with libxml2, never compared as bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ttsremote::test {

struct Element {
  std::string name;                              // local name: "g", "rect", "text"
  std::map<std::string, std::string> attributes;
  std::string text;                              // the text content, entities resolved
  std::vector<Element> children;                 // elements only

  bool hasClass(const std::string& name) const;
  double number(const std::string& attribute) const;  // throws when absent or not a number
  const Element* child(const std::string& name) const;  // the first child element so named
};

// A well-formed SVG document; parse throws std::runtime_error with the parser's message when the
// text is not well-formed XML or its root is not an SVG element.
class SvgDocument {
 public:
  static SvgDocument parse(const std::string& text);
  static SvgDocument load(const std::string& path);

  const Element& root() const { return root_; }
  // Every element, in document order, whose class list holds `name`.
  std::vector<const Element*> withClass(const std::string& name) const;
  // Every element, in document order, of the local name.
  std::vector<const Element*> named(const std::string& name) const;
  std::size_t comments() const { return comments_; }

 private:
  Element root_;
  std::size_t comments_ = 0;
};

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// What a picture shows, read off its elements.
struct PictureContent {
  struct Window {
    std::string id;
    std::string label;
    Box bounds;
    bool target = false, opened = false, closed = false;
    std::string note;
    Box tag;        // the box its label and note sit on
    int order = 0;  // 1 in front; 0 for a window closed during the call
  };
  std::vector<Window> windows;  // in drawing order: back to front
  std::vector<Point> mouseDowns;
  std::vector<std::pair<Point, Point>> cursorMoves;
  std::vector<Point> cursors;   // the tips of cursor pointers
  std::vector<std::string> legend;
  Box viewBox;
};
PictureContent contentOf(const SvgDocument& svg);

std::string readFile(const std::string& path);

}  // namespace ttsremote::test
