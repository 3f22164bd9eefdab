// Desktop files: reading with a check of every key, and writing what the reader takes back.

#include "desktop_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "numbers.h"
#include "printable.h"

namespace ttsremote::sim {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A desktop file is read whole into memory, and its values nest a few levels deep; anything
// beyond these is not a desktop, and could take all the memory there is.
constexpr std::size_t kMaxDepth = 64;
// What a syntax error's message may hold: it quotes the text it stopped at.
constexpr std::size_t kSyntaxMessageLimit = 400;

// ----- Reading -------------------------------------------------------------------------------------

// Keys come from the file, so a place may hold anything: it is shown escaped.
std::string child(const std::string& place, std::string_view key) {
  // An empty place means the top level, so the key stands there without a leading dot: "windows"
  // at the top, "windows[2].pid" further in.
  return place.empty() ? printable(key) : place + "." + printable(key);
}

// Indexes count from 0 here, while the ids that windows() makes up count from 1: the place
// "windows[1]" is the window "window-2" when it has no id of its own.
std::string element(const std::string& place, std::size_t index) {
  return place + "[" + std::to_string(index) + "]";
}

// What was found, for messages: numbers and short texts as they stand, other values by kind.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return value.dump();
    case json::value_t::string: {
      // With the default handler, dump throws on text that is not valid UTF-8; replacing the bad
      // bytes keeps a message about one error from ending in another.
      const auto text = value.dump(-1, ' ', false, json::error_handler_t::replace);
      // The size is that of the dumped form in bytes, quotes and escapes included, so a plain
      // ASCII text of up to 38 characters is still quoted in full.
      return text.size() <= 40 ? "the text " + printable(text) : "a text";
    }
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "something else";
  }
}

std::string joined(std::initializer_list<std::string_view> names) {
  std::string text;
  for (const auto name : names) {
    // The separator goes in before a name once there is text, so the list has no comma at either
    // end.
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// A JSON value as the window server would hand it over: text, a whole number, a real number, or
// something else. Unsigned values beyond the signed range stay numbers, as reals.
platform::Value windowValue(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return value.get<std::string>();
    case json::value_t::number_integer: return value.get<std::int64_t>();
    // The parser hands over whole numbers without a minus sign as unsigned and those with one as
    // signed, so an ordinary 42 takes this branch and has to be brought into the signed type.
    case json::value_t::number_unsigned: {
      const auto unsignedValue = value.get<std::uint64_t>();
      if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsignedValue);
      }
      // For example 9223372036854775808, one more than the largest signed value, becomes the real
      // 9.223372036854775808e18 instead of wrapping to a negative number.
      return static_cast<double>(unsignedValue);
    }
    case json::value_t::number_float: return value.get<double>();
    // Null, true, false, lists and objects all end here. Their content is dropped; only the fact
    // that something of another kind stood there is kept.
    default: return platform::Other{};
  }
}

// Gives the value as a signed 64-bit number, or nothing when it is no number, has no whole value
// or does not fit. Callers turn "nothing" into their own message.
std::optional<std::int64_t> wholeNumber(const json& value) {
  // The library's is_number_integer() is true for unsigned values as well, so these are excluded
  // here and get their range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(unsignedValue);
  }
  // The qualified name matters: unqualified, the call would find this very function first, turn
  // the double into a json value and call itself without end.
  if (value.is_number_float()) return ttsremote::wholeNumber(value.get<double>());
  return std::nullopt;
}

// "0x2E" or "46": key codes and flag masks read best in hexadecimal, which JSON lacks.
std::optional<std::uint64_t> unsignedNumber(const json& value) {
  // Tried first because wholeNumber() refuses what is beyond the signed range, while a mask may
  // use all 64 bits.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Takes reals with a whole value. A negative number fails the test, is no text either, and so
  // ends as "nothing" at the next check.
  if (const auto whole = wholeNumber(value); whole && *whole >= 0) {
    return static_cast<std::uint64_t>(*whole);
  }
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  int base = 10;
  std::size_t start = 0;
  // The prefix is skipped by hand because from_chars does not accept one. A bare "0x" is too short
  // to count as a prefix; it is read as decimal, stops at the x and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  std::uint64_t result = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, result, base);
  // The whole text has to be used up: "0x2E" gives 46, while "46 " stops before the space and is
  // refused. An empty text, a sign and a number beyond 64 bits are refused too.
  if (first == last || error != std::errc{} || end != last) return std::nullopt;
  return result;
}

