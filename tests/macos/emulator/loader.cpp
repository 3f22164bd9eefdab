/*
 * Turns the bytes of a dylib into page-rounded memory blocks, ready to be copied into an emulator.
 * The checks on the whole file come first; then segments are copied and sorted, rebases are slid
 * and binds are written. Those last two steps patch the copies, finding each target through
 * placeOf, so they need every segment in its final order. Refusals made here are thrown as
 * LoadError, and the half-built image goes with them. The input span is only read.
 */
#include "loader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "check.h"
#include "macho.h"

namespace ttsremote::emulator {
namespace {

using macho_check::kEntrySymbol;
constexpr std::size_t kPointerSize = 8;

std::uint64_t roundUp(std::uint64_t value) { return (value + kPageSize - 1) / kPageSize * kPageSize; }

// The loaded segment and offset of a linked address that must hold a whole pointer.
struct Place {
  // Points into the vector given to placeOf, so a Place holds only until that vector grows or is
  // sorted.
  MappedSegment* segment;
  std::size_t offset;
};

Place placeOf(std::vector<MappedSegment>& segments, std::uint64_t base, std::uint64_t linked,
              const std::string& what) {
  const std::uint64_t address = base + linked;
  for (auto& segment : segments) {
    // The first test keeps the subtraction from wrapping below zero. Adding the pointer size
    // refuses a pointer cut off by the end: in a segment of 0x4000 bytes, 0x3ff8 is the last
    // offset accepted.
    if (address >= segment.address && address - segment.address + kPointerSize <= segment.bytes.size()) {
      return {&segment, static_cast<std::size_t>(address - segment.address)};
    }
  }
  throw LoadError(what + " at " + std::to_string(linked) + " lies outside every segment");
}

std::uint64_t readPointer(const Place& place) {
  std::uint64_t value = 0;
  std::memcpy(&value, place.segment->bytes.data() + place.offset, kPointerSize);
  return value;
}

void writePointer(const Place& place, std::uint64_t value) {
  std::memcpy(place.segment->bytes.data() + place.offset, &value, kPointerSize);
}

}  // namespace

LoadedImage load(std::span<const std::uint8_t> file, std::uint64_t base, const Resolver& resolve) {
  const auto parsed = macho_check::parse(file);
  if (!parsed.image) throw LoadError(parsed.error);
  const macho_check::Image& image = *parsed.image;
  if (image.cpuType != macho_check::kCpuTypeArm64) throw LoadError("not an arm64 image");
  if (image.fileType != macho_check::kFileTypeDylib) throw LoadError("not a dylib");
  if (image.hasChainedFixups) throw LoadError("chained fixups: not supported, only dyld-info opcodes");
  if (!image.hasDyldInfo) throw LoadError("no dyld info: nothing says how to rebase and bind it");
  for (const std::string* error : {&image.rebasesError, &image.importsError, &image.exportsError}) {
    if (!error->empty()) throw LoadError(*error);
  }
  // Segment addresses are checked before the base is added, so an aligned base is what keeps the
  // sums aligned.
  if (base % kPageSize != 0) throw LoadError("the base is not page-aligned");

  LoadedImage loaded;
  bool entryFound = false;
  for (const auto& entry : image.trieExportEntries) {
    if (entry.name != kEntrySymbol) throw LoadError("exports " + entry.name + ", not only " + kEntrySymbol);
    loaded.entry = base + entry.address;
    entryFound = true;
  }
  if (!entryFound) throw LoadError(std::string("does not export ") + kEntrySymbol);

  for (const auto& segment : image.segments) {
    for (const auto& section : segment.sections) {
      const std::uint32_t type = section.flags & macho_check::kSectionTypeMask;
      // Tested before the skip of empty segments, so their sections are looked at too.
      if (type == macho_check::kSectionModInitFunctionPointers ||
          type == macho_check::kSectionInitFunctionOffsets) {
        throw LoadError("initializers in " + segment.name + "," + section.name + ": code would run at load");
      }
    }
    if (segment.memorySize == 0) continue;
    if (segment.address % kPageSize != 0) throw LoadError(segment.name + " is not page-aligned");
    // The offset is tested before it is subtracted, so nothing wraps: in a file of 100 bytes,
    // offset 90 and size 20 fail as 20 > 10. A file size within the memory size also keeps the
    // memcpy inside the buffer.
    if (segment.fileSize > segment.memorySize || segment.fileOffset > file.size() ||
        segment.fileSize > file.size() - segment.fileOffset) {
      throw LoadError(segment.name + " lies outside the file");
    }
    MappedSegment mapped;
    mapped.name = segment.name;
    mapped.address = base + segment.address;
    // The zeros stand for what the file does not store, and for the padding up to the page end.
    mapped.bytes.assign(roundUp(segment.memorySize), 0);
    std::memcpy(mapped.bytes.data(), file.data() + segment.fileOffset, segment.fileSize);
    mapped.readable = segment.initialProtection & macho_check::kProtectionRead;
    mapped.writable = segment.initialProtection & macho_check::kProtectionWrite;
    mapped.executable = segment.initialProtection & macho_check::kProtectionExecute;
    loaded.segments.push_back(std::move(mapped));
  }
  // Once sorted, comparing each segment with the one before it is enough to find an overlap.
  std::sort(loaded.segments.begin(), loaded.segments.end(),
            [](const auto& a, const auto& b) { return a.address < b.address; });
  for (std::size_t i = 1; i < loaded.segments.size(); ++i) {
    const auto& previous = loaded.segments[i - 1];
    if (loaded.segments[i].address < previous.address + previous.bytes.size()) {
      throw LoadError(loaded.segments[i].name + " overlaps " + previous.name);
    }
  }

  for (const std::uint64_t linked : image.rebases) {
    const Place place = placeOf(loaded.segments, base, linked, "a rebase");
    // The file stores a linked address: 0x8010 with base 0x100000000 becomes 0x100008010.
    writePointer(place, readPointer(place) + base);
  }
  std::set<std::string> bound;
  for (const auto& import : image.imports) {
    if (!import.address) continue;  // the symbol table's record of it; the binds place it
    const Place place = placeOf(loaded.segments, base, *import.address, "the bind of " + import.symbol);
    // Replaces the whole pointer. A negative addend works through unsigned wrap-around. The
    // resolver is asked once per bind, so it must answer a repeated symbol with the same address.
    writePointer(place, resolve(import.symbol) + static_cast<std::uint64_t>(import.addend));
    if (bound.insert(import.symbol).second) loaded.imports.push_back(import.symbol);
  }
  return loaded;
}

}  // namespace ttsremote::emulator
