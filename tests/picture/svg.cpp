/*
 * Turns SVG text into plain values that tests can compare. libxml2 parses the text, convert copies
 * its tree into Element objects, and the libxml2 tree is freed before parse returns. contentOf
 * then gathers windows, clicks, cursor marks and legend lines from that copy by class name. The
 * search methods return pointers into the document, so it must outlive them, while PictureContent
 * holds copies of its own. Malformed XML, a root that is not SVG and a missing or malformed number
 * end in an exception.
 */
#include "svg.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace ttsremote::test {
namespace {

constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

// libxml2 gives null for an absent or empty string; both become an empty std::string here.
std::string textOf(const xmlChar* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// Copies node and its subtree, and adds the comments found inside it to the shared counter.
Element convert(xmlNode* node, std::size_t& comments) {
  Element element;
  element.name = textOf(node->name);
  for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    // The value comes back as a newly allocated string with entities resolved, so it must be
    // released with xmlFree after the copy.
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    // The key is the local name without any namespace prefix.
    element.attributes[textOf(a->name)] = textOf(value);
    xmlFree(value);
  }
  // This is the text of the whole subtree, so a parent's text also contains that of its children.
  xmlChar* content = xmlNodeGetContent(node);
  element.text = textOf(content);
  xmlFree(content);
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) element.children.push_back(convert(child, comments));
    if (child->type == XML_COMMENT_NODE) ++comments;
  }
  return element;
}

// Visits the parent before its children and the children in order, so search results come in
// document order, which for SVG is the painting order.
void walk(const Element& element, const std::function<void(const Element&)>& visit) {
  visit(element);
  for (const auto& child : element.children) walk(child, visit);
}

// Reads "0,0 400,300" as four numbers. Reading stops at the first word that is not a number, and
// the numbers before it are kept.
std::vector<double> numbersIn(const std::string& text) {
  std::vector<double> numbers;
  std::string cleaned = text;
  for (auto& c : cleaned) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(cleaned);
  for (double value; in >> value;) numbers.push_back(value);
  return numbers;
}

}  // namespace

// Compares whole words of the class list, so an element of class cursor-move does not count as
// cursor.
bool Element::hasClass(const std::string& wanted) const {
  const auto found = attributes.find("class");
  if (found == attributes.end()) return false;
  std::istringstream words(found->second);
  for (std::string word; words >> word;) {
    if (word == wanted) return true;
  }
  return false;
}

double Element::number(const std::string& attribute) const {
  const auto found = attributes.find(attribute);
  if (found == attributes.end()) throw std::runtime_error(name + " has no " + attribute);
  std::size_t used = 0;
  const double value = std::stod(found->second, &used);
  // stod stops quietly at the first character it cannot use: for "12px" it reads 2 of 4
  // characters, and this check rejects the value.
  if (used != found->second.size()) throw std::runtime_error(attribute + " is not a number");
  return value;
}

// Looks at direct children and returns the first match, or null.
const Element* Element::child(const std::string& wanted) const {
  for (const auto& c : children) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

SvgDocument SvgDocument::parse(const std::string& text) {
  // No recovery, no network, no entity expansion beyond XML's own five.
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "picture.svg", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    throw std::runtime_error("not well-formed XML: " +
                             (error != nullptr && error->message != nullptr ? std::string(error->message)
                                                                            : std::string("?")));
  }
  xmlNode* root = xmlDocGetRootElement(doc);
  // The namespace is checked as well as the name, since an svg element without it is not drawn as
  // SVG.
  const bool svg = root != nullptr && textOf(root->name) == "svg" && root->ns != nullptr &&
                   textOf(root->ns->href) == kSvgNamespace;
  SvgDocument document;
  if (svg) document.root_ = convert(root, document.comments_);
  // Comments before or after the root are children of the document, which convert does not reach.
  for (xmlNode* n = doc->children; n != nullptr; n = n->next) {
    if (n->type == XML_COMMENT_NODE) ++document.comments_;
  }
  // Freed before the throw below, so the tree is released on both paths.
  xmlFreeDoc(doc);
  if (!svg) throw std::runtime_error("the root element is not an SVG element");
  return document;
}

SvgDocument SvgDocument::load(const std::string& path) { return parse(readFile(path)); }

std::vector<const Element*> SvgDocument::withClass(const std::string& name) const {
  std::vector<const Element*> found;
  walk(root_, [&](const Element& e) {
    if (e.hasClass(name)) found.push_back(&e);
  });
  return found;
}

std::vector<const Element*> SvgDocument::named(const std::string& name) const {
  std::vector<const Element*> found;
  walk(root_, [&](const Element& e) {
    if (e.name == name) found.push_back(&e);
  });
  return found;
}

PictureContent contentOf(const SvgDocument& svg) {
  PictureContent content;
  // A missing viewBox makes at() throw; one without exactly four numbers leaves the default box.
  const auto box = numbersIn(svg.root().attributes.at("viewBox"));
  if (box.size() == 4) content.viewBox = {box[0], box[1], box[2], box[3]};
  for (const auto* g : svg.withClass("window")) {
    PictureContent::Window w;
    w.id = g->attributes.count("data-id") ? g->attributes.at("data-id") : "";
    const auto* rect = g->child("rect");
    if (rect != nullptr) {
      w.bounds = {rect->number("x"), rect->number("y"), rect->number("width"), rect->number("height")};
    }
    // The window's tag, drawn over every window: its label, note and place in the stacking.
    for (const auto* tag : svg.withClass("tag")) {
      // Tags are drawn apart from their windows, so the two are joined by id.
      if (tag->attributes.count("data-for") == 0 || tag->attributes.at("data-for") != w.id) continue;
      w.order = static_cast<int>(tag->number("data-order"));
      for (const auto& c : tag->children) {
        // A tag also holds a small rectangle for the stacking number, which must not replace the
        // tag's own box.
        if (c.name == "rect" && !c.hasClass("order")) {
          w.tag = {c.number("x"), c.number("y"), c.number("width"), c.number("height")};
        }
        if (c.hasClass("label")) w.label = c.text;
        if (c.hasClass("note")) w.note = c.text;
      }
    }
    w.target = g->hasClass("target");
    w.opened = g->hasClass("opened");
    w.closed = g->hasClass("closed");
    content.windows.push_back(std::move(w));
  }
  for (const auto* g : svg.withClass("mouse-down")) {
    const auto* circle = g->child("circle");
    if (circle != nullptr) content.mouseDowns.push_back({circle->number("cx"), circle->number("cy")});
  }
  for (const auto* line : svg.withClass("cursor-move")) {
    content.cursorMoves.push_back({{line->number("x1"), line->number("y1")},
                                   {line->number("x2"), line->number("y2")}});
  }
  for (const auto* cursor : svg.withClass("cursor")) {
    const auto points = numbersIn(cursor->attributes.at("points"));
    // The first point of the cursor's outline is taken as the position it points at.
    if (points.size() >= 2) content.cursors.push_back({points[0], points[1]});
  }
  for (const auto* line : svg.withClass("legend")) content.legend.push_back(line->text);
  return content;
}

std::string readFile(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, so the parser sees what was written.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace ttsremote::test