// One table serves both directions: reaction() looks up the trigger by its name, reactionJson()
// the name by its trigger.
struct TriggerName {
  std::string_view name;
  Trigger trigger;
};
// A trigger without an entry here can't be read, and would be written without its "on" key, which
// the reader requires. The messages in reaction() list these names by hand and have to follow a
// change.
constexpr TriggerName kTriggers[] = {
    {"key-down", Trigger::keyDown},     {"key-up", Trigger::keyUp},
    {"mouse-down", Trigger::mouseDown}, {"mouse-up", Trigger::mouseUp},
    {"open", Trigger::windowOpen},      {"close", Trigger::windowClose},
};

// These three groups decide which filter keys a reaction may carry: "key" and "flags", "in" and
// "at", or "of".
bool isKeyTrigger(Trigger t) { return t == Trigger::keyDown || t == Trigger::keyUp; }
bool isMouseTrigger(Trigger t) { return t == Trigger::mouseDown || t == Trigger::mouseUp; }
bool isWindowTrigger(Trigger t) { return t == Trigger::windowOpen || t == Trigger::windowClose; }

// The pointer to member lets one loop set the flags when reading and test them when writing, with
// no code for a single fault.
struct FaultName {
  std::string_view name;
  bool Faults::*flag;
};
// A new fault needs an entry here and its name in the key list of faults(); without the latter the
// reader refuses it as an unknown key.
constexpr FaultName kFaults[] = {
    {"noWindowList", &Faults::noWindowList}, {"noSource", &Faults::noSource},
    {"noEvent", &Faults::noEvent},           {"noMainScreen", &Faults::noMainScreen},
    {"noApplication", &Faults::noApplication},
};

