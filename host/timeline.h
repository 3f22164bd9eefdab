// What happened during a simulated call, as a readable timeline or as JSON Lines.
//
// Every entry has a virtual time (since the call began) and an event name; the JSON form prints
// them as "t" and "event", followed by the entry's own fields. Other programs read the JSON form:
// its names and fields stay as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim.h"

namespace ttsremote::host {

struct Entry {
  sim::Nanoseconds t = 0;
  std::string event;
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  std::string text;  // the readable form of the fields
};

// The record of one call. Without `verbose`: window-list copies, activations (and lookups that
// found no application), pauses, posted events, cursor moves, clipboard writes and window changes.
// With it, every other seam call too, each under its own event name.
std::vector<Entry> entriesOf(const std::vector<sim::Record>& record, bool verbose);

// What the plug-in wrote to standard output during the call.
Entry stdoutEntry(sim::Nanoseconds t, const std::string& output);

// The last entry: the plug-in's result and what the desktop is left with.
Entry resultEntry(sim::Nanoseconds t, std::int64_t value, platform::Point cursor,
                  const std::optional<std::string>& front,
                  const std::optional<std::string>& clipboard);

// {"t":0.11,"event":"key-up","key":11,...}: times in seconds, to the microsecond, never with an
// exponent; whole coordinates as integers.
std::string jsonLine(const Entry& entry);

// "  0.110000  key-up        ⌘B (0x0B, flags 0x100000) to Voicepeak"; `width` pads the event name.
std::string readableLine(const Entry& entry, std::size_t width);

void writeJsonLines(std::ostream& out, const std::vector<Entry>& entries);
void writeTimeline(std::ostream& out, const std::vector<Entry>& entries);

// The name of a macOS virtual key code ("B", "keypad Enter", "F4"), or nullopt.
std::optional<std::string> keyName(std::uint16_t key);

// Modifier flags as the symbols a menu shows ("⇧⌘"), with any other bits in hexadecimal.
std::string flagSymbols(std::uint64_t flags);

// Times on the timeline (and in the picture) are seconds to the microsecond: "0", "0.11",
// "12.000001" (secondsText, roundedTime).
inline constexpr int kTimeDecimals = 6;

}  // namespace ttsremote::host
