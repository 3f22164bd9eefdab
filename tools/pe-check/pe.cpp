/*
 * Turns the bytes of a PE file into an Image, checking offsets as it goes. readImage reads the
 * headers, fills the Reader's section list, then passes data directories to the export, import and
 * TLS readers. Those find their tables through that list, so the sections must be loaded before a
 * directory is followed. A read outside the bytes, or an address no section holds, throws
 * Malformed and yields no partial Image.
 */
#include "pe.h"

#include <limits>

namespace pe_check {
namespace {

constexpr std::uint16_t kDosMagic = 0x5A4D;          // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr std::size_t kDosPeOffset = 0x3C;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint16_t kCharacteristicDll = 0x2000;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
// Data directories: where they start in each optional header, and the ones read here.
constexpr std::size_t kDirectoriesPe32 = 96;
constexpr std::size_t kDirectoriesPe32Plus = 112;
constexpr std::size_t kDirectoryExport = 0;
constexpr std::size_t kDirectoryImport = 1;
constexpr std::size_t kDirectoryTls = 9;
constexpr std::size_t kDirectoryDelayImport = 13;
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
// Bounds on what one file may hold, so that a malformed count cannot run for long.
constexpr std::size_t kMostEntries = 1 << 16;

struct Section {
  std::uint32_t address = 0, virtualSize = 0, rawOffset = 0, rawSize = 0;
};

// Borrows the bytes, so the buffer must outlive it. Reads take file offsets; an address from the
// headers goes through offsetOf first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t little(std::size_t at, std::size_t count) const {
    // The count is compared with what remains after at, because at + count could wrap for a huge
    // offset and pass.
    if (at > bytes_.size() || count > bytes_.size() - at) throw Malformed("read past the end");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes_[at + i]} << (8 * i);
    return value;
  }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(little(at, 2)); }
  std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(little(at, 4)); }
  std::uint64_t u64(std::size_t at) const { return little(at, 8); }

  std::string cstring(std::size_t at) const {
    std::string text;
    for (;; ++at) {
      if (at >= bytes_.size()) throw Malformed("a name runs past the end");
      if (bytes_[at] == 0) return text;
      text.push_back(static_cast<char>(bytes_[at]));
    }
  }

  // The file offset of a relative virtual address; Malformed when no section holds it.
  std::size_t offsetOf(std::uint64_t rva) const {
    for (const auto& section : sections) {
      // Either size may be the larger: file alignment pads the raw size, zero-filled data adds to
      // the virtual one.
      const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
      if (rva >= section.address && rva < section.address + extent) {
        const std::uint64_t offset = rva - section.address;
        // With address 0x1000, raw offset 0x400 and raw size 0x200, 0x1010 maps to 0x410, while
        // 0x1300 lies 0x300 in, where the file holds no bytes.
        if (offset >= section.rawSize) throw Malformed("an address in a section's unwritten part");
        return section.rawOffset + static_cast<std::size_t>(offset);
      }
    }
    throw Malformed("an address outside every section");
  }

  std::vector<Section> sections;

 private:
  std::span<const std::uint8_t> bytes_;
};

struct Directory {
  std::uint32_t address = 0, size = 0;
};

void readExports(const Reader& r, Directory directory, Image& image) {
  if (directory.address == 0) return;
  const auto at = r.offsetOf(directory.address);
  const std::uint32_t names = r.u32(at + 24);
  const std::uint32_t functions = r.u32(at + 20);
  if (names > kMostEntries || functions > kMostEntries) throw Malformed("too many exports");
  // An empty table may have a zero address, which offsetOf could reject, so it is not looked up.
  // The 0 is not read through: the index check below fails first.
  const auto addresses = functions == 0 ? 0 : r.offsetOf(r.u32(at + 28));
  const auto nameTable = names == 0 ? 0 : r.offsetOf(r.u32(at + 32));
  const auto ordinals = names == 0 ? 0 : r.offsetOf(r.u32(at + 36));
  for (std::uint32_t i = 0; i < names; ++i) {
    Export entry;
    entry.name = r.cstring(r.offsetOf(r.u32(nameTable + 4 * i)));
    // The ordinal table runs parallel to the names and holds an index into the address table,
    // whose order may differ from that of the names.
    const std::uint16_t index = r.u16(ordinals + 2 * i);
    if (index >= functions) throw Malformed("an export's ordinal beyond its table");
    const std::uint32_t target = r.u32(addresses + 4 * index);
    // An address inside the export directory is a forwarder string, not code. For a directory at
    // 0x5000 of size 0x100, 0x5040 is forwarded and 0x1450 is not.
    entry.forwarded = target >= directory.address && target < directory.address + directory.size;
    image.exports.push_back(std::move(entry));
  }
}