// The line and column (both from 1) of a byte of the text, as the parser's own messages count.
std::string lineAndColumn(std::string_view text, std::size_t offset) {
  // An offset past the end counts as the end, so substr() below can't throw.
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds the parsed value as the library's own builder does, and knows the place of every value
// on the way, so that what the library leaves unchecked is refused where it stands: a key that
// appears twice (the library would keep the last one without a word), a number beyond the range
// of a double, and nesting deeper than any desktop.
class Builder {
 public:
  // The text is only viewed, not copied, so it has to outlive the builder; the name is copied.
  Builder(std::string_view text, std::string_view name) : text_(text), name_(name) {}

  // Holds the complete value only once sax_parse has come back without an exception.
  json& root() { return root_; }

  // The parser calls these handlers in the order of the text, and a false would stop it. They
  // return true throughout, as errors leave by exception and carry their place in the message.
  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  // Numbers too large for a double don't arrive here: the parser reports them through
  // parse_error().
  bool number_float(json::number_float_t value, const std::string&) { return add(value); }
  // The parser lets a handler take over the string's content, so it is moved rather than copied.
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(json::binary_t& value) { return add(std::move(value)); }

  // The size goes unused: JSON text does not tell beforehand how many members or elements follow.
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Called before each member's value. It leaves the member's name in the frame for messages and
  // its address in member_ for put().
  bool key(std::string& key) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second) fail(child(frame.place, key), "the key appears twice");
    frame.key = key;
    // The operator creates the member as null; the value that follows replaces it.
    member_ = &(*frame.value)[key];
    return true;
  }

  // Never returns, despite its type: both paths throw a DesktopFileError, so no caller gets to see
  // a half-built tree.
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    if (error.id == kNumberOverflow) {
      // The position is the token's end.
      const std::size_t start = position - std::min(position, token.size());
      fail(nextPlace(), "the number " + printable(token) + " is beyond the range of a double (" +
                            lineAndColumn(text_, start) + ")");
    }
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    std::string what = error.what();
    if (const auto at = what.find("parse error at "); at != std::string::npos) {
      what = what.substr(at + std::strlen("parse error at "));
    }
    throw DesktopFileError(name_ + ": not valid JSON: " + printable(what, kSyntaxMessageLimit));
  }

 private:
  static constexpr int kNumberOverflow = 406;  // the library's id for it

  // One object or list that is still open; the last frame is the innermost. Its pointer leads into
  // the tree under root_ and stays good because a list grows only after its open element has been
  // closed, when no frame points at that element any more.
  struct Frame {
    json* value;
    std::string place;
    // Kept per object, so the same key in two windows is no duplicate. Lists leave it empty.
    std::unordered_set<std::string> keys;
    std::string key;        // objects: the member being read
    std::size_t count = 0;  // arrays: elements so far
  };

  [[noreturn]] void fail(const std::string& place, const std::string& what) const {
    throw DesktopFileError(name_ + ": " + (place.empty() ? "the top level" : place) + ": " + what);
  }

  // Where the value that comes next stands.
  std::string nextPlace() const {
    // No open frame means that the next value is the root, whose place is empty and is shown as
    // "the top level".
    if (frames_.empty()) return "";
    const Frame& frame = frames_.back();
    return frame.value->is_object() ? child(frame.place, frame.key) : element(frame.place, frame.count);
  }

  // Puts the value where the innermost open frame wants it and returns its address there, which
  // open() needs for the new frame.
  json* put(json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_array()) {
      frame.value->push_back(std::move(value));
      ++frame.count;
      return &frame.value->back();
    }
    *member_ = std::move(value);
    // key() has set member_ just before, since within an object a value always follows its key.
    return member_;
  }

  template <typename Value>
  bool add(Value&& value) {
    // Parentheses, not braces: with braces the library may take the value for a list of one
    // element.
    put(json(std::forward<Value>(value)));
    return true;
  }

  bool open(json::value_t type) {
    // Has to come before put(), which counts the element: afterwards the first window would be
    // called "windows[1]" instead of "windows[0]".
    std::string place = nextPlace();
    // The frames already open are counted, so 64 levels pass and the 65th is refused before
    // anything is stored for it.
    if (frames_.size() >= kMaxDepth) {
      fail(place, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    json* value = put(json(type));
    frames_.push_back({value, std::move(place), {}, {}, 0});
    return true;
  }

  bool close() {
    // The parser has matched the brackets by now, so there is a frame to remove.
    frames_.pop_back();
    return true;
  }

  std::string_view text_;
  std::string name_;
  json root_;
  // Points at the member that key() made last and is good for the one value that follows it. Lists
  // don't use it.
  json* member_ = nullptr;
  std::vector<Frame> frames_;
};

class Reader {
 public:
  explicit Reader(std::string name) : name_(std::move(name)) {}

  // The order matters: the windows come first because the default applications, the default front
  // process and the check of the reactions' ids draw on them, and the screen comes before the
  // cursor, whose default is the screen's centre.
  DesktopState desktop(const json& root) const {
    // Also makes sure that the root is an object. After that each optional key is tested with
    // contains() before it is read, since operator[] on a const value must not be used for a
    // missing key.
    keys(root, "", {"screen", "cursor", "front", "apps", "clipboard", "windows", "reactions",
                    "faults"});
    if (!root.contains("windows")) fail("", "missing key \"windows\" (a list of windows, front to back)");

    DesktopState state;
    state.windows = windows(root["windows"], "windows");
    // Three cases: a missing key gives 1440 by 900 at the origin, null gives no main screen, and
    // an object is read.
    state.mainScreen = root.contains("screen") ? screen(root["screen"], "screen")
                                               : std::optional<platform::Rect>{{0, 0, 1440, 900}};
    if (root.contains("cursor")) {
      state.cursor = point(root["cursor"], "cursor");
    } else if (state.mainScreen) {
      // With the default screen this is 720, 450. When "screen" is null and no cursor is given,
      // the cursor keeps the value that DesktopState starts with.
      state.cursor = {state.mainScreen->x + state.mainScreen->width / 2,
                      state.mainScreen->y + state.mainScreen->height / 2};
    }
    // An empty list counts as given and stays empty; only a missing key has the applications
    // worked out from the windows.
    state.applications = root.contains("apps") ? applications(root["apps"], "apps")
                                               : applicationsOf(state.windows);
    if (root.contains("front")) {
      const json& front = root["front"];
      // Null says that no process is in front, which differs from leaving the key out: then the
      // owner of the first window, the frontmost, is taken.
      if (!front.is_null()) state.front = pid(front, "front");
    } else if (!state.windows.empty()) {
      state.front = processId(state.windows.front().entry.ownerPID);
    }
    if (root.contains("clipboard")) state.clipboard = clipboard(root["clipboard"], "clipboard");
    if (root.contains("reactions")) {
      state.reactions = reactions(root["reactions"], "reactions", state.windows);
    }
    if (root.contains("faults")) state.faults = faults(root["faults"], "faults");
    return state;
  }

 private:
  [[noreturn]] void fail(const std::string& place, const std::string& what) const {
    throw DesktopFileError(name_ + ": " + (place.empty() ? "the top level" : place) + ": " + what);
  }

  // Like fail() it never returns, and callers rely on that: pid(), for one, reads its optional
  // right after the check.
  [[noreturn]] void expected(const std::string& place, const std::string& what,
                             const json& found) const {
    fail(place, "expected " + what + ", found " + describe(found));
  }

  // Does two checks at once: the value is an object, and it has no key beyond the known ones.
  // Callers run it first, so that contains() and operator[] below work on an object. A misspelt
  // "clipbord" is thus an error and not a silently missing clipboard.
  void keys(const json& object, const std::string& place,
            std::initializer_list<std::string_view> known) const {
    if (!object.is_object()) expected(place, "an object", object);
    for (const auto& item : object.items()) {
      bool isKnown = false;
      for (const auto name : known) isKnown = isKnown || item.key() == name;
      if (!isKnown) {
        fail(place,
             "unknown key \"" + printable(item.key()) + "\" (known keys: " + joined(known) + ")");
      }
    }
  }

  double number(const json& value, const std::string& place) const {
    if (!value.is_number()) expected(place, "a number", value);
    // Whole numbers are converted as well, so 10 and 10.0 read alike.
    return value.get<double>();
  }

  std::string text(const json& value, const std::string& place, const char* what) const {
    if (!value.is_string()) expected(place, what, value);
    return value.get<std::string>();
  }

  std::int32_t pid(const json& value, const std::string& place) const {
    const auto whole = wholeNumber(value);
    // Two steps can fail, the value being no whole number or not a process id to processId(); both
    // end in the same message.
    const auto pid = whole ? processId(platform::Value{*whole}) : std::nullopt;
    if (!pid) expected(place, "a process id (a whole number of 32 bits)", value);
    return *pid;
  }

  // The screen's keys in either spelling: its own ("width") or a window's bounds' ("Width"),
  // which a person writing both in one file is apt to mix.
  std::optional<platform::Rect> screen(const json& value, const std::string& place) const {
    if (value.is_null()) return std::nullopt;
    keys(value, place, {"width", "height", "x", "y", "Width", "Height", "X", "Y"});
    // Gives the spelling in use for each key by itself, so {"Width": 1440, "height": 900} is
    // accepted. With neither present it gives the plain one, which the message about a missing key
    // then names.
    const auto spelled = [&](const char* plain, const char* capital) -> const char* {
      if (value.contains(plain) && value.contains(capital)) {
        fail(place, std::string("\"") + plain + "\" and \"" + capital + "\" are one key; give one");
      }
      return value.contains(capital) ? capital : plain;
    };
    const char* width = spelled("width", "Width");
    const char* height = spelled("height", "Height");
    const char* x = spelled("x", "X");
    const char* y = spelled("y", "Y");
    for (const char* required : {width, height}) {
      if (!value.contains(required)) fail(place, std::string("missing key \"") + required + "\"");
    }
    // Only width and height are required. Missing x and y keep what Rect starts with, and since
    // desktopFileText() leaves them out when they are 0, that start has to be 0.
    platform::Rect frame;
    frame.width = number(value[width], child(place, width));
    frame.height = number(value[height], child(place, height));
    if (value.contains(x)) frame.x = number(value[x], child(place, x));
    if (value.contains(y)) frame.y = number(value[y], child(place, y));
    return frame;
  }

  platform::Point point(const json& value, const std::string& place) const {
    if (!value.is_array() || value.size() != 2) expected(place, "a point [x, y]", value);
    return {number(value[0], element(place, 0)), number(value[1], element(place, 1))};
  }

  // Stricter than the bounds in window(): all four keys are required and have to be numbers, as
  // this is the area of a reaction and not something a window server reported.
  platform::Rect rect(const json& value, const std::string& place) const {
    keys(value, place, {"X", "Y", "Width", "Height"});
    platform::Rect result;
    const std::pair<const char*, double*> fields[] = {
        {"X", &result.x}, {"Y", &result.y}, {"Width", &result.width}, {"Height", &result.height}};
    // The table pairs each key with the field it fills, so the check and the reading are written
    // once for all four.
    for (const auto& [key, field] : fields) {
      if (!value.contains(key)) fail(place, std::string("missing key \"") + key + "\"");
      *field = number(value[key], child(place, key));
    }
    return result;
  }

  std::vector<Application> applications(const json& value, const std::string& place) const {
    if (!value.is_array()) expected(place, "a list of applications", value);
    std::vector<Application> result;
    std::unordered_set<std::int32_t> pids;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string at = element(place, i);
      keys(value[i], at, {"pid", "name"});
      for (const char* required : {"pid", "name"}) {
        if (!value[i].contains(required)) fail(at, std::string("missing key \"") + required + "\"");
      }
      // Braces fix the order from left to right, so of two wrong values the pid is reported first.
      Application application{pid(value[i]["pid"], child(at, "pid")),
                              text(value[i]["name"], child(at, "name"), "a name")};
      // insert() reports false for a process id that is already in the set.
      if (!pids.insert(application.pid).second) {
        fail(child(at, "pid"), "process id " + std::to_string(application.pid) + " is listed twice");
      }
      result.push_back(std::move(application));
    }
    return result;
  }

  std::vector<ClipboardItem> clipboard(const json& value, const std::string& place) const {
    if (value.is_string()) {
      // Short form: "clipboard": "hello" stands for one item of the plain string type. The writer
      // uses the list form, so a file that is read and written again changes its spelling here,
      // not its meaning.
      return {{std::string(platform::kPasteboardTypeString), value.get<std::string>()}};
    }
    if (!value.is_array()) expected(place, "a list of clipboard items or a text", value);
    std::vector<ClipboardItem> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string at = element(place, i);
      keys(value[i], at, {"type", "data"});
      for (const char* required : {"type", "data"}) {
        if (!value[i].contains(required)) fail(at, std::string("missing key \"") + required + "\"");
      }
      result.push_back({text(value[i]["type"], child(at, "type"), "a type name"),
                        text(value[i]["data"], child(at, "data"), "a text")});
    }
    return result;
  }

  // The id passed in is the fallback for a window without one. windows() passes a made-up id;
  // reaction() passes an empty text, which makes the key required.
  Window window(const json& value, const std::string& place, std::string id) const {
    keys(value, place, {"id", "owner", "pid", "bounds"});
    Window result;
    if (value.contains("id")) {
      id = text(value["id"], child(place, "id"), "a window id (a text)");
      // An empty text written in the file is refused even where a fallback exists.
      if (id.empty()) fail(child(place, "id"), "expected a window id, found an empty text");
    } else if (id.empty()) {
      fail(place, "missing key \"id\" (a window that a reaction opens needs one)");
    }
    result.id = std::move(id);
    // Owner and pid are not checked for their kind: a pid of "abc" stays a text and a missing one
    // becomes Absent, so a desktop can hold window entries with odd or missing values.
    result.entry.ownerName = value.contains("owner") ? windowValue(value["owner"]) : platform::Absent{};
    result.entry.ownerPID = value.contains("pid") ? windowValue(value["pid"]) : platform::Absent{};
    if (!value.contains("bounds")) {
      result.entry.bounds = platform::Absent{};
    } else if (const json& bounds = value["bounds"]; !bounds.is_object()) {
      result.entry.bounds = platform::Other{};
    } else {
      const std::string at = child(place, "bounds");
      keys(bounds, at, {"X", "Y", "Width", "Height"});
      // A field may be missing or of any kind, and only an unknown key is an error: {"X": 0} gives
      // a dictionary with three Absent fields.
      const auto field = [&](const char* key) -> platform::Value {
        return bounds.contains(key) ? windowValue(bounds[key]) : platform::Absent{};
      };
      result.entry.bounds = platform::BoundsDictionary{field("X"), field("Y"), field("Width"),
                                                       field("Height")};
    }
    return result;
  }

  std::vector<Window> windows(const json& value, const std::string& place) const {
    if (!value.is_array()) expected(place, "a list of windows, front to back", value);
    std::vector<Window> result;
    std::unordered_set<std::string> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The made-up id follows the position, counted from 1: the third window gets "window-3" if
      // it names none.
      Window read = window(value[i], element(place, i), "window-" + std::to_string(i + 1));
      // Made-up ids take part in the check: a first window with the id "window-2" collides with a
      // second one that has none.
      if (!ids.insert(read.id).second) {
        fail(element(place, i), "the window id \"" + printable(read.id) + "\" is used twice");
      }
      result.push_back(std::move(read));
    }
    return result;
  }

  // "open" and "close" have two roles here: as the value of "on" they name an event, as keys they
  // are the action. With "on": "close" and an "open" key, a window opens when another closes.
  Reaction reaction(const json& value, const std::string& place) const {
    keys(value, place, {"on", "key", "flags", "in", "at", "of", "after", "repeat", "open", "close"});
    Reaction result;
    if (!value.contains("on")) fail(place, "missing key \"on\" (key-down, key-up, mouse-down, mouse-up, open or close)");
    const std::string on = text(value["on"], child(place, "on"), "an event name");
    const auto found = std::find_if(std::begin(kTriggers), std::end(kTriggers),
                                    [&](const TriggerName& t) { return t.name == on; });
    if (found == std::end(kTriggers)) {
      fail(child(place, "on"), "unknown event \"" + printable(on) +
                                   "\" (expected key-down, key-up, mouse-down, mouse-up, open or close)");
    }
    result.on = found->trigger;

    // A filter that can't apply to the event is refused instead of ignored; "key" on a mouse-down
    // reaction is an error at that key.
    const auto onlyFor = [&](const char* key, bool applies, const char* which) {
      if (value.contains(key) && !applies) {
        fail(child(place, key), std::string("applies to ") + which + " reactions only");
      }
    };
    onlyFor("key", isKeyTrigger(result.on), "key-down and key-up");
    onlyFor("flags", isKeyTrigger(result.on), "key-down and key-up");
    onlyFor("in", isMouseTrigger(result.on), "mouse-down and mouse-up");
    onlyFor("at", isMouseTrigger(result.on), "mouse-down and mouse-up");
    onlyFor("of", isWindowTrigger(result.on), "open and close");

    if (value.contains("key")) {
      const auto key = unsignedNumber(value["key"]);
      // The range has to be checked before the cast below, which would turn 65536 into 0.
      if (!key || *key > std::numeric_limits<std::uint16_t>::max()) {
        expected(child(place, "key"), "a key code from 0 to 65535 (or \"0x..\")", value["key"]);
      }
      result.key = static_cast<std::uint16_t>(*key);
    }
    if (value.contains("flags")) {
      const auto flags = unsignedNumber(value["flags"]);
      if (!flags) expected(child(place, "flags"), "a flag mask, 0 or more (or \"0x..\")", value["flags"]);
      result.flags = *flags;
    }
    if (value.contains("in")) result.in = text(value["in"], child(place, "in"), "a window id");
    if (value.contains("at")) result.at = rect(value["at"], child(place, "at"));
    if (value.contains("of")) result.of = text(value["of"], child(place, "of"), "a window id");
    if (value.contains("after")) {
      const json& after = value["after"];
      // Zero is allowed; a negative number or another kind of value is refused. The type is tested
      // first because get<double>() is meant for numbers.
      if (!after.is_number() || !(after.get<double>() >= 0)) {
        expected(child(place, "after"), "a number of seconds, 0 or more", after);
      }
      result.after = toNanoseconds(after.get<double>());
    }
    if (value.contains("repeat")) {
      if (!value["repeat"].is_boolean()) expected(child(place, "repeat"), "true or false", value["repeat"]);
      result.repeat = value["repeat"].get<bool>();
    }

    const bool opens = value.contains("open");
    const bool closes = value.contains("close");
    // Equal means both or neither, and each is an error: a reaction has exactly one action.
    if (opens == closes) {
      fail(place, opens ? "has both \"open\" and \"close\"; a reaction does one of them"
                        : "needs an action: \"open\" (a window) or \"close\" (a window id)");
    }
    // The empty fallback makes window() insist on an id.
    if (opens) result.open = window(value["open"], child(place, "open"), "");
    if (closes) result.close = text(value["close"], child(place, "close"), "a window id");
    return result;
  }

  // Reads all the reactions before it checks any id, so that a reaction may name a window which a
  // later one in the list opens.
  std::vector<Reaction> reactions(const json& value, const std::string& place,
                                  const std::vector<Window>& windows) const {
    if (!value.is_array()) expected(place, "a list of reactions", value);
    std::vector<Reaction> result;
    for (std::size_t i = 0; i < value.size(); ++i) result.push_back(reaction(value[i], element(place, i)));

    // A reaction that names a window no one will ever see would wait in vain: a typing error.
    std::unordered_set<std::string> ids;
    for (const auto& w : windows) ids.insert(w.id);
    for (const auto& r : result) {
      // Ids are only collected here: a reaction may open a window with the id of a listed one, or
      // the same id as another reaction.
      if (r.open) ids.insert(r.open->id);
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
      const auto check = [&](const std::optional<std::string>& id, const char* key) {
        // An absent id passes, since a reaction without this key does not name a window.
        if (id && ids.count(*id) == 0) {
          fail(child(element(place, i), key), "no window has the id \"" + printable(*id) + "\"");
        }
      };
      check(result[i].in, "in");
      check(result[i].of, "of");
      check(result[i].close, "close");
    }
    return result;
  }

  Faults faults(const json& value, const std::string& place) const {
    keys(value, place, {"noWindowList", "noSource", "noEvent", "noMainScreen", "noApplication"});
    Faults result;
    for (const auto& fault : kFaults) {
      const std::string key(fault.name);
      // A fault that the file leaves out keeps the value Faults starts with; false may be written
      // out too.
      if (!value.contains(key)) continue;
      if (!value[key].is_boolean()) expected(child(place, key), "true or false", value[key]);
      result.*fault.flag = value[key].get<bool>();
    }
    return result;
  }

  std::string name_;
};

