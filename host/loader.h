// How this operating system loads a shared library and names the running program: the host's one
// seam onto dlopen (loader_posix.cpp) and LoadLibraryW (loader_windows.cpp), chosen by CMake.
#pragma once

#include <filesystem>
#include <string>

namespace ttsremote::host::loader {

// ".so", ".dylib" or ".dll".
extern const char* const kLibrarySuffix;

// The running executable, resolved; empty when the system cannot say.
std::filesystem::path executablePath();

// The library loaded with every symbol bound now and none shared with what loads after it; null,
// with `why` set to the system's own words, when it cannot be.
void* load(const std::filesystem::path& file, std::string& why);
void* symbol(void* library, const char* name) noexcept;
void unload(void* library) noexcept;

}  // namespace ttsremote::host::loader