// Import and delay-import descriptors: a table ended by an all-zero one, each naming a DLL.
void readDllNames(const Reader& r, Directory directory, std::size_t descriptorSize,
                  std::size_t nameField, std::vector<std::string>& out) {
  if (directory.address == 0) return;
  auto at = r.offsetOf(directory.address);
  for (std::size_t i = 0;; ++i, at += descriptorSize) {
    if (i > kMostEntries) throw Malformed("too many imported DLLs");
    bool empty = true;
    // The size must be a multiple of four: 20 bytes are read as five fields, 32 as eight.
    for (std::size_t k = 0; k < descriptorSize; k += 4) empty = empty && r.u32(at + k) == 0;
    if (empty) return;
    out.push_back(r.cstring(r.offsetOf(r.u32(at + nameField))));
  }
}

// The TLS directory's callback list: virtual addresses, ended by a zero one.
std::size_t countTlsCallbacks(const Reader& r, Directory directory, bool pe32Plus,
                              std::uint64_t imageBase) {
  if (directory.address == 0) return 0;
  const auto at = r.offsetOf(directory.address);
  const std::uint64_t list = pe32Plus ? r.u64(at + 24) : r.u32(at + 12);
  if (list == 0) return 0;
  // The list's address includes the image base: 0x180009040 less 0x180000000 is 0x9040. A value
  // below the base would wrap in the subtraction.
  if (list < imageBase) throw Malformed("the TLS callback list lies below the image");
  auto entry = r.offsetOf(list - imageBase);
  const std::size_t width = pe32Plus ? 8 : 4;
  for (std::size_t count = 0;; ++count, entry += width) {
    if (count > kMostEntries) throw Malformed("too many TLS callbacks");
    if (r.little(entry, width) == 0) return count;
  }
}

}  // namespace

Image readImage(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  if (r.u16(0) != kDosMagic) throw Malformed("not a PE file (no MZ header)");
  const std::size_t pe = r.u32(kDosPeOffset);
  if (r.u32(pe) != kPeSignature) throw Malformed("not a PE file (no PE signature)");
  Image image;
  const std::size_t header = pe + 4;
  image.machine = r.u16(header);
  const std::uint16_t sectionCount = r.u16(header + 2);
  const std::uint16_t optionalSize = r.u16(header + 16);
  image.dll = (r.u16(header + 18) & kCharacteristicDll) != 0;
  const std::size_t optional = header + kFileHeaderSize;
  const std::uint16_t magic = r.u16(optional);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) throw Malformed("an unknown optional header");
  image.pe32Plus = magic == kMagicPe32Plus;
  const std::uint64_t imageBase = image.pe32Plus ? r.u64(optional + 24) : r.u32(optional + 28);
  const std::size_t directories = optional + (image.pe32Plus ? kDirectoriesPe32Plus : kDirectoriesPe32);
  const std::uint32_t directoryCount = r.u32(directories - 4);
  const auto directory = [&](std::size_t index) {
    // A directory beyond the declared count or the optional header's size counts as absent; its
    // zero address makes the readers return at once. In PE32+ the TLS entry ends at 112 + 8 * 9 +
    // 8 = 192, so a 184-byte header has none.
    if (index >= directoryCount || directories + 8 * index + 8 > optional + optionalSize) {
      return Directory{};
    }
    return Directory{r.u32(directories + 8 * index), r.u32(directories + 8 * index + 4)};
  };
  const std::size_t table = optional + optionalSize;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = table + kSectionHeaderSize * i;
    // Section's field order differs from the file's, where the virtual size precedes the address
    // and the raw size precedes the raw offset.
    r.sections.push_back({r.u32(at + 12), r.u32(at + 8), r.u32(at + 20), r.u32(at + 16)});
  }
  readExports(r, directory(kDirectoryExport), image);
  readDllNames(r, directory(kDirectoryImport), kImportDescriptorSize, 12, image.imports);
  readDllNames(r, directory(kDirectoryDelayImport), kDelayDescriptorSize, 4, image.delayedImports);
  image.tlsCallbacks = countTlsCallbacks(r, directory(kDirectoryTls), image.pe32Plus, imageBase);
  return image;
}

}  // namespace pe_check