// ----- Writing -------------------------------------------------------------------------------------

// Whole coordinates print as integers ([720, 450], not [720.0, 450.0]).
ordered_json coordinate(double value) {
  if (const auto whole = printedWhole(value)) return *whole;
  return value;
}

// Window values keep their kind exactly, so that a whole real stays a real.
std::optional<ordered_json> windowJson(const platform::Value& value) {
  // Nothing tells the caller to leave the key out, and Other becomes null. windowValue() and
  // window() read these back as Other and Absent, so both survive the round trip.
  if (std::holds_alternative<platform::Absent>(value)) return std::nullopt;
  if (std::holds_alternative<platform::Other>(value)) return ordered_json(nullptr);
  if (const auto* text = std::get_if<std::string>(&value)) return ordered_json(*text);
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return ordered_json(*integer);
  // The one alternative left is a real. The library prints a whole one with its fraction, 5.0, and
  // so it is read back as a real and not as the integer 5.
  return ordered_json(std::get<double>(value));
}

ordered_json windowJson(const Window& window) {
  ordered_json result;
  // Written even when it was made up while reading, so reactions still name the right window after
  // lines are moved or removed.
  result["id"] = window.id;
  if (auto owner = windowJson(window.entry.ownerName)) result["owner"] = *owner;
  if (auto pid = windowJson(window.entry.ownerPID)) result["pid"] = *pid;
  if (std::holds_alternative<platform::Other>(window.entry.bounds)) {
    result["bounds"] = nullptr;
  } else if (const auto* bounds = std::get_if<platform::BoundsDictionary>(&window.entry.bounds)) {
    // Started as an object on purpose: if all four fields are Absent this writes {}, while an
    // untouched value would be null and be read back as Other.
    ordered_json dictionary = ordered_json::object();
    const std::pair<const char*, const platform::Value*> fields[] = {
        {"X", &bounds->x}, {"Y", &bounds->y}, {"Width", &bounds->width}, {"Height", &bounds->height}};
    for (const auto& [key, field] : fields) {
      if (auto written = windowJson(*field)) dictionary[key] = *written;
    }
    result["bounds"] = dictionary;
  }
  return result;
}

