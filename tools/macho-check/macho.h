// What is read from a thin 64-bit Mach-O file: the header, the libraries it loads, its install
// name and build version, its segments and sections, its exports and imports, the places its
// rebases and binds write to, and where its code signature lies. The checker and the loader of
// the emulated tests (tests/macos/emulator) both read dylibs through it. Every offset and count is
// checked against the file: a malformed file is an error, not a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace macho_check {

// X.Y.Z packed as xxxx.yy.zz nibbles, as LC_BUILD_VERSION holds it.
std::string versionText(std::uint32_t packed);
std::optional<std::uint32_t> parseVersion(const std::string& text);

enum class LoadKind { kLoad, kWeak, kReexport, kLazy, kUpward };

struct LoadedLibrary {
  std::string name;
  LoadKind kind = LoadKind::kLoad;
};

struct BuildVersion {
  std::uint32_t platform = 0;
  std::uint32_t minimum = 0;
  std::uint32_t sdk = 0;
};

// One undefined symbol, the library ordinal it is bound through, and which table said so.
// 1 is the first library loaded; 0 and the negative ordinals are the reserved ones (this image,
// the main executable, flat lookup, weak lookup). A bind also says where it writes: the
// pointer at `address` (a virtual address of the image as linked) becomes the symbol's address
// plus `addend`.
struct Import {
  std::string symbol;
  int ordinal = 0;
  std::string source;
  std::optional<std::uint64_t> address;  // none for the symbol table's undefined symbols
  std::int64_t addend = 0;
  bool lazy = false;
};

struct Section {
  std::string name;
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  std::uint32_t flags = 0;  // the low byte is the section type
};

struct Segment {
  std::string name;
  std::uint64_t address = 0;
  std::uint64_t memorySize = 0;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileSize = 0;
  std::uint32_t maximumProtection = 0;
  std::uint32_t initialProtection = 0;  // kProtectionRead, Write, Execute
  std::vector<Section> sections;
};

struct Export {
  std::string name;
  std::uint64_t flags = 0;
  std::uint64_t address = 0;  // from the image's start; none for a re-export
};

struct Range {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct Image {
  std::uint32_t cpuType = 0;
  std::uint32_t cpuSubtype = 0;
  std::uint32_t fileType = 0;
  std::uint32_t flags = 0;
  std::optional<std::string> installName;
  std::vector<LoadedLibrary> libraries;
  std::vector<BuildVersion> buildVersions;
  bool hasVersionMinCommand = false;

  std::vector<Segment> segments;

  bool hasExportTrie = false;
  std::vector<std::string> trieExports;
  std::vector<Export> trieExportEntries;  // the same, with where each lies
  std::vector<std::string> symbolTableExports;
  std::vector<Import> imports;
  // The pointers to slide when the image is loaded elsewhere than it was linked, from the
  // dyld-info rebase opcodes.
  std::vector<std::uint64_t> rebases;
  bool hasDyldInfo = false;
  bool hasChainedFixups = false;  // LC_DYLD_CHAINED_FIXUPS, or threaded binds in dyld info
  // A part that could not be read; the checks it feeds fail with this text.
  std::string exportsError;
  std::string importsError;
  std::string rebasesError;

  std::optional<Range> codeSignature;
};

struct Parsed {
  std::optional<Image> image;
  std::string error;
};

Parsed parse(std::span<const std::uint8_t> file);

// The header's CPU type of arm64, and its file type of a dylib.
inline constexpr std::uint32_t kCpuTypeArm64 = 0x0100000c;
inline constexpr std::uint32_t kFileTypeDylib = 6;

// Segment::initialProtection.
inline constexpr std::uint32_t kProtectionRead = 1;
inline constexpr std::uint32_t kProtectionWrite = 2;
inline constexpr std::uint32_t kProtectionExecute = 4;

// Section types of the low byte of Section::flags that make code run when the image loads.
inline constexpr std::uint32_t kSectionTypeMask = 0xff;
inline constexpr std::uint32_t kSectionModInitFunctionPointers = 0x9;
inline constexpr std::uint32_t kSectionInitFunctionOffsets = 0x16;

// The library an ordinal names: a loaded library's install name, or what a reserved ordinal means.
std::string ordinalTarget(const Image& image, int ordinal);

}  // namespace macho_check
