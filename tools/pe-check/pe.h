// What pe-check reads of a PE file: its machine and kind, the names it exports, the DLLs it
// imports (at load time and delayed), and its TLS callbacks. Every read is bounds-checked; a file
// that does not hold together is Malformed.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe_check {

struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

struct Export {
  std::string name;
  bool forwarded = false;  // to another DLL's function, not code of this one
};

struct Image {
  std::uint16_t machine = 0;
  bool pe32Plus = false;  // the 64-bit optional header
  bool dll = false;
  std::vector<Export> exports;
  std::vector<std::string> imports;         // DLL names, as the import table spells them
  std::vector<std::string> delayedImports;  // likewise, of the delay-load table
  std::size_t tlsCallbacks = 0;
};

// Throws Malformed.
Image readImage(std::span<const std::uint8_t> bytes);

}  // namespace pe_check