// Key codes and flag masks in the hexadecimal that people read them in ("0x2E", "0x100000").
ordered_json reactionJson(const Reaction& reaction) {
  // Keys are written only for what is set, so a reaction that was read does not gain a filter
  // which the reader refuses for its event.
  ordered_json result;
  for (const auto& trigger : kTriggers) {
    if (trigger.trigger == reaction.on) result["on"] = std::string(trigger.name);
  }
  // Written as a text, since JSON has no hexadecimal numbers; unsignedNumber() takes it back.
  if (reaction.key) result["key"] = hexText(*reaction.key, 2);
  if (reaction.flags) result["flags"] = hexText(*reaction.flags, 1);
  if (reaction.in) result["in"] = *reaction.in;
  if (reaction.at) {
    // The library turns a braced list of pairs that start with a text into an object. rect()
    // requires all four keys, so all are written, zeros included.
    result["at"] = {{"X", coordinate(reaction.at->x)},
                    {"Y", coordinate(reaction.at->y)},
                    {"Width", coordinate(reaction.at->width)},
                    {"Height", coordinate(reaction.at->height)}};
  }
  if (reaction.of) result["of"] = *reaction.of;
  // Stored in nanoseconds, written in seconds. The cast comes before the division, so half a
  // second is 0.5 and not cut to 0. A delay of 0 is left out.
  if (reaction.after != 0) result["after"] = static_cast<double>(reaction.after) / kSecond;
  if (reaction.repeat) result["repeat"] = true;
  if (reaction.open) result["open"] = windowJson(*reaction.open);
  if (reaction.close) result["close"] = *reaction.close;
  return result;
}

