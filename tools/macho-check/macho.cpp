#include "macho.h"

#include <charconv>
#include <set>
#include <stdexcept>
#include <utility>

#include "bytes.h"

namespace macho_check {
namespace {

constexpr std::uint32_t kMagic64 = 0xfeedfacf;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kLoadCommandSize = 8;

constexpr std::uint32_t kLcSymtab = 0x2;
constexpr std::uint32_t kLcSegment64 = 0x19;
constexpr std::uint32_t kLcLoadDylib = 0xc;
constexpr std::uint32_t kLcIdDylib = 0xd;
constexpr std::uint32_t kLcLoadWeakDylib = 0x80000018;
constexpr std::uint32_t kLcReexportDylib = 0x8000001f;
constexpr std::uint32_t kLcLazyLoadDylib = 0x20;
constexpr std::uint32_t kLcLoadUpwardDylib = 0x80000023;
constexpr std::uint32_t kLcCodeSignature = 0x1d;
constexpr std::uint32_t kLcDyldInfo = 0x22;
constexpr std::uint32_t kLcDyldInfoOnly = 0x80000022;
constexpr std::uint32_t kLcVersionMinMacosx = 0x24;
constexpr std::uint32_t kLcVersionMinIphoneos = 0x25;
constexpr std::uint32_t kLcVersionMinTvos = 0x2f;
constexpr std::uint32_t kLcVersionMinWatchos = 0x30;
constexpr std::uint32_t kLcBuildVersion = 0x32;
constexpr std::uint32_t kLcDyldExportsTrie = 0x80000033;
constexpr std::uint32_t kLcDyldChainedFixups = 0x80000034;

constexpr std::size_t kNlistSize = 16;
constexpr std::uint8_t kNStab = 0xe0;
constexpr std::uint8_t kNType = 0x0e;
constexpr std::uint8_t kNExt = 0x01;
constexpr std::uint8_t kNUndf = 0x0;
constexpr int kOrdinalShift = 8;
constexpr std::uint16_t kOrdinalMask = 0xff;
// n_desc ordinals above the real ones: "look up dynamically" and "the main executable".
constexpr int kNlistDynamicLookup = 0xfe;
constexpr int kNlistExecutable = 0xff;

constexpr std::uint8_t kBindOpcodeMask = 0xf0;
constexpr std::uint8_t kBindImmediateMask = 0x0f;
constexpr std::uint8_t kBindDone = 0x00;
constexpr std::uint8_t kBindSetDylibOrdinalImm = 0x10;
constexpr std::uint8_t kBindSetDylibOrdinalUleb = 0x20;
constexpr std::uint8_t kBindSetDylibReservedImm = 0x30;
constexpr std::uint8_t kBindSetSymbolTrailingFlagsImm = 0x40;
constexpr std::uint8_t kBindSetTypeImm = 0x50;
constexpr std::uint8_t kBindSetAddendSleb = 0x60;
constexpr std::uint8_t kBindSetSegmentAndOffsetUleb = 0x70;
constexpr std::uint8_t kBindAddAddrUleb = 0x80;
constexpr std::uint8_t kBindDoBind = 0x90;
constexpr std::uint8_t kBindDoBindAddAddrUleb = 0xa0;
constexpr std::uint8_t kBindDoBindAddAddrImmScaled = 0xb0;
constexpr std::uint8_t kBindDoBindUlebTimesSkippingUleb = 0xc0;
constexpr std::uint8_t kBindThreaded = 0xd0;
constexpr std::uint8_t kBindThreadedSetTableSize = 0x00;
constexpr std::uint8_t kBindThreadedApply = 0x01;

constexpr std::uint8_t kRebaseOpcodeMask = 0xf0;
constexpr std::uint8_t kRebaseImmediateMask = 0x0f;
constexpr std::uint8_t kRebaseDone = 0x00;
constexpr std::uint8_t kRebaseSetTypeImm = 0x10;
constexpr std::uint8_t kRebaseSetSegmentAndOffsetUleb = 0x20;
constexpr std::uint8_t kRebaseAddAddrUleb = 0x30;
constexpr std::uint8_t kRebaseAddAddrImmScaled = 0x40;
constexpr std::uint8_t kRebaseDoRebaseImmTimes = 0x50;
constexpr std::uint8_t kRebaseDoRebaseUlebTimes = 0x60;
constexpr std::uint8_t kRebaseDoRebaseAddAddrUleb = 0x70;
constexpr std::uint8_t kRebaseDoRebaseUlebTimesSkippingUleb = 0x80;
constexpr std::uint8_t kRebaseTypePointer = 1;
constexpr std::uint64_t kPointerSize = 8;
// More rebases or binds than a dylib of this size could hold is a loop in the opcodes.
constexpr std::size_t kMaxFixups = 1 << 22;

constexpr std::size_t kSegmentCommandSize = 72;
constexpr std::size_t kSectionSize = 80;
constexpr std::size_t kNameSize = 16;

constexpr std::uint64_t kExportReexport = 0x08;
constexpr std::uint64_t kExportStubAndResolver = 0x10;
constexpr std::size_t kMaxTrieNodes = 1 << 20;

constexpr std::uint32_t kChainedImport = 1;
constexpr std::uint32_t kChainedImportAddend = 2;
constexpr std::uint32_t kChainedImportAddend64 = 3;
constexpr std::uint32_t kChainedSymbolsUncompressed = 0;
constexpr std::size_t kChainedHeaderSize = 28;
constexpr std::size_t kChainedImport64Size = 16;
constexpr std::uint32_t kChainedOrdinal8 = 0xff;
constexpr std::uint32_t kChainedOrdinal16 = 0xffff;
constexpr int kChainedNameShift = 9;
constexpr int kChainedName64Shift = 32;

constexpr int kOrdinalSelf = 0;
constexpr int kOrdinalExecutable = -1;
constexpr int kOrdinalFlatLookup = -2;
constexpr int kOrdinalWeakLookup = -3;

constexpr int kVersionMajorShift = 16;
constexpr int kVersionMinorShift = 8;
constexpr std::uint32_t kVersionByte = 0xff;
constexpr std::uint32_t kVersionMajorMax = 0xffff;

struct LinkeditCommand {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

LinkeditCommand linkedit(const Bytes& command) { return {command.u32(8), command.u32(12)}; }

std::span<const std::uint8_t> slice(const Bytes& file, std::uint64_t offset, std::uint64_t size,
                                    const char* what) {
  if (offset > file.size() || size > file.size() - offset) {
    throw Malformed(std::string(what) + " lies outside the file");
  }
  return file.data().subspan(offset, size);
}

// The reserved ordinals of bind opcodes (0 and below) are 4-bit two's complement values.
int reservedOrdinal(std::uint8_t immediate) {
  return immediate == 0 ? 0 : static_cast<int>(immediate | ~std::uint32_t{kBindImmediateMask});
}

// Where a fixup writes: an offset into one of the image's segments, as a virtual address.
class Cursor {
 public:
  Cursor(const std::vector<Segment>& segments, std::string source)
      : segments_(segments), source_(std::move(source)) {}

