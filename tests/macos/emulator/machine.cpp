/*
 * Runs a loaded arm64 image in Unicorn and checks that its entry behaves as a callee should. The
 * constructor gives each imported function a slot of code, maps the memory once and installs two
 * hooks; execute then resets the state of a run, sets the registers and emulates up to the return
 * trap. A call to an import reaches onCode, and from there answer, which runs the C++ hook of that
 * name and then clobber. A hook's error waits in failure_ until emulation has stopped, and execute
 * reports it in the Run it returns.
 */
#include "machine.h"

#include <unicorn/arm64.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ttsremote::emulator {
namespace {

// xId and the register loops add an index to the first id, so a gap in the numbering has to stop
// the build.
static_assert(UC_ARM64_REG_X28 - UC_ARM64_REG_X0 == 28, "Unicorn numbers x0-x28 in a row");
static_assert(UC_ARM64_REG_D31 - UC_ARM64_REG_D0 == 31, "Unicorn numbers d0-d31 in a row");
static_assert(UC_ARM64_REG_Q31 - UC_ARM64_REG_Q0 == 31, "Unicorn numbers q0-q31 in a row");

// The arm64 ret instruction. It opens each hook slot, so once the hook has answered, the emulated
// code goes back to its caller through x30.
constexpr std::uint32_t kRet = 0xd65f03c0;
constexpr std::uint32_t kBrk = 0xd4200020;  // brk #1: nothing may run here
constexpr std::uint64_t kUnicornPage = 0x1000;
constexpr std::uint8_t kStackFill = 0xcd;  // what uninitialised stack reads as

// The registers a callee must keep, and the values `execute` finds in them.
constexpr int kFirstKeptX = 19;
constexpr int kLastKeptX = 28;
constexpr int kFirstKeptD = 8;
constexpr int kLastKeptD = 15;
constexpr std::uint64_t kKeptXValue = 0x6b65'7074'0000'0000;  // "kept" and the register number
constexpr std::uint64_t kKeptDValue = 0x4059'0000'0000'0000;  // 100.0, and the register number
constexpr std::uint64_t kFramePointer = 0;  // the outermost frame
// The registers a call may change: x0-x17 and the vector registers but the low halves of v8-v15.
constexpr int kLastScratchX = 17;
// The low bits are zero so that a register number and a call count can be or-ed in, which shows in
// a failure where a stray value came from.
constexpr std::uint64_t kGarbage = 0xdead'0000'0000'0000;
constexpr std::uint64_t kNzcvShift = 28;

// Unicorn numbers x29 and x30 apart from x0-x28, so adding the index would give the wrong register
// for them.
int xId(int index) {
  if (index == 29) return UC_ARM64_REG_X29;
  if (index == 30) return UC_ARM64_REG_X30;
  return UC_ARM64_REG_X0 + index;
}

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The 16 bytes Unicorn takes for a q register, low half first; the order of the fields matters.
struct Vector {
  std::uint64_t low;
  std::uint64_t high;
};

}  // namespace

// ----- What a hook reads and writes ------------------------------------------------------------

std::uint64_t Call::x(int index) const { return machine_.reg(xId(index)); }

// Apple's arm64 convention has the caller extend narrow arguments, so the whole w register is
// tested: 0xffff passes, 0x1ffff stops the run.
std::uint16_t Call::uint16(int index, const char* what) const {
  const std::uint32_t value = w(index);
  if (value > 0xffff) fail(std::string(what) + " not zero-extended to 32 bits: " + hex(value));
  return static_cast<std::uint16_t>(value);
}

std::uint8_t Call::uint8(int index, const char* what) const {
  const std::uint32_t value = w(index);
  if (value > 0xff) fail(std::string(what) + " not zero-extended to 32 bits: " + hex(value));
  return static_cast<std::uint8_t>(value);
}

