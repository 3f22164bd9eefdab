// A shipped plug-in dylib laid out in memory as dyld would lay it out: each segment at the base
// chosen plus its linked address, the rebases slid, every bind (lazy ones too, resolved now) set to
// the address the resolver gives its symbol. It refuses what a plug-in must not be: a file the
// Mach-O reader cannot read, chained fixups, code run at load (initializers), or an export other
// than `_execute`.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ttsremote::emulator {

struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MappedSegment {
  std::string name;
  std::uint64_t address = 0;  // where it lies once loaded, page-aligned
  std::vector<std::uint8_t> bytes;  // its memory size, rounded up to whole pages
  bool readable = false;
  bool writable = false;
  bool executable = false;
};

struct LoadedImage {
  std::vector<MappedSegment> segments;
  std::uint64_t entry = 0;  // `_execute`, loaded
  std::vector<std::string> imports;  // each symbol bound, once
};

// The page size the loader rounds segments to; ld64.lld lays arm64 segments out on 16 KiB pages.
inline constexpr std::uint64_t kPageSize = 0x4000;

// The address a symbol is bound to; it throws LoadError for one it cannot give.
using Resolver = std::function<std::uint64_t(const std::string& symbol)>;

LoadedImage load(std::span<const std::uint8_t> file, std::uint64_t base, const Resolver& resolve);

}  // namespace ttsremote::emulator