// One line, spaced as a person writes it: {"X": 0, "Y": 0}.
std::string compact(const ordered_json& value) {
  // Lists and objects call this again for their parts; anything else is printed by the library
  // below.
  if (value.is_object() || value.is_array()) {
    const bool object = value.is_object();
    std::string text = object ? "{" : "[";
    bool first = true;
    for (const auto& item : value.items()) {
      if (!first) text += ", ";
      first = false;
      // The key is turned into a JSON value first, so that the library adds the quotes and
      // escapes.
      if (object) text += compact(ordered_json(item.key())) + ": ";
      text += compact(item.value());
    }
    return text + (object ? "}" : "]");
  }
  // Bytes that are not valid UTF-8 come out as the replacement character, where the default
  // handler would throw and leave no file text at all.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// One key per line, one list element per line: readable, and a changed window is a changed line.
void writeList(std::ostringstream& out, const char* key, const std::vector<ordered_json>& items,
               bool last) {
  // The key goes out as it is, without escapes, so callers have to pass plain names.
  out << "  \"" << key << "\": [";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n") << "    " << compact(items[i]);
  }
  // An empty list stays on one line as []. The flag decides about the comma, as JSON allows none
  // after the last member.
  out << (items.empty() ? "]" : "\n  ]") << (last ? "\n" : ",\n");
}

}  // namespace