// Read as a signed 32-bit number: -1 must arrive as 0xffffffff, while 0x000000ff reads as 255 and
// is refused.
std::int8_t Call::int8(int index, const char* what) const {
  const auto value = static_cast<std::int32_t>(w(index));
  if (value < -128 || value > 127) fail(std::string(what) + " not sign-extended to 32 bits: " + hex(w(index)));
  return static_cast<std::int8_t>(value);
}

bool Call::boolean(int index, const char* what) const {
  const std::uint32_t value = w(index);
  if (value > 1) fail(std::string(what) + " is a bool but holds " + hex(value));
  return value == 1;
}

// The register's bits are copied, not converted as an integer would be.
double Call::d(int index) const {
  const std::uint64_t bits = machine_.reg(UC_ARM64_REG_D0 + index);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A hook runs at the first instruction of the callee, before anything moves sp, so offset 0 is the
// first argument passed on the stack. Apple's convention puts variadic arguments there.
std::uint64_t Call::stack64(std::uint64_t offset) const {
  const auto bytes = machine_.read(machine_.reg(UC_ARM64_REG_SP) + offset, sizeof(std::uint64_t));
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The three return functions only record the result; clobber writes it to the registers after the
// garbage, which would otherwise overwrite it.
void Call::returnX(std::uint64_t value) { resultX = value; }
void Call::returnW(std::uint32_t value) { resultW = value; }
void Call::returnDoubles(std::initializer_list<double> values) { resultD.assign(values); }

void Call::fail(const std::string& what) const { throw Stop(std::string(name_) + ": " + what); }

// ----- The heap --------------------------------------------------------------------------------

void Heap::reset() {
  next_ = kHeapBase;
  live_.clear();
}

// Hands out addresses in rising order and never reuses one within a run, so a released address
// stays unknown to release. A size of 20 takes 32 bytes but is remembered as 20; a size of 0 still
// gets 16 bytes and an address of its own. Returns 0 when the region has no room left.
std::uint64_t Heap::allocate(std::uint64_t size) {
  constexpr std::uint64_t kAlignment = 16;
  const std::uint64_t rounded = roundUp(std::max<std::uint64_t>(size, 1), kAlignment);
  if (rounded > kHeapBase + kHeapSize - next_) return 0;
  const std::uint64_t address = next_;
  next_ += rounded;
  live_.emplace(address, size);
  return address;
}

// Returns false, leaving size unset, for an address that is not the start of a live block, such as
// one released before.
bool Heap::release(std::uint64_t address, std::uint64_t* size) {
  const auto found = live_.find(address);
  if (found == live_.end()) return false;
  *size = found->second;
  live_.erase(found);
  return true;
}

// ----- The machine -----------------------------------------------------------------------------

Machine::Machine(std::vector<std::uint8_t> file) {
  std::map<std::string, std::uint64_t> slotOf;
  // load asks once per bind, so both branches rely on emplace leaving an existing entry alone: a
  // symbol bound twice gets one address.
  image_ = load(file, kImageBase, [&](const std::string& symbol) -> std::uint64_t {
    if (isDataImport(symbol)) {
      // The new address is worked out before the insertion, so the first symbol gets kDataBase and
      // the second lies one cell further.
      const auto [at, added] = dataCells_.emplace(symbol, kDataBase + dataCells_.size() * kDataCellSize);
      return at->second;
    }
    const auto [at, added] = slotOf.emplace(symbol, kHookBase + slots_.size() * kHookSlotSize);
    // Grows only for a new symbol, which keeps the index in slots_ equal to the slot's place after
    // kHookBase. The function answer divides by the slot size to get that index back.
    if (added) slots_.push_back(symbol);
    return at->second;
  });
  // With three data cells, 0 to 2 are taken, cell 3 stays free and this is cell 4. The mapping
  // below counts two cells more than dataCells_ holds to cover it.
  stdoutFile_ = kDataBase + (dataCells_.size() + 1) * kDataCellSize;

  if (const uc_err err = uc_open(UC_ARCH_ARM64, UC_MODE_ARM, &uc_); err != UC_ERR_OK) {
    throw LoadError(std::string("Unicorn: ") + uc_strerror(err));
  }
  // Every instruction of the Armv8 extensions Apple's chips have (LSE atomics among them).
  uc_ctl_set_cpu_model(uc_, UC_CPU_ARM64_MAX);

  for (const auto& segment : image_.segments) {
    std::uint32_t permissions = UC_PROT_NONE;
    if (segment.readable) permissions |= UC_PROT_READ;
    // dyld makes __DATA_CONST read-only once its fixups are done.
    if (segment.writable && segment.name != "__DATA_CONST") permissions |= UC_PROT_WRITE;
    if (segment.executable) permissions |= UC_PROT_EXEC;
    map(segment.address, segment.bytes.size(), permissions);
    write(segment.address, segment.bytes);
  }

  // Counts at least one slot, as Unicorn refuses to map an empty region.
  const std::uint64_t hookSize = roundUp(std::max<std::uint64_t>(slots_.size(), 1) * kHookSlotSize, kUnicornPage);
  std::vector<std::uint32_t> code(hookSize / sizeof(std::uint32_t), kBrk);
  // Only the first word of a slot becomes ret; the other words of the region keep the brk.
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) code[slot * kHookSlotSize / sizeof(std::uint32_t)] = kRet;
  map(kHookBase, hookSize, UC_PROT_READ | UC_PROT_EXEC);
  write(kHookBase, std::span(reinterpret_cast<const std::uint8_t*>(code.data()), hookSize));
  std::vector<std::uint32_t> trap(kUnicornPage / sizeof(std::uint32_t), kBrk);
  map(kReturnTrap, kUnicornPage, UC_PROT_READ | UC_PROT_EXEC);
  write(kReturnTrap, std::span(reinterpret_cast<const std::uint8_t*>(trap.data()), kUnicornPage));

  map(kDataBase, roundUp((dataCells_.size() + 2) * kDataCellSize, kUnicornPage), UC_PROT_READ | UC_PROT_WRITE);
  map(kStackBase, kStackSize, UC_PROT_READ | UC_PROT_WRITE);
  map(kHeapBase, kHeapSize, UC_PROT_READ | UC_PROT_WRITE);
  map(kArgumentsBase, kArgumentsSize, UC_PROT_READ | UC_PROT_WRITE);

  uc_hook hook;
  // Limited to the slots, so the image's own instructions run without a callback. The end is
  // inclusive, hence the - 1. Unicorn keeps the raw this pointer, so a Machine must not change its
  // address.
  uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::onCode), this, kHookBase,
              kHookBase + hookSize - 1);
  // A begin above the end, 1 and 0, tells Unicorn to watch the whole address space.
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Machine::onInvalidMemory), this, 1, 0);
}

