#include "check.h"

#include <algorithm>
#include <set>

#include "bytes.h"
#include "macho.h"
#include "sha256.h"

namespace macho_check {
namespace {

constexpr std::uint32_t kCpuSubtypeArm64All = 0;
constexpr std::uint32_t kCpuSubtypeCapabilities = 0xff000000;
constexpr std::uint32_t kFlagTwoLevel = 0x80;
constexpr std::uint32_t kPlatformMacos = 1;

constexpr std::uint32_t kEmbeddedSignature = 0xfade0cc0;
constexpr std::uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kSlotCodeDirectory = 0;
constexpr std::uint32_t kSlotAlternateFirst = 0x1000;
constexpr std::uint32_t kSlotAlternateLast = 0x1004;
// Slots -1 to -7 hash what lies outside the code; these three a signature embeds as blobs of the same type.
constexpr std::uint32_t kSlotRequirements = 2;
constexpr std::uint32_t kSlotEntitlements = 5;
constexpr std::uint32_t kSlotDerEntitlements = 7;
constexpr std::uint32_t kCodeDirectoryAdhoc = 0x2;
constexpr std::uint8_t kHashTypeSha256 = 2;
constexpr std::uint8_t kHashSizeSha256 = 32;
constexpr std::uint32_t kVersionCodeLimit64 = 0x20300;
constexpr std::size_t kSuperBlobHeader = 12;
constexpr std::size_t kBlobIndexEntry = 8;
constexpr std::size_t kBlobHeader = 8;
constexpr std::size_t kCodeDirectoryBase = 44;
constexpr std::size_t kCodeDirectoryCodeLimit64 = 56;
constexpr std::uint8_t kMaxPageShift = 30;
constexpr std::size_t kMaxPagesNamed = 5;

// The only libraries a plug-in may load: the system's, at their install names.
const std::set<std::string> kSystemLibraries = {
    "/System/Library/Frameworks/AppKit.framework/Versions/C/AppKit",
    "/System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation",
    "/System/Library/Frameworks/CoreGraphics.framework/Versions/A/CoreGraphics",
    "/System/Library/Frameworks/Foundation.framework/Versions/C/Foundation",
    "/usr/lib/libSystem.B.dylib",
    "/usr/lib/libc++.1.dylib",
    "/usr/lib/libobjc.A.dylib",
};

std::string hex(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xf;
    if (digit != 0 || started || shift == 0) {
      text += kDigits[digit];
      started = true;
    }
  }
  return text;
}

std::string join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

bool sameDigest(const Sha256Digest& digest, std::span<const std::uint8_t> stored) {
  return std::equal(digest.begin(), digest.end(), stored.begin(), stored.end());
}

// One code directory: its flags, hash type, code limit and every page hash it holds.
void verifyCodeDirectory(const Bytes& file, const Bytes& super, std::size_t at, std::uint64_t signatureOffset,
                         const std::vector<std::pair<std::uint32_t, std::size_t>>& blobs,
                         std::vector<std::string>& problems) {
  const std::uint32_t length = super.be32(at + 4);
  if (length < kCodeDirectoryBase || length > super.size() - at) throw Malformed("a code directory runs past the signature");
  const Bytes directory(super.data().subspan(at, length));
  const std::uint32_t version = directory.be32(8);
  const std::uint32_t flags = directory.be32(12);
  const std::uint32_t hashOffset = directory.be32(16);
  const std::uint32_t negativeSlots = directory.be32(24);
  const std::uint32_t codeSlots = directory.be32(28);
  std::uint64_t codeLimit = directory.be32(32);
  const std::uint8_t hashSize = directory.u8(36);
  const std::uint8_t hashType = directory.u8(37);
  const std::uint8_t pageShift = directory.u8(39);
  if (version >= kVersionCodeLimit64 && length >= kCodeDirectoryCodeLimit64 + 8) {
    const std::uint64_t limit64 = directory.be64(kCodeDirectoryCodeLimit64);
    if (limit64 != 0) codeLimit = limit64;
  }

  if (!(flags & kCodeDirectoryAdhoc)) problems.push_back("the code directory is not ad hoc (flags " + hex(flags) + ")");
  if (hashType != kHashTypeSha256 || hashSize != kHashSizeSha256) {
    problems.push_back("the code directory's hashes are not SHA-256 (type " + std::to_string(hashType) + ")");
    return;
  }
  if (codeLimit != signatureOffset) {
    problems.push_back("the hashed code ends at " + std::to_string(codeLimit) + ", the signature starts at " +
                       std::to_string(signatureOffset));
    return;
  }
  if (pageShift > kMaxPageShift) throw Malformed("the code directory's page size is out of range");
  const std::uint64_t pageSize = pageShift == 0 ? codeLimit : std::uint64_t{1} << pageShift;
  const std::uint64_t pages = pageSize == 0 ? 0 : (codeLimit + pageSize - 1) / pageSize;
  if (codeSlots != pages) {
    problems.push_back(std::to_string(codeSlots) + " page hashes for " + std::to_string(pages) + " pages");
    return;
  }
  if (hashOffset < std::uint64_t{negativeSlots} * hashSize ||
      hashOffset + std::uint64_t{codeSlots} * hashSize > directory.size()) {
    throw Malformed("the code directory's hashes lie outside it");
  }

  std::vector<std::string> bad;
  std::size_t badCount = 0;
  for (std::uint64_t page = 0; page < pages; ++page) {
    const std::uint64_t start = page * pageSize;
    const std::uint64_t end = std::min(start + pageSize, codeLimit);
    const Sha256Digest digest = sha256(file.data().subspan(start, end - start));
    if (!sameDigest(digest, directory.data().subspan(hashOffset + page * hashSize, hashSize))) {
      if (++badCount <= kMaxPagesNamed) bad.push_back(std::to_string(page));
    }
  }
  if (badCount != 0) {
    problems.push_back("the hash of page " + join(bad) + (badCount > kMaxPagesNamed ? " and more" : "") + " of " +
                       std::to_string(pages) + " does not match the file");
  }

  for (const auto& [type, offset] : blobs) {
    if (type != kSlotRequirements && type != kSlotEntitlements && type != kSlotDerEntitlements) continue;
    if (type > negativeSlots) {
      problems.push_back("blob " + std::to_string(type) + " has no hash in the code directory");
      continue;
    }
    const std::uint32_t blobLength = super.be32(offset + 4);
    if (blobLength < kBlobHeader || blobLength > super.size() - offset) throw Malformed("a blob runs past the signature");
    const Sha256Digest digest = sha256(super.data().subspan(offset, blobLength));
    if (!sameDigest(digest, directory.data().subspan(hashOffset - type * hashSize, hashSize))) {
      problems.push_back("the hash of blob " + std::to_string(type) + " does not match it");
    }
  }
}

std::vector<std::string> verifySignature(const Bytes& file, const Range& range) {
  std::vector<std::string> problems;
  if (range.offset > file.size() || range.size > file.size() - range.offset) {
    return {"the signature lies outside the file"};
  }
  const Bytes super(file.data().subspan(range.offset, range.size));
  try {
    if (super.be32(0) != kEmbeddedSignature) return {"the signature is not an embedded signature super blob"};
    const std::uint32_t length = super.be32(4);
    const std::uint32_t count = super.be32(8);
    if (length > super.size() || kSuperBlobHeader + std::uint64_t{count} * kBlobIndexEntry > length) {
      throw Malformed("the super blob's index runs past it");
    }
    const Bytes blobs(super.data().subspan(0, length));
    std::vector<std::pair<std::uint32_t, std::size_t>> index;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = kSuperBlobHeader + std::size_t{i} * kBlobIndexEntry;
      const std::uint32_t offset = blobs.be32(entry + 4);
      if (offset + std::uint64_t{kBlobHeader} > length) throw Malformed("a blob lies outside the super blob");
      index.emplace_back(blobs.be32(entry), offset);
    }
    std::size_t directories = 0;
    for (const auto& [type, offset] : index) {
      const bool directory = type == kSlotCodeDirectory || (type >= kSlotAlternateFirst && type <= kSlotAlternateLast);
      if (!directory) continue;
      if (blobs.be32(offset) != kCodeDirectoryMagic) throw Malformed("a code directory slot holds another blob");
      ++directories;
      verifyCodeDirectory(file, blobs, offset, range.offset, index, problems);
    }
    if (directories == 0) problems.push_back("the signature has no code directory");
  } catch (const Malformed& malformed) {
    problems.push_back(std::string("the signature is malformed: ") + malformed.what());
  }
  return problems;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::vector<Finding> check(std::span<const std::uint8_t> data, const Expectation& expectation) {
  const Parsed parsed = parse(data);
  if (!parsed.image) return {{kCheckFormat, parsed.error}};
  const Image& image = *parsed.image;
  const Bytes file(data);
  std::vector<Finding> findings;
  const auto fail = [&](const char* check, std::string message) { findings.push_back({check, std::move(message)}); };

  if (image.cpuType != kCpuTypeArm64 || (image.cpuSubtype & ~kCpuSubtypeCapabilities) != kCpuSubtypeArm64All) {
    fail(kCheckArchitecture, "CPU type " + hex(image.cpuType) + " subtype " + hex(image.cpuSubtype) + ", not arm64");
  }
  if (image.fileType != kFileTypeDylib) fail(kCheckFileType, "file type " + std::to_string(image.fileType) + ", not a dylib");

  if (!image.installName) {
    fail(kCheckInstallName, "no LC_ID_DYLIB");
  } else if (*image.installName != expectation.installName) {
    fail(kCheckInstallName, "\"" + *image.installName + "\", not \"" + expectation.installName + "\"");
  }

  if (image.hasVersionMinCommand) fail(kCheckBuildVersion, "an old LC_VERSION_MIN command instead of LC_BUILD_VERSION");
  if (image.buildVersions.size() != 1) {
    fail(kCheckBuildVersion, std::to_string(image.buildVersions.size()) + " LC_BUILD_VERSION commands, not 1");
  } else {
    const BuildVersion& build = image.buildVersions.front();
    if (build.platform != kPlatformMacos) fail(kCheckBuildVersion, "platform " + std::to_string(build.platform) + ", not macOS");
    if (build.minimum != expectation.minimum) {
      fail(kCheckBuildVersion, "minimum " + versionText(build.minimum) + ", not " + versionText(expectation.minimum));
    }
  }

  for (const LoadedLibrary& library : image.libraries) {
    if (!kSystemLibraries.count(library.name)) fail(kCheckLibraries, "loads " + library.name);
    if (library.kind == LoadKind::kReexport) fail(kCheckLibraries, "re-exports " + library.name);
  }

  const std::vector<std::string> entry = {kEntrySymbol};
  if (!image.exportsError.empty()) {
    fail(kCheckExports, image.exportsError);
  } else {
    if (!image.hasExportTrie) fail(kCheckExports, "no export trie");
    if (const auto names = sorted(image.trieExports); image.hasExportTrie && names != entry) {
      fail(kCheckExports, "the export trie has " + join(names));
    }
    if (const auto names = sorted(image.symbolTableExports); names != entry) {
      fail(kCheckExports, "the symbol table defines " + join(names));
    }
  }

  if (!(image.flags & kFlagTwoLevel)) fail(kCheckBinds, "not linked with the two-level namespace");
  if (!image.importsError.empty()) fail(kCheckBinds, image.importsError);
  for (const Import& import : image.imports) {
    if (import.ordinal < 1 || static_cast<std::size_t>(import.ordinal) > image.libraries.size()) {
      fail(kCheckBinds, import.symbol + " (" + import.source + ") binds to " + ordinalTarget(image, import.ordinal));
    }
  }

  if (!image.codeSignature) {
    fail(kCheckSignature, "no LC_CODE_SIGNATURE");
  } else {
    for (std::string& problem : verifySignature(file, *image.codeSignature)) fail(kCheckSignature, std::move(problem));
  }
  return findings;
}

}  // namespace macho_check
