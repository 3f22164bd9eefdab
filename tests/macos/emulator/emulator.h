// A shipped macOS plug-in dylib (arm64) run on this machine: loaded as dyld would load it, its own
// instructions executed by the Unicorn CPU emulator, every import answered by a hook that reads
// the arguments where Apple's arm64 calling convention puts them and passes them on to the fake
// Apple API (tests/macos/fake), which the simulated desktop backs. So its record on the simulated
// desktop can be held against the sim flavour's, as the macos-fake flavour's is.
//
// A run stops, and says why, at the first thing a Mac would not survive or that breaks the
// convention: an import without a hook, a narrow argument not widened as the caller must widen it,
// a message whose selector has no known signature, a read or write outside mapped memory, a
// register the callee must keep that it changed, a heap block freed twice or never.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loader.h"

namespace ttsremote::emulator {

// An argument of `execute`: an integer, a text, or a `charr` (16 bits).
using Argument = std::variant<std::int64_t, std::string, std::uint16_t>;

// What the shipped code read of one entry of a window list.
struct EntryReads {
  bool owner = false;
  bool pid = false;
  bool bounds = false;
  friend bool operator==(const EntryReads&, const EntryReads&) = default;
};

// One window list the code copied, and what it read of each of its entries.
using ScanReads = std::vector<EntryReads>;

struct Run {
  std::int64_t result = 0;
  std::string failure;  // empty when `execute` returned cleanly
  std::vector<ScanReads> windowReads;
};

class Machine;

class Plugin {
 public:
  // Throws LoadError when the file is not a plug-in the loader takes.
  explicit Plugin(std::vector<std::uint8_t> file);
  static Plugin fromFile(const std::string& path);
  Plugin(Plugin&&) noexcept;
  Plugin& operator=(Plugin&&) noexcept;
  ~Plugin();

  // Calls `execute` with the arguments in x0-x7. Each run starts from the image as loaded.
  Run execute(const std::vector<Argument>& arguments);

  // Every symbol the image imports.
  const std::vector<std::string>& imports() const;

 private:
  std::unique_ptr<Machine> machine_;
};

// Whether a hook answers a code import, and whether an import is data the loader provides.
bool hasHook(std::string_view symbol);
bool isData(std::string_view symbol);

// Reads a whole file; throws LoadError when it cannot.
std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace ttsremote::emulator