Machine::~Machine() {
  if (uc_ != nullptr) uc_close(uc_);
}

// Unicorn wants address and size in multiples of its 4 KiB page and refuses a region that overlaps
// a mapped one.
void Machine::map(std::uint64_t address, std::uint64_t size, std::uint32_t permissions) {
  if (const uc_err err = uc_mem_map(uc_, address, size, permissions); err != UC_ERR_OK) {
    throw LoadError("Unicorn cannot map " + hex(address) + ": " + uc_strerror(err));
  }
}

std::vector<std::uint8_t> Machine::read(std::uint64_t address, std::uint64_t size) {
  std::vector<std::uint8_t> bytes(size);
  if (size > 0 && uc_mem_read(uc_, address, bytes.data(), size) != UC_ERR_OK) {
    throw Stop("reads " + std::to_string(size) + " bytes at " + hex(address) + ", outside mapped memory");
  }
  return bytes;
}

void Machine::write(std::uint64_t address, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && uc_mem_write(uc_, address, bytes.data(), bytes.size()) != UC_ERR_OK) {
    throw Stop("writes " + std::to_string(bytes.size()) + " bytes at " + hex(address) + ", outside mapped memory");
  }
}

void Machine::write64(std::uint64_t address, std::uint64_t value) {
  write(address, std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof value));
}

