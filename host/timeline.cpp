/*
 * Turns the record of a simulated call into entries, and entries into readable lines or JSON
 * Lines. entriesOf passes each record through entryOf, which either drops it or fills in time,
 * event name, JSON fields and readable text together; stdoutEntry and resultEntry build the same
 * kind of entry from what their caller hands over. Beyond time and event name, jsonLine prints
 * only the fields and readableLine only the text, so a change to what an entry says has to be made
 * in both. The writers keep the order they are given and do not sort by time.
 */
#include "timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "key_codes.h"
#include "numbers.h"
#include "printable.h"
#include "windows.h"

namespace ttsremote::host {
namespace {

using nlohmann::ordered_json;

// In the order a menu shows them.
struct FlagSymbol {
  std::uint64_t mask;
  const char* symbol;
};
// flagSymbols walks this table from the top, so the order of the rows is the order of the symbols.
// The last one ends in a blank because it is made of letters: with F4 it reads "fn F4".
constexpr FlagSymbol kFlagSymbols[] = {
    {0x10000, "⇪"},                               // Caps Lock
    {platform::kEventFlagMaskControl, "⌃"},
    {platform::kEventFlagMaskAlternate, "⌥"},
    {platform::kEventFlagMaskShift, "⇧"},
    {platform::kEventFlagMaskCommand, "⌘"},
    {0x800000, "fn "},
};


// Names and texts come from the desktop (any client may name its window), so what they hold
// is shown escaped, never sent to the terminal as it is; the JSON form carries them exactly.
constexpr std::size_t kWhole = std::string::npos;

std::string shown(const std::string& name) { return printable(name, kWhole); }

// Bytes that are not UTF-8 become U+FFFD here; with nlohmann's default handler, dump would throw
// on them and the whole line would be lost.
std::string jsonQuoted(const std::string& text) {
  return ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A text in quotes, in the one escaping rule of every line the host prints (printable.h: \x1B,
// \n, \u0085, \xFF for a byte that is not UTF-8), with the quote and the backslash escaped too,
// so that the quotes end where the text does.
std::string quoted(const std::string& text) {
  std::string inner;
  inner.reserve(text.size());
  // Done before printable adds backslashes of its own, which would otherwise be doubled: a line
  // break ends up as \n, a backslash in the text as two. Going byte by byte is enough, as neither
  // character occurs inside a longer UTF-8 sequence.
  for (const char c : text) {
    if (c == '"' || c == '\\') inner += '\\';
    inner += c;
  }
  return "\"" + printable(inner, kWhole) + "\"";
}

// Whole values as integers, so that a point reads (500, 400) and prints "x":500.
ordered_json number(double value) {
  if (const auto whole = printedWhole(value)) return *whole;
  return value;
}

// The shortest text that reads back as the same double, without an exponent for ordinary values
// (a pause of 0.000001 s reads 0.000001, not 1e-06); only the extremes keep one.
std::string realText(double value) {
  constexpr double kPlainFrom = 1e-9;
  constexpr double kPlainBelow = 1e15;
  const double magnitude = std::fabs(value);
  // Zero is let through to the fixed form although it is below kPlainFrom. NaN and the infinities
  // go to dump, which writes null, as JSON has no number for them.
  if (!std::isfinite(value) || (magnitude != 0 && magnitude < kPlainFrom) || magnitude >= kPlainBelow) {
    return ordered_json(value).dump();
  }
  char text[64];
  // to_chars without a precision gives the shortest digits that read back the same. Within the
  // limits above they fit the buffer: at most 15 digits before the point, or a few zeros and some
  // 17 digits after it.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc{}) return ordered_json(value).dump();
  return std::string(text, end);
}

// nlohmann's dump, but with reals written by realText.
std::string jsonText(const ordered_json& value) {
  // Only reals need realText; integers, strings, booleans and null reach the dump at the end.
  // Arrays and objects are walked by hand because a real may sit inside them, as in the `cursor`
  // array of the result.
  if (value.is_number_float()) return realText(value.get<double>());
  if (value.is_array()) {
    std::string text = "[";
    // A size of 1 means that only the opening bracket is there, so the first item gets no comma.
    for (const auto& item : value) text += (text.size() > 1 ? "," : "") + jsonText(item);
    return text + "]";
  }
  if (value.is_object()) {
    std::string text = "{";
    for (const auto& item : value.items()) {
      text += (text.size() > 1 ? "," : "") + jsonQuoted(item.key()) + ":" + jsonText(item.value());
    }
    return text + "}";
  }
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Goes through `number` first, so that the readable text and the JSON show a value alike: 500.0 is
// 500 in both, 0.11 is 0.11.
std::string numberText(double value) { return jsonText(number(value)); }

std::string pointText(platform::Point point) {
  return "(" + numberText(point.x) + ", " + numberText(point.y) + ")";
}

// Keeps "no name" apart from an empty name: null for the one, "" for the other.
ordered_json nameOrNull(const std::optional<std::string>& name) {
  return name ? ordered_json(*name) : ordered_json(nullptr);
}

// Zero stands for no object: null in the JSON, "none" in the text that handleText makes, where 3
// reads #3.
ordered_json handle(std::uintptr_t value) {
  return value == 0 ? ordered_json(nullptr) : ordered_json(static_cast<std::uint64_t>(value));
}

std::string handleText(std::uintptr_t value) {
  return value == 0 ? "none" : "#" + std::to_string(value);
}

std::string receiver(const std::optional<std::string>& to) {
  return to ? " to " + shown(*to) : " to no application";
}

// Absent flags and flags of zero read differently: absent ones are left out, zero gives ", flags
// 0". Key 0x0B with flags 0x100000 reads "⌘B (0x0B, flags 0x100000)"; a key without a name shows
// its code in place of the name.
std::string keyText(const sim::Record& r) {
  const auto name = keyName(r.key);
  std::string text =
      (r.flags ? flagSymbols(*r.flags) : "") + name.value_or("key " + hexText(r.key, 2));
  text += " (" + hexText(r.key, 2);
  if (r.flags) text += ", flags " + (*r.flags == 0 ? std::string("0") : hexText(*r.flags));
  text += ")";
  return text;
}

// Starts an entry with no fields and no text; the caller adds both. Fields print in the order they
// are added, since ordered_json keeps it.
Entry entry(const sim::Record& r, std::string event) {
  Entry e;
  e.t = r.t;
  e.event = std::move(event);
  return e;
}

// The keyboard test comes first, so the mouse type matters only for other events. Of those, left
// button down and up count as mouse events, and anything else falls through to the last case.
std::optional<Entry> postEntry(const sim::Record& r) {
  const bool mouse = r.mouseType == platform::kEventLeftMouseDown ||
                     r.mouseType == platform::kEventLeftMouseUp;
  if (r.keyboard) {
    Entry e = entry(r, r.down ? "key-down" : "key-up");
    e.fields["key"] = r.key;
    e.fields["flags"] = r.flags.value_or(0);
    e.fields["suppressed"] = r.suppressed;
    e.fields["to"] = nameOrNull(r.to);
    e.text = keyText(r) + (r.suppressed ? " suppressed" : "") + receiver(r.to);
    return e;
  }
  if (mouse) {
    Entry e = entry(r, r.down ? "mouse-down" : "mouse-up");
    e.fields["x"] = number(r.point.x);
    e.fields["y"] = number(r.point.y);
    e.fields["to"] = nameOrNull(r.to);
    e.text = pointText(r.point) + receiver(r.to);
    return e;
  }
  // An event the desktop never made was posted: a plug-in's fault, always worth seeing.
  Entry e = entry(r, "post");
  e.fields["handle"] = handle(r.event);
  e.text = "event " + handleText(r.event) + ", which does not exist";
  return e;
}

// Works in two stages. The first switch handles what every timeline shows and returns from each of
// its cases; operations it does not name leave it through `default` and are dropped unless
// `verbose` is set. A new operation that must show without `verbose` therefore belongs in the
// first switch.
std::optional<Entry> entryOf(const sim::Record& r, bool verbose) {
  using sim::Op;
  switch (r.op) {
    case Op::windowList: {
      Entry e = entry(r, "window-list");
      // A missing count is not a count of zero: null and a sentence for the first, 0 and "0
      // windows" for the second.
      e.fields["windows"] = r.windowCount ? ordered_json(*r.windowCount) : ordered_json(nullptr);
      e.text = r.windowCount ? std::to_string(*r.windowCount) + (*r.windowCount == 1 ? " window" : " windows")
                             : "no window list could be had";
      return e;
    }
    case Op::runningApplication: {
      if (!r.app) {
        // The lookup found nothing, so no activation follows and none is recorded: shown where
        // the activation would be, with the options the core activates with, so that readers
        // always find a number there.
        Entry e = entry(r, "activate");
        e.fields["pid"] = r.pid;
        e.fields["options"] = kActivationOptions;
        e.fields["app"] = nullptr;
        e.text = "pid " + std::to_string(r.pid) + ": no running application, nothing activated";
        return e;
      }
      // A lookup that found its application is only a detail, as an activation has a record of its
      // own.
      if (!verbose) return std::nullopt;
      Entry e = entry(r, "running-application");
      e.fields["pid"] = r.pid;
      e.fields["app"] = *r.app;
      e.text = "pid " + std::to_string(r.pid) + " is " + shown(*r.app);
      return e;
    }
    case Op::activate: {
      Entry e = entry(r, "activate");
      e.fields["pid"] = r.pid;
      e.fields["options"] = r.options;
      e.fields["app"] = nameOrNull(r.app);
      e.text = "pid " + std::to_string(r.pid) + " " + (r.app ? shown(*r.app) : "(not running)") +
               ", options " + std::to_string(r.options);
      return e;
    }
    case Op::sleep: {
      Entry e = entry(r, "pause");
      e.fields["seconds"] = number(r.seconds);
      e.text = numberText(r.seconds) + " s";
      return e;
    }
    case Op::post: return postEntry(r);
    case Op::moveCursor: {
      Entry e = entry(r, "cursor-move");
      e.fields["x"] = number(r.point.x);
      e.fields["y"] = number(r.point.y);
      // The display is named in the text alone, and only when it is not the main one; the JSON has
      // just the point.
      e.text = pointText(r.point) + (r.display != platform::kMainDisplayID
                                         ? " on display " + std::to_string(r.display)
                                         : "");
      return e;
    }
    case Op::setClipboard: {
      Entry e = entry(r, "clipboard");
      e.fields["text"] = r.text;
      // The type is added only when it is not the plain string type, so its absence in the JSON
      // means plain text.
      if (r.type != platform::kPasteboardTypeString) e.fields["type"] = r.type;
      e.text =
          quoted(r.text) + (r.type != platform::kPasteboardTypeString ? " as " + shown(r.type) : "");
      return e;
    }
    case Op::windowOpen:
    case Op::windowClose: {
      Entry e = entry(r, r.op == Op::windowOpen ? "window-open" : "window-close");
      e.fields["id"] = r.windowId;
      e.fields["owner"] = nameOrNull(r.owner);
      e.text = quoted(r.windowId) + (r.owner ? " of " + shown(*r.owner) : "");
      return e;
    }
    default: break;
  }
  if (!verbose) return std::nullopt;

  // Reached only with `verbose`. The event name comes from the operation itself, and the cases
  // below add just fields and text.
  Entry e = entry(r, sim::opName(r.op));
  switch (r.op) {
    case Op::createSource:
      e.fields["source"] = handle(r.source);
      e.fields["state"] = r.state;
      e.text = "source " + handleText(r.source) + ", state " + std::to_string(r.state);
      break;
    case Op::setLocalEventsFilter:
      e.fields["source"] = handle(r.source);
      e.fields["filter"] = r.filter;
      e.fields["state"] = r.suppressionState;
      e.text = "source " + handleText(r.source) + ", filter " + std::to_string(r.filter) +
               " during state " + std::to_string(r.suppressionState);
      break;
    case Op::setSuppressionInterval:
      e.fields["source"] = handle(r.source);
      e.fields["seconds"] = number(r.seconds);
      e.text = "source " + handleText(r.source) + ", " + numberText(r.seconds) + " s";
      break;
    case Op::releaseSource:
      e.fields["source"] = handle(r.source);
      e.text = "source " + handleText(r.source);
      break;
    case Op::createKeyboardEvent:
      e.fields["handle"] = handle(r.event);
      e.fields["source"] = handle(r.source);
      e.fields["key"] = r.key;
      e.fields["down"] = r.down;
      e.text = "event " + handleText(r.event) + " from source " + handleText(r.source) + ": " +
               keyName(r.key).value_or("key") + " (" + hexText(r.key, 2) + ") " +
               (r.down ? "down" : "up");
      break;
    case Op::createMouseEvent:
      e.fields["handle"] = handle(r.event);
      e.fields["source"] = handle(r.source);
      e.fields["type"] = r.mouseType;
      e.fields["x"] = number(r.point.x);
      e.fields["y"] = number(r.point.y);
      e.fields["button"] = r.button;
      e.text = "event " + handleText(r.event) + " from source " + handleText(r.source) +
               ": type " + std::to_string(r.mouseType) + " at " + pointText(r.point) +
               ", button " + std::to_string(r.button);
      break;
    case Op::setFlags:
      e.fields["handle"] = handle(r.event);
      e.fields["flags"] = r.flags.value_or(0);
      e.text = "event " + handleText(r.event) + ": " + hexText(r.flags.value_or(0)) + " " +
               flagSymbols(r.flags.value_or(0));
      break;
    case Op::releaseEvent:
      e.fields["handle"] = handle(r.event);
      e.text = "event " + handleText(r.event);
      break;
    case Op::mouseLocation:
      e.fields["x"] = number(r.point.x);
      e.fields["y"] = number(r.point.y);
      // The text names the origin because this point counts y from the bottom; the JSON fields
      // carry no such mark.
      e.text = pointText(r.point) + ", bottom-left origin";
      break;
    case Op::mainScreenFrame:
      if (r.frame) {
        // The order is x, y, width, height; a reader of the JSON has only the position to go by.
        e.fields["frame"] = ordered_json::array(
            {number(r.frame->x), number(r.frame->y), number(r.frame->width), number(r.frame->height)});
        e.text = pointText({r.frame->x, r.frame->y}) + ", " + numberText(r.frame->width) + " x " +
                 numberText(r.frame->height);
      } else {
        e.fields["frame"] = nullptr;
        e.text = "no main screen";
      }
      break;
    // With no fields and no text, jsonLine stops after the event name and readableLine prints the
    // name without padding.
    default:  // open-context, close-context, clipboard-clear: the name says it all
      break;
  }
  return e;
}

std::string padded(const std::string& text, std::size_t width) {
  // Pads by characters, not bytes, so that a line of symbols stays in its column.
  std::size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "⌘" has three bytes
  // and counts as one.
  for (const unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return characters >= width ? text : text + std::string(width - characters, ' ');
}

}  // namespace

// Nullopt both for a code outside the table and for a code listed without a name, so callers need
// one fallback only.
std::optional<std::string> keyName(std::uint16_t key) {
  const auto* entry = platform::keyCodeEntry(key);
  if (entry == nullptr || entry->name == nullptr) return std::nullopt;
  return entry->name;
}

// Each known bit adds its symbol and is cleared from `rest`; what remains goes in front in
// hexadecimal with a plus. 0x120000 gives "⇧⌘" with nothing left over, and zero gives an empty
// string.
std::string flagSymbols(std::uint64_t flags) {
  std::string text;
  std::uint64_t rest = flags;
  for (const auto& flag : kFlagSymbols) {
    if ((flags & flag.mask) != 0) {
      text += flag.symbol;
      rest &= ~flag.mask;
    }
  }
  if (rest != 0) text = hexText(rest) + "+" + text;
  return text;
}

std::vector<Entry> entriesOf(const std::vector<sim::Record>& record, bool verbose) {
  std::vector<Entry> entries;
  for (const auto& r : record) {
    if (auto e = entryOf(r, verbose)) entries.push_back(std::move(*e));
  }
  return entries;
}

// The field keeps the output as it was written, line breaks included; only the readable text is
// quoted and escaped, so that it stays on one line.
Entry stdoutEntry(sim::Nanoseconds t, const std::string& output) {
  Entry e;
  e.t = t;
  e.event = "stdout";
  e.fields["text"] = output;
  e.text = quoted(output);
  return e;
}

// The cursor is one array [x, y] here, unlike the separate x and y of the other entries. A missing
// front application or clipboard text is null in the JSON and put in words in the text.
Entry resultEntry(sim::Nanoseconds t, std::int64_t value, platform::Point cursor,
                  const std::optional<std::string>& front,
                  const std::optional<std::string>& clipboard) {
  Entry e;
  e.t = t;
  e.event = "result";
  e.fields["value"] = value;
  e.fields["cursor"] = ordered_json::array({number(cursor.x), number(cursor.y)});
  e.fields["front"] = nameOrNull(front);
  e.fields["clipboard"] = nameOrNull(clipboard);
  e.text = std::to_string(value) + "; cursor at " + pointText(cursor) + ", " +
           (front ? shown(*front) : "no application") + " in front, clipboard " +
           (clipboard ? quoted(*clipboard) : "without text");
  return e;
}

std::string jsonLine(const Entry& entry) {
  // The time is written as ready text instead of through jsonText, which keeps its form in the
  // hands of secondsText.
  std::string line = "{\"t\":" + secondsText(entry.t, kTimeDecimals) +
                     ",\"event\":" + jsonQuoted(entry.event);
  if (!entry.fields.empty()) {
    const std::string fields = jsonText(entry.fields);
    // Cuts off the outer braces so that the fields join the same object: {"key":11} adds "key":11
    // after the event. The check for emptiness above avoids a trailing comma.
    line += "," + fields.substr(1, fields.size() - 2);
  }
  return line + "}";
}

std::string readableLine(const Entry& entry, std::size_t width) {
  // Rounded to whole microseconds before it is split, so a fraction that rounds up carries into
  // the seconds. 12000001 gives 12 and 000001, printed as "12.000001" after two blanks.
  const auto microseconds = roundedTime(entry.t, kTimeDecimals);
  char time[32];
  std::snprintf(time, sizeof time, "%4lld.%06lld", static_cast<long long>(microseconds / 1'000'000),
                static_cast<long long>(microseconds % 1'000'000));
  std::string line = std::string(time) + "  ";
  if (entry.text.empty()) return line + entry.event;
  return line + padded(entry.event, width) + "  " + entry.text;
}

void writeJsonLines(std::ostream& out, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) out << jsonLine(entry) << '\n';
}

void writeTimeline(std::ostream& out, const std::vector<Entry>& entries) {
  std::size_t width = 0;
  // A first pass finds the longest event name, as the column must be known before the first line
  // is written.
  for (const auto& entry : entries) width = std::max(width, entry.event.size());
  for (const auto& entry : entries) out << readableLine(entry, width) << '\n';
}

}  // namespace ttsremote::host
