// The checks a plug-in dylib must pass before it ships. Each check that fails gives one finding
// that says what was found; a file with no findings passes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace macho_check {

// What the file must be, besides what every plug-in must be.
struct Expectation {
  std::string installName;
  std::uint32_t minimum = 0;  // packed as versionText() reads it
};

// The only symbol a plug-in may export.
inline constexpr const char* kEntrySymbol = "_execute";

struct Finding {
  std::string check;
  std::string message;
};

// The names of the checks, in the order they run.
inline constexpr const char* kCheckFormat = "format";
inline constexpr const char* kCheckArchitecture = "architecture";
inline constexpr const char* kCheckFileType = "file type";
inline constexpr const char* kCheckInstallName = "install name";
inline constexpr const char* kCheckBuildVersion = "build version";
inline constexpr const char* kCheckLibraries = "libraries";
inline constexpr const char* kCheckExports = "exports";
inline constexpr const char* kCheckBinds = "binds";
inline constexpr const char* kCheckSignature = "signature";

std::vector<Finding> check(std::span<const std::uint8_t> file, const Expectation& expectation);

}  // namespace macho_check