  void set(std::uint8_t segment, std::uint64_t offset) {
    if (segment >= segments_.size()) {
      throw Malformed(source_ + ": segment " + std::to_string(segment) + " does not exist");
    }
    segment_ = segment;
    offset_ = offset;
    placed_ = true;
  }
  void advance(std::uint64_t bytes) { offset_ += bytes; }
  // The address of the pointer at the cursor, which must lie inside its segment.
  std::uint64_t address() const {
    if (!placed_) throw Malformed(source_ + ": a fixup before any segment");
    const Segment& segment = segments_[segment_];
    if (offset_ > segment.memorySize || segment.memorySize - offset_ < kPointerSize) {
      throw Malformed(source_ + ": a fixup past the end of " + segment.name);
    }
    return segment.address + offset_;
  }

 private:
  const std::vector<Segment>& segments_;
  std::string source_;
  std::size_t segment_ = 0;
  std::uint64_t offset_ = 0;
  bool placed_ = false;
};

void readBinds(std::span<const std::uint8_t> stream, const std::vector<Segment>& segments,
               const std::string& source, bool lazy, std::vector<Import>& imports,
               bool& threaded) {
  Bytes bytes(stream);
  std::size_t at = 0;
  int ordinal = kOrdinalSelf;
  std::string symbol;
  std::int64_t addend = 0;
  Cursor cursor(segments, source);
  const auto bind = [&] {
    if (symbol.empty()) throw Malformed(source + ": a bind before any symbol");
    if (imports.size() >= kMaxFixups) throw Malformed(source + ": more binds than the file can hold");
    // Threaded binds fill a table of symbols that the chains in the segments refer to.
    std::optional<std::uint64_t> address;
    if (!threaded) address = cursor.address();
    imports.push_back({symbol, ordinal, source, address, addend, lazy});
    cursor.advance(kPointerSize);
  };
  while (at < bytes.size()) {
    const std::uint8_t byte = bytes.u8(at++);
    const std::uint8_t immediate = byte & kBindImmediateMask;
    switch (byte & kBindOpcodeMask) {
      case kBindDone:
        // The lazy stream ends each symbol's entry with DONE, and each entry starts afresh; the
        // others end there.
        if (!lazy) return;
        addend = 0;
        break;
      case kBindSetDylibOrdinalImm:
        ordinal = immediate;
        break;
      case kBindSetDylibOrdinalUleb: {
        const std::uint64_t value = bytes.uleb(at);
        if (value > kVersionMajorMax) throw Malformed(source + ": library ordinal out of range");
        ordinal = static_cast<int>(value);
        break;
      }
      case kBindSetDylibReservedImm:
        ordinal = reservedOrdinal(immediate);
        break;
      case kBindSetSymbolTrailingFlagsImm:
        symbol = bytes.cstring(at);
        at += symbol.size() + 1;
        break;
      case kBindSetTypeImm:
        if (immediate != kRebaseTypePointer) throw Malformed(source + ": a bind of a type other than pointer");
        break;
      case kBindSetAddendSleb:
        addend = bytes.sleb(at);
        break;
      case kBindSetSegmentAndOffsetUleb:
        cursor.set(immediate, bytes.uleb(at));
        break;
      case kBindAddAddrUleb:
        cursor.advance(bytes.uleb(at));
        break;
      case kBindDoBind:
        bind();
        break;
      case kBindDoBindAddAddrImmScaled:
        bind();
        cursor.advance(std::uint64_t{immediate} * kPointerSize);
        break;
      case kBindDoBindAddAddrUleb:
        bind();
        cursor.advance(bytes.uleb(at));
        break;
      case kBindDoBindUlebTimesSkippingUleb: {
        const std::uint64_t count = bytes.uleb(at);
        const std::uint64_t skip = bytes.uleb(at);
        if (count > kMaxFixups) throw Malformed(source + ": more binds than the file can hold");
        for (std::uint64_t i = 0; i < count; ++i) {
          bind();
          cursor.advance(skip);
        }
        break;
      }
      case kBindThreaded:
        if (immediate == kBindThreadedSetTableSize) {
          bytes.uleb(at);
          threaded = true;
        } else if (immediate != kBindThreadedApply) {
          throw Malformed(source + ": unknown threaded bind opcode");
        }
        break;
      default:
        throw Malformed(source + ": unknown bind opcode");
    }
  }
}

void readRebases(std::span<const std::uint8_t> stream, const std::vector<Segment>& segments,
                 std::vector<std::uint64_t>& rebases) {
  const std::string source = "rebases";
  Bytes bytes(stream);
  std::size_t at = 0;
  Cursor cursor(segments, source);
  const auto rebase = [&](std::uint64_t count, std::uint64_t skip) {
    if (count > kMaxFixups || rebases.size() + count > kMaxFixups) {
      throw Malformed(source + ": more rebases than the file can hold");
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      rebases.push_back(cursor.address());
      cursor.advance(kPointerSize + skip);
    }
  };
  while (at < bytes.size()) {
    const std::uint8_t byte = bytes.u8(at++);
    const std::uint8_t immediate = byte & kRebaseImmediateMask;
    switch (byte & kRebaseOpcodeMask) {
      case kRebaseDone:
        return;
      case kRebaseSetTypeImm:
        if (immediate != kRebaseTypePointer) throw Malformed(source + ": a rebase of a type other than pointer");
        break;
      case kRebaseSetSegmentAndOffsetUleb:
        cursor.set(immediate, bytes.uleb(at));
        break;
      case kRebaseAddAddrUleb:
        cursor.advance(bytes.uleb(at));
        break;
      case kRebaseAddAddrImmScaled:
        cursor.advance(std::uint64_t{immediate} * kPointerSize);
        break;
      case kRebaseDoRebaseImmTimes:
        rebase(immediate, 0);
        break;
      case kRebaseDoRebaseUlebTimes:
        rebase(bytes.uleb(at), 0);
        break;
      case kRebaseDoRebaseAddAddrUleb:
        rebase(1, bytes.uleb(at));
        break;
      case kRebaseDoRebaseUlebTimesSkippingUleb: {
        const std::uint64_t count = bytes.uleb(at);
        rebase(count, bytes.uleb(at));
        break;
      }
      default:
        throw Malformed(source + ": unknown rebase opcode");
    }
  }
}

std::string fixedName(const Bytes& command, std::size_t at) {
  std::string name;
  for (std::size_t i = 0; i < kNameSize; ++i) {
    const char ch = static_cast<char>(command.u8(at + i));
    if (ch == '\0') break;
    name.push_back(ch);
  }
  return name;
}

Segment readSegment(const Bytes& command) {
  if (command.size() < kSegmentCommandSize) throw Malformed("LC_SEGMENT_64 truncated");
  Segment segment;
  segment.name = fixedName(command, 8);
  segment.address = command.u64(24);
  segment.memorySize = command.u64(32);
  segment.fileOffset = command.u64(40);
  segment.fileSize = command.u64(48);
  segment.maximumProtection = command.u32(56);
  segment.initialProtection = command.u32(60);
  const std::uint32_t count = command.u32(64);
  if (count > (command.size() - kSegmentCommandSize) / kSectionSize) {
    throw Malformed("LC_SEGMENT_64 " + segment.name + ": its sections run past the command");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kSegmentCommandSize + std::size_t{i} * kSectionSize;
    segment.sections.push_back({fixedName(command, at), command.u64(at + 32), command.u64(at + 40),
                                command.u32(at + 64)});
  }
  return segment;
}

void readTrie(std::span<const std::uint8_t> trie, std::vector<Export>& exports) {
  if (trie.empty()) return;
  Bytes bytes(trie);
  std::vector<std::pair<std::size_t, std::string>> pending{{0, ""}};
  std::set<std::size_t> visited;
  while (!pending.empty()) {
    auto [node, prefix] = std::move(pending.back());
    pending.pop_back();
    if (!visited.insert(node).second || visited.size() > kMaxTrieNodes) {
      throw Malformed("export trie: a node is reached twice");
    }
    std::size_t at = node;
    const std::uint64_t terminalSize = bytes.uleb(at);
    const std::size_t children = at + terminalSize;
    if (terminalSize > bytes.size() - at) throw Malformed("export trie: a node runs past its end");
    if (terminalSize != 0) {
      Export entry{prefix, bytes.uleb(at), 0};
      if (entry.flags & kExportReexport) {
        bytes.uleb(at);
        bytes.cstring(at);
      } else {
        entry.address = bytes.uleb(at);
        if (entry.flags & kExportStubAndResolver) bytes.uleb(at);
      }
      exports.push_back(std::move(entry));
    }
    at = children;
    const std::uint8_t count = bytes.u8(at++);
    for (std::uint8_t i = 0; i < count; ++i) {
      std::string edge = bytes.cstring(at);
      at += edge.size() + 1;
      const std::uint64_t child = bytes.uleb(at);
      if (child >= bytes.size()) throw Malformed("export trie: a child lies outside the trie");
      pending.emplace_back(static_cast<std::size_t>(child), prefix + edge);
    }
  }
}

void readSymbolTable(const Bytes& file, const Bytes& command, Image& image) {
  const std::uint32_t symbolOffset = command.u32(8);
  const std::uint32_t count = command.u32(12);
  const std::uint32_t stringOffset = command.u32(16);
  const std::uint32_t stringSize = command.u32(20);
  const Bytes symbols(slice(file, symbolOffset, std::uint64_t{count} * kNlistSize, "symbol table"));
  const Bytes strings(slice(file, stringOffset, stringSize, "string table"));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = std::size_t{i} * kNlistSize;
    const std::uint32_t nameIndex = symbols.u32(entry);
    const std::uint8_t type = symbols.u8(entry + 4);
    const std::uint16_t desc = symbols.u16(entry + 6);
    if ((type & kNStab) || !(type & kNExt)) continue;
    std::string name = strings.cstring(nameIndex);
    if ((type & kNType) == kNUndf) {
      int ordinal = (desc >> kOrdinalShift) & kOrdinalMask;
      if (ordinal == kNlistDynamicLookup) ordinal = kOrdinalFlatLookup;
      if (ordinal == kNlistExecutable) ordinal = kOrdinalExecutable;
      image.imports.push_back({std::move(name), ordinal, "symbol table", std::nullopt, 0, false});
    } else {
      image.symbolTableExports.push_back(std::move(name));
    }
  }
}

// The last three values of an import's ordinal field are the reserved ordinals -3 to -1.
int chainedOrdinal(std::uint32_t raw, std::uint32_t all) {
  return raw >= all - 2 ? static_cast<int>(raw) - static_cast<int>(all) - 1 : static_cast<int>(raw);
}

void readChainedImports(std::span<const std::uint8_t> data, std::vector<Import>& imports) {
  const Bytes bytes(data);
  if (bytes.size() < kChainedHeaderSize) throw Malformed("chained fixups: header truncated");
  const std::uint32_t importsOffset = bytes.u32(8);
  const std::uint32_t symbolsOffset = bytes.u32(12);
  const std::uint32_t count = bytes.u32(16);
  const std::uint32_t format = bytes.u32(20);
  const std::uint32_t symbolsFormat = bytes.u32(24);
  if (symbolsFormat != kChainedSymbolsUncompressed) throw Malformed("chained fixups: compressed symbol names");
  for (std::uint32_t i = 0; i < count; ++i) {
    int ordinal = 0;
    std::uint32_t nameOffset = 0;
    if (format == kChainedImport || format == kChainedImportAddend) {
      const std::size_t entry = importsOffset + std::size_t{i} * (format == kChainedImport ? 4 : 8);
      const std::uint32_t value = bytes.u32(entry);
      ordinal = chainedOrdinal(value & kChainedOrdinal8, kChainedOrdinal8);
      nameOffset = value >> kChainedNameShift;
    } else if (format == kChainedImportAddend64) {
      const std::uint64_t value = bytes.u64(importsOffset + std::size_t{i} * kChainedImport64Size);
      ordinal = chainedOrdinal(static_cast<std::uint32_t>(value & kChainedOrdinal16), kChainedOrdinal16);
      nameOffset = static_cast<std::uint32_t>(value >> kChainedName64Shift);
    } else {
      throw Malformed("chained fixups: unknown import format");
    }
    imports.push_back({bytes.cstring(std::size_t{symbolsOffset} + nameOffset), ordinal, "chained fixups", std::nullopt, 0, false});
  }
}

// Each part of the link-edit data is read on its own, so that one broken table fails only the
// checks that need it.
template <typename Read>
void readPart(std::string& error, Read read) {
  try {
    read();
  } catch (const Malformed& malformed) {
    if (error.empty()) error = malformed.what();
  }
}

}  // namespace

std::string versionText(std::uint32_t packed) {
  return std::to_string(packed >> kVersionMajorShift) + "." +
         std::to_string((packed >> kVersionMinorShift) & kVersionByte) + "." +
         std::to_string(packed & kVersionByte);
}

std::optional<std::uint32_t> parseVersion(const std::string& text) {
  std::uint32_t parts[3] = {0, 0, 0};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    const auto [next, status] = std::from_chars(at, end, parts[i]);
    if (status != std::errc() || parts[i] > (i == 0 ? kVersionMajorMax : kVersionByte)) return std::nullopt;
    at = next;
    if (at == end) break;
    if (*at != '.' || i == 2) return std::nullopt;
    ++at;
  }
  if (at != end) return std::nullopt;
  return parts[0] << kVersionMajorShift | parts[1] << kVersionMinorShift | parts[2];
}