DesktopState parseDesktopFile(std::string_view text, std::string_view name) {
  // The name is made printable and cut to the limit once; the builder and the reader both put it
  // at the front of their messages.
  const std::string shownName = printable(name, kPathLimit);
  // The parser takes a NUL byte for the end of the text and would ignore the rest.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    // This has to run before the parser, and the offset of the NUL gives the line and column
    // directly.
    throw DesktopFileError(shownName + ": not valid JSON: " + lineAndColumn(text, nul) +
                           ": a NUL byte (a desktop file is text)");
  }
  Builder builder(text, shownName);
  // Comments in the file are accepted and dropped, so they don't come back on writing; strict
  // makes anything after the closing bracket an error. The result needs no check, as the builder
  // throws instead of returning false.
  json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                  /*strict=*/true, /*ignore_comments=*/true);
  // The second pass: the tree is sound JSON by now, and the reader checks what its keys and values
  // mean for a desktop.
  return Reader(shownName).desktop(builder.root());
}

// Lays out the top level by hand, one part after another, and leaves the parts to compact().
// Members whose absence has a meaning of its own to the reader are written even when empty.
std::string desktopFileText(const DesktopState& state) {
  std::ostringstream out;
  out << "{\n";
  if (state.mainScreen) {
    ordered_json screen;
    screen["width"] = coordinate(state.mainScreen->width);
    screen["height"] = coordinate(state.mainScreen->height);
    if (state.mainScreen->x != 0) screen["x"] = coordinate(state.mainScreen->x);
    if (state.mainScreen->y != 0) screen["y"] = coordinate(state.mainScreen->y);
    out << "  \"screen\": " << compact(screen) << ",\n";
  } else {
    // Written out as null, because the reader takes a missing "screen" for one of 1440 by 900.
    out << "  \"screen\": null,\n";
  }
  out << "  \"cursor\": "
      << compact(ordered_json::array({coordinate(state.cursor.x), coordinate(state.cursor.y)}))
      << ",\n";
  // Null and not left out, since the reader would otherwise put the first window's owner in front.
  out << "  \"front\": " << (state.front ? std::to_string(*state.front) : "null") << ",\n";

  std::vector<ordered_json> apps;
  for (const auto& application : state.applications) {
    ordered_json app;
    app["pid"] = application.pid;
    app["name"] = application.name;
    apps.push_back(app);
  }
  // An empty list is written too; without the key the reader would work the applications out from
  // the windows.
  writeList(out, "apps", apps, false);

  std::vector<ordered_json> clipboard;
  for (const auto& item : state.clipboard) {
    ordered_json written;
    written["type"] = item.type;
    written["data"] = item.data;
    clipboard.push_back(written);
  }
  writeList(out, "clipboard", clipboard, false);

  ordered_json faults = ordered_json::object();
  for (const auto& fault : kFaults) {
    // Only faults that are set are written, so the object is empty when there are none and the key
    // is then left out.
    if (state.faults.*fault.flag) faults[std::string(fault.name)] = true;
  }
  // Both have to be known before the windows are written, because the comma after a part depends
  // on whether another follows. With reactions but no faults, the windows get a comma and the
  // reactions don't.
  const bool hasReactions = !state.reactions.empty();
  const bool hasFaults = !faults.empty();

  std::vector<ordered_json> windows;
  for (const auto& window : state.windows) windows.push_back(windowJson(window));
  writeList(out, "windows", windows, !hasReactions && !hasFaults);

  if (hasReactions) {
    std::vector<ordered_json> reactions;
    for (const auto& reaction : state.reactions) reactions.push_back(reactionJson(reaction));
    writeList(out, "reactions", reactions, !hasFaults);
  }
  // If present this is the last member, hence no comma.
  if (hasFaults) out << "  \"faults\": " << compact(faults) << "\n";
  out << "}\n";
  return out.str();
}

}  // namespace ttsremote::sim
