// Private to the emulator: the emulated machine, and what a hook sees of the call it answers.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator.h"

namespace ttsremote::emulator {

// The emulated address space. The image lies low; the rest sits above it, far from where the
// host's heap puts the fake's objects, whose addresses the code only passes back.
inline constexpr std::uint64_t kImageBase = 0x1'0000'0000;
inline constexpr std::uint64_t kHookBase = 0x2'0000'0000;  // one slot a code import
inline constexpr std::uint64_t kHookSlotSize = 32;
inline constexpr std::uint64_t kReturnTrap = 0x2'1000'0000;  // `execute` returns here
inline constexpr std::uint64_t kDataBase = 0x2'2000'0000;    // one cell a data import
inline constexpr std::uint64_t kDataCellSize = 64;
inline constexpr std::uint64_t kStackBase = 0x3'0000'0000;
inline constexpr std::uint64_t kStackSize = 1 << 20;
inline constexpr std::uint64_t kHeapBase = 0x4'0000'0000;
inline constexpr std::uint64_t kHeapSize = 64 << 20;
inline constexpr std::uint64_t kArgumentsBase = 0x5'0000'0000;
inline constexpr std::uint64_t kArgumentsSize = 1 << 16;

// A hook's way out: the run stops with this text.
struct Stop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Machine;

// One call of an import, as the code made it: its arguments by register and stack slot, read as
// Apple's arm64 convention places them, and the result to hand back.
class Call {
 public:
  Call(Machine& machine, std::string_view name) : machine_(machine), name_(name) {}

  std::uint64_t x(int index) const;  // a 64-bit integer or pointer argument
  std::int64_t signedX(int index) const { return static_cast<std::int64_t>(x(index)); }
  std::uint32_t w(int index) const { return static_cast<std::uint32_t>(x(index)); }
  std::int32_t int32(int index) const { return static_cast<std::int32_t>(w(index)); }
  // Narrow arguments: the caller widens them to 32 bits (zero for unsigned, sign for signed);
  // the callee may rely on that, so a hook holds the caller to it.
  std::uint16_t uint16(int index, const char* what) const;
  std::uint8_t uint8(int index, const char* what) const;
  std::int8_t int8(int index, const char* what) const;
  bool boolean(int index, const char* what) const;
  double d(int index) const;
  // An argument past the eighth: `offset` bytes above sp, where Apple packs it at its natural
  // alignment.
  std::uint64_t stack64(std::uint64_t offset) const;

  void returnX(std::uint64_t value);
  // A narrow result, widened to 32 bits as the callee must; the upper half is left undefined.
  void returnW(std::uint32_t value);
  void returnBool(bool value) { returnW(value ? 1 : 0); }
  void returnDoubles(std::initializer_list<double> values);  // d0, d1, ...

  Machine& machine() { return machine_; }
  [[noreturn]] void fail(const std::string& what) const;

  std::optional<std::uint64_t> resultX;
  std::optional<std::uint32_t> resultW;
  std::vector<double> resultD;

 private:
  Machine& machine_;
  std::string_view name_;
};

using Hook = void (*)(Call&);

// The hooks of the code imports (imports.cpp); an import with none stops the run with its name.
const std::map<std::string, Hook, std::less<>>& hooks();

// The data imports and the eight bytes each cell starts with; refreshed before every run, since
// some (NSApp) change between runs.
std::vector<std::pair<std::string, std::uint64_t>> dataImportValues(const Machine& machine);
bool isDataImport(std::string_view symbol);

// What the code holds of the fake when a run stops midway: the references it owns (+1 from a
// Create or Copy, not yet released) and the pools it pushed. A stopped process gives them up, so
// the hooks return them to the fake then (imports.cpp); a run that returns keeps its leaks, for
// the fake's counters to show.
struct Holdings {
  std::unordered_map<std::uint64_t, std::size_t> references;
  std::vector<std::uint64_t> pools;
};
void giveUp(Holdings& holdings);

// The heap of the emulated process: operator new, delete and std::string's buffers.
class Heap {
 public:
  void reset();
  std::uint64_t allocate(std::uint64_t size);  // 0 when there is no room
  // False when the address is not a live block.
  bool release(std::uint64_t address, std::uint64_t* size);
  std::size_t liveBlocks() const { return live_.size(); }

 private:
  std::uint64_t next_ = kHeapBase;
  std::map<std::uint64_t, std::uint64_t> live_;
};

class Machine {
 public:
  explicit Machine(std::vector<std::uint8_t> file);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Run execute(const std::vector<Argument>& arguments);
  const std::vector<std::string>& imports() const { return image_.imports; }

  // Emulated memory, for the hooks.
  std::vector<std::uint8_t> read(std::uint64_t address, std::uint64_t size);
  void write(std::uint64_t address, std::span<const std::uint8_t> bytes);
  void write64(std::uint64_t address, std::uint64_t value);
  std::string cstring(std::uint64_t address);
  std::uint64_t reg(int id) const;
  void setReg(int id, std::uint64_t value);

  Heap& heap() { return heap_; }
  // The address of the FILE that ___stdoutp points at.
  std::uint64_t stdoutFile() const { return stdoutFile_; }
  // Selectors by the value sel_registerName gave the code.
  std::unordered_map<std::uint64_t, std::string>& selectors() { return selectors_; }
  Holdings& holdings() { return holdings_; }
  // The window lists copied in this run, and their entries by address.
  std::vector<ScanReads>& windowReads() { return windowReads_; }
  std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>>& windowEntries() {
    return windowEntries_;
  }

 private:
  static void onCode(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static bool onInvalidMemory(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t value, void* self);
  void answer(std::uint64_t address);
  void clobber(const Call& call);
  void map(std::uint64_t address, std::uint64_t size, std::uint32_t permissions);
  std::string where(std::uint64_t pc) const;

  uc_engine* uc_ = nullptr;
  LoadedImage image_;
  std::vector<std::string> slots_;  // the code import of each hook slot
  std::map<std::string, std::uint64_t> dataCells_;
  std::uint64_t stdoutFile_ = 0;
  Heap heap_;
  std::unordered_map<std::uint64_t, std::string> selectors_;
  Holdings holdings_;
  std::vector<ScanReads> windowReads_;
  std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> windowEntries_;
  std::string failure_;
  std::string invalidAccess_;
  std::uint64_t garbage_ = 0;
};

}  // namespace ttsremote::emulator