std::string ordinalTarget(const Image& image, int ordinal) {
  if (ordinal > 0 && static_cast<std::size_t>(ordinal) <= image.libraries.size()) {
    return image.libraries[ordinal - 1].name;
  }
  switch (ordinal) {
    case kOrdinalSelf: return "(this image)";
    case kOrdinalExecutable: return "(the main executable)";
    case kOrdinalFlatLookup: return "(flat lookup)";
    case kOrdinalWeakLookup: return "(weak lookup)";
    default: return "(library " + std::to_string(ordinal) + ", not loaded)";
  }
}

Parsed parse(std::span<const std::uint8_t> data) {
  const Bytes file(data);
  Image image;
  try {
    if (file.size() < kHeaderSize || file.u32(0) != kMagic64) {
      return {std::nullopt, "not a 64-bit little-endian Mach-O file"};
    }
    image.cpuType = file.u32(4);
    image.cpuSubtype = file.u32(8);
    image.fileType = file.u32(12);
    const std::uint32_t commands = file.u32(16);
    const std::uint32_t commandsSize = file.u32(20);
    image.flags = file.u32(24);
    if (commandsSize > file.size() - kHeaderSize) return {std::nullopt, "load commands run past the end of the file"};
    const Bytes region(data.subspan(0, kHeaderSize + commandsSize));

    std::optional<Bytes> symtab;
    std::optional<Bytes> dyldInfo;
    std::optional<LinkeditCommand> exportsTrie, chainedFixups;
    std::size_t at = kHeaderSize;
    for (std::uint32_t i = 0; i < commands; ++i) {
      const std::uint32_t command = region.u32(at);
      const std::uint32_t size = region.u32(at + 4);
      if (size < kLoadCommandSize || size > region.size() - at) {
        return {std::nullopt, "load command " + std::to_string(i) + " has a bad size"};
      }
      const Bytes body(region.data().subspan(at, size));
      switch (command) {
        case kLcIdDylib:
          image.installName = body.cstring(body.u32(8));
          break;
        case kLcLoadDylib:
        case kLcLoadWeakDylib:
        case kLcReexportDylib:
        case kLcLazyLoadDylib:
        case kLcLoadUpwardDylib: {
          LoadKind kind = LoadKind::kLoad;
          if (command == kLcLoadWeakDylib) kind = LoadKind::kWeak;
          if (command == kLcReexportDylib) kind = LoadKind::kReexport;
          if (command == kLcLazyLoadDylib) kind = LoadKind::kLazy;
          if (command == kLcLoadUpwardDylib) kind = LoadKind::kUpward;
          image.libraries.push_back({body.cstring(body.u32(8)), kind});
          break;
        }
        case kLcBuildVersion:
          image.buildVersions.push_back({body.u32(8), body.u32(12), body.u32(16)});
          break;
        case kLcVersionMinMacosx:
        case kLcVersionMinIphoneos:
        case kLcVersionMinTvos:
        case kLcVersionMinWatchos:
          image.hasVersionMinCommand = true;
          break;
        case kLcSymtab:
          symtab = body;
          break;
        case kLcSegment64:
          image.segments.push_back(readSegment(body));
          break;
        case kLcDyldInfo:
        case kLcDyldInfoOnly:
          dyldInfo = body;
          break;
        case kLcDyldExportsTrie:
          exportsTrie = linkedit(body);
          break;
        case kLcDyldChainedFixups:
          chainedFixups = linkedit(body);
          image.hasChainedFixups = true;
          break;
        case kLcCodeSignature: {
          const LinkeditCommand signature = linkedit(body);
          image.codeSignature = Range{signature.offset, signature.size};
          break;
        }
        default:
          break;
      }
      at += size;
    }

    if (symtab) {
      readPart(image.exportsError, [&] { readSymbolTable(file, *symtab, image); });
    } else {
      image.exportsError = "no symbol table";
    }
    if (dyldInfo) {
      const Bytes& info = *dyldInfo;
      const auto& segments = image.segments;
      image.hasDyldInfo = true;
      readPart(image.rebasesError, [&] {
        readRebases(slice(file, info.u32(8), info.u32(12), "rebases"), segments, image.rebases);
      });
      readPart(image.importsError, [&] {
        bool& threaded = image.hasChainedFixups;
        readBinds(slice(file, info.u32(16), info.u32(20), "binds"), segments, "binds", false, image.imports,
                  threaded);
        // Weak binds name coalesced definitions, not libraries: read only to see they are well formed.
        std::vector<Import> weak;
        readBinds(slice(file, info.u32(24), info.u32(28), "weak binds"), segments, "weak binds", false, weak,
                  threaded);
        readBinds(slice(file, info.u32(32), info.u32(36), "lazy binds"), segments, "lazy binds", true,
                  image.imports, threaded);
      });
      readPart(image.exportsError, [&] {
        const std::uint32_t trieSize = info.u32(44);
        if (trieSize == 0) return;
        image.hasExportTrie = true;
        readTrie(slice(file, info.u32(40), trieSize, "export trie"), image.trieExportEntries);
      });
    }
    if (exportsTrie) {
      image.hasExportTrie = true;
      readPart(image.exportsError, [&] {
        readTrie(slice(file, exportsTrie->offset, exportsTrie->size, "export trie"), image.trieExportEntries);
      });
    }
    for (const Export& entry : image.trieExportEntries) image.trieExports.push_back(entry.name);
    if (chainedFixups) {
      readPart(image.importsError, [&] {
        readChainedImports(slice(file, chainedFixups->offset, chainedFixups->size, "chained fixups"),
                           image.imports);
      });
    }
  } catch (const Malformed& malformed) {
    return {std::nullopt, malformed.what()};
  }
  return {std::move(image), ""};
}

}  // namespace macho_check