// Reads 64 bytes at a time: a text of 70 characters takes one full chunk, then 6 characters from
// the second. It gives up at 1 MiB, so a missing terminator cannot keep it reading.
std::string Machine::cstring(std::uint64_t address) {
  constexpr std::uint64_t kChunk = 64;
  constexpr std::uint64_t kLongest = 1 << 20;
  std::string text;
  while (text.size() < kLongest) {
    // A chunk may cross into unmapped memory past the string's end: read byte by byte there.
    std::uint8_t chunk[kChunk];
    // After one byte the loop tries a whole chunk again. If the mapping ends before the string
    // does, the read of a single byte throws Stop.
    if (uc_mem_read(uc_, address + text.size(), chunk, kChunk) != UC_ERR_OK) {
      const auto byte = read(address + text.size(), 1);
      if (byte[0] == 0) return text;
      text.push_back(static_cast<char>(byte[0]));
      continue;
    }
    const auto* end = std::find(chunk, chunk + kChunk, 0);
    text.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(end - chunk));
    if (end != chunk + kChunk) return text;
  }
  throw Stop("a string at " + hex(address) + " with no end");
}

// Holds 64 bits, so it must not be given a q register, for which Unicorn would write 16 bytes. The
// zero start covers registers that fill fewer than 8.
std::uint64_t Machine::reg(int id) const {
  std::uint64_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void Machine::setReg(int id, std::uint64_t value) { uc_reg_write(uc_, id, &value); }

// Inside the image the base is taken off, which gives the linked address: kImageBase + 0x4010
// prints as 0x4010. Other addresses are printed whole.
std::string Machine::where(std::uint64_t pc) const {
  for (const auto& segment : image_.segments) {
    if (pc >= segment.address && pc < segment.address + segment.bytes.size()) {
      return "the image's " + hex(pc - kImageBase);
    }
  }
  return hex(pc);
}

// Unicorn calls this before it executes the instruction, so the hook has done its work by the time
// the slot's ret runs.
void Machine::onCode(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  static_cast<Machine*>(self)->answer(address);
}

// Returning false leaves the access unresolved, so uc_emu_start ends with an error; execute adds
// the text kept here to its message.
bool Machine::onInvalidMemory(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t, void* self) {
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  static_cast<Machine*>(self)->invalidAccess_ =
      std::string(fetch ? "runs code" : write ? "writes" : "reads") + " " + std::to_string(size) +
      " bytes at " + hex(address);
  return false;
}

void Machine::answer(std::uint64_t address) {
  const std::uint64_t slot = (address - kHookBase) / kHookSlotSize;
  // Only the first word of a slot is a way in. A jump to a later word, or past the last slot, is
  // reported before the brk there runs.
  if ((address - kHookBase) % kHookSlotSize != 0 || slot >= slots_.size()) {
    failure_ = "jumps to " + hex(address) + ", inside the hook of " +
               (slot < slots_.size() ? slots_[slot] : std::string("nothing"));
    uc_emu_stop(uc_);
    return;
  }
  const std::string& name = slots_[slot];
  const auto& table = hooks();
  const auto found = table.find(name);
  // Looked up at the call and not at load, so an import without a hook fails a run only if the
  // code really calls it.
  if (found == table.end()) {
    failure_ = "calls " + name + ", an import without a hook";
    uc_emu_stop(uc_);
    return;
  }
  Call call(*this, name);
  // The exception must not unwind through Unicorn's C frames, so it becomes text here and execute
  // throws it again.
  try {
    found->second(call);
  } catch (const Stop& stop) {
    failure_ = stop.what();
    uc_emu_stop(uc_);
    return;
  }
  clobber(call);
}

// What a callee may leave in the registers it need not keep is garbage, so code that relies on
// one after a call fails here as it would on some Mac some day. The result goes in last.
void Machine::clobber(const Call& call) {
  ++garbage_;
  // The count sits above the low byte, which marks the register. With garbage_ at 3, x5 gets
  // 0xdead000000000305, and v5 gets ...0385 in its low half and ...03c5 in its high half.
  const std::uint64_t noise = kGarbage | garbage_ << 8;
  // Stops at x17: x18 is reserved on Apple platforms, and x30 must survive because the slot's ret
  // returns through it.
  for (int i = 0; i <= kLastScratchX; ++i) setReg(xId(i), noise | static_cast<std::uint64_t>(i));
  for (int i = 0; i < 32; ++i) {
    Vector value{noise | 0x80 | static_cast<std::uint64_t>(i), noise | 0xc0 | static_cast<std::uint64_t>(i)};
    // A callee keeps only the low 64 bits of v8-v15, and the write below sets all 128, so the low
    // half is read back first.
    if (i >= kFirstKeptD && i <= kLastKeptD) value.low = reg(UC_ARM64_REG_D0 + i);
    // The doubles go to d0, d1 and onwards, as a struct of doubles is returned.
    if (static_cast<std::size_t>(i) < call.resultD.size()) std::memcpy(&value.low, &call.resultD[i], sizeof(double));
    uc_reg_write(uc_, UC_ARM64_REG_Q0 + i, &value);
  }
  // The flags change from call to call: a count ending in 6 gives 0x60000000, with Z and C set.
  setReg(UC_ARM64_REG_NZCV, (garbage_ & 0xf) << kNzcvShift);
  if (call.resultX) setReg(UC_ARM64_REG_X0, *call.resultX);
  // A 32-bit result leaves the upper half undefined, so garbage goes there: 7 arrives as
  // 0xdead000000000007.
  if (call.resultW) setReg(UC_ARM64_REG_X0, (noise & 0xffff'ffff'0000'0000) | *call.resultW);
}

// Each run starts from the same memory and empty records, so runs do not depend on each other;
// only garbage_ carries on. A broken rule is thrown as Stop within the try and comes back as
// Run::failure.
Run Machine::execute(const std::vector<Argument>& arguments) {
  Run run;
  failure_.clear();
  invalidAccess_.clear();
  heap_.reset();
  selectors_.clear();
  windowReads_.clear();
  windowEntries_.clear();
  holdings_ = {};
  try {
    for (const auto& segment : image_.segments) {
      // Puts the globals back from the loader's copy, which the emulated code never touches,
      // rebases and binds included.
      if (segment.writable) write(segment.address, segment.bytes);
    }
    // Comes after the segments and fills only the cells of symbols that the image imports.
    for (const auto& [symbol, value] : dataImportValues(*this)) {
      if (const auto cell = dataCells_.find(symbol); cell != dataCells_.end()) write64(cell->second, value);
    }
    write(kStackBase, std::vector<std::uint8_t>(kStackSize, kStackFill));

    constexpr int kArgumentRegisters = 8;
    if (arguments.size() > kArgumentRegisters) throw Stop("more arguments than x0-x7 hold");
    std::uint64_t text = kArgumentsBase;
    for (int i = 0; i <= kLastScratchX; ++i) setReg(xId(i), kGarbage | static_cast<std::uint64_t>(i));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      std::uint64_t value = 0;
      if (const auto* integer = std::get_if<std::int64_t>(&arguments[i])) {
        value = static_cast<std::uint64_t>(*integer);
      } else if (const auto* string = std::get_if<std::string>(&arguments[i])) {
        // Counts the terminating zero. The next text starts on a 16-byte boundary: after one of 5
        // characters, which takes 6 bytes, it lies 16 bytes further on.
        const std::uint64_t size = string->size() + 1;
        if (size > kArgumentsBase + kArgumentsSize - text) throw Stop("the texts do not fit their region");
        write(text, std::span(reinterpret_cast<const std::uint8_t*>(string->c_str()), size));
        value = text;
        text = roundUp(text + size, 16);
      } else {
        // Widened to 32 bits, as a caller must; the upper half is the caller's garbage.
        value = (kGarbage & 0xffff'ffff'0000'0000) | std::get<std::uint16_t>(arguments[i]);
      }
      setReg(xId(static_cast<int>(i)), value);
    }
    // Each kept register gets a value of its own, so a swap of two of them is noticed as well as a
    // loss.
    for (int i = kFirstKeptX; i <= kLastKeptX; ++i) setReg(xId(i), kKeptXValue | static_cast<std::uint64_t>(i));
    for (int i = 0; i < 32; ++i) {
      Vector value{kGarbage | 0x80 | static_cast<std::uint64_t>(i), kGarbage | 0xc0 | static_cast<std::uint64_t>(i)};
      if (i >= kFirstKeptD && i <= kLastKeptD) value.low = kKeptDValue | static_cast<std::uint64_t>(i);
      uc_reg_write(uc_, UC_ARM64_REG_Q0 + i, &value);
    }
    setReg(UC_ARM64_REG_X29, kFramePointer);
    setReg(UC_ARM64_REG_X30, kReturnTrap);
    // The stack grows downwards, so sp starts just past the region's last byte.
    const std::uint64_t stackTop = kStackBase + kStackSize;
    setReg(UC_ARM64_REG_SP, stackTop);

    // Stops when pc reaches the trap, before its brk runs. The two zeros set no limit of time or
    // instruction count.
    const uc_err err = uc_emu_start(uc_, image_.entry, kReturnTrap, 0, 0);
    // Comes before the error code, because uc_emu_stop ends the emulation without an error and the
    // hook's own reason would be lost.
    if (!failure_.empty()) throw Stop(failure_);
    const std::uint64_t pc = reg(UC_ARM64_REG_PC);
    if (err != UC_ERR_OK) {
      throw Stop(std::string(uc_strerror(err)) + " at " + where(pc) +
                 (invalidAccess_.empty() ? "" : ": " + invalidAccess_));
    }
    if (pc != kReturnTrap) throw Stop("stopped at " + where(pc) + " without returning");
    if (reg(UC_ARM64_REG_SP) != stackTop) throw Stop("returns with sp moved");
    for (int i = kFirstKeptX; i <= kLastKeptX; ++i) {
      if (reg(xId(i)) != (kKeptXValue | static_cast<std::uint64_t>(i))) {
        throw Stop("returns with x" + std::to_string(i) + " changed, which a callee must keep");
      }
    }
    if (reg(UC_ARM64_REG_X29) != kFramePointer) throw Stop("returns with x29 changed");
    // Checks the d registers and not the q ones, as the upper halves of v8-v15 may change.
    for (int i = kFirstKeptD; i <= kLastKeptD; ++i) {
      if (reg(UC_ARM64_REG_D0 + i) != (kKeptDValue | static_cast<std::uint64_t>(i))) {
        throw Stop("returns with d" + std::to_string(i) + " changed, which a callee must keep");
      }
    }
    // Reached only by a run that returned properly; one stopped midway may well have blocks still
    // live.
    if (heap_.liveBlocks() != 0) throw Stop(std::to_string(heap_.liveBlocks()) + " heap blocks never freed");
    run.result = static_cast<std::int64_t>(reg(UC_ARM64_REG_X0));
  } catch (const Stop& stop) {
    run.failure = stop.what();
    giveUp(holdings_);
  }
  // Done for a failed run too, so the caller sees what was read before the failure.
  run.windowReads = std::move(windowReads_);
  return run;
}

// ----- The public face -------------------------------------------------------------------------

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LoadError(path + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Moving a Plugin moves only the pointer; the Machine keeps the address that Unicorn's hooks hold.
// A Plugin that was moved from has no Machine, so it may only be assigned to or destroyed.
Plugin::Plugin(std::vector<std::uint8_t> file) : machine_(std::make_unique<Machine>(std::move(file))) {}
Plugin Plugin::fromFile(const std::string& path) { return Plugin(readFile(path)); }
Plugin::Plugin(Plugin&&) noexcept = default;
Plugin& Plugin::operator=(Plugin&&) noexcept = default;
Plugin::~Plugin() = default;

Run Plugin::execute(const std::vector<Argument>& arguments) { return machine_->execute(arguments); }
const std::vector<std::string>& Plugin::imports() const { return machine_->imports(); }

}  // namespace ttsremote::emulator
