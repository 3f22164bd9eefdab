// What the checker reads from a thin 64-bit Mach-O file: the header, the libraries it loads, its
// install name and build version, its exports and imports, and where its code signature lies.
// Every offset and count is checked against the file: a malformed file is an error, not a crash.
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
// the main executable, flat lookup, weak lookup).
struct Import {
  std::string symbol;
  int ordinal = 0;
  std::string source;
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

  bool hasExportTrie = false;
  std::vector<std::string> trieExports;
  std::vector<std::string> symbolTableExports;
  std::vector<Import> imports;
  // A part that could not be read; the checks it feeds fail with this text.
  std::string exportsError;
  std::string importsError;

  std::optional<Range> codeSignature;
};

struct Parsed {
  std::optional<Image> image;
  std::string error;
};

Parsed parse(std::span<const std::uint8_t> file);

// The library an ordinal names: a loaded library's install name, or what a reserved ordinal means.
std::string ordinalTarget(const Image& image, int ordinal);

}  // namespace macho_check
