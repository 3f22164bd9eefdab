/*
 * Finds the running executable and wraps dlopen, dlsym and dlclose: on macOS dyld supplies the
 * path, elsewhere the /proc/self/exe link does.
 */
#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <system_error>

#include "loader.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace ttsremote::host::loader {

#ifdef __APPLE__
const char* const kLibrarySuffix = ".dylib";

std::filesystem::path executablePath() {
  char path[PATH_MAX];
  std::uint32_t size = sizeof path;
  // A non-zero return means the path does not fit in PATH_MAX bytes.
  if (_NSGetExecutablePath(path, &size) != 0) return {};
  std::error_code error;
  return std::filesystem::canonical(path, error);
}
#else
const char* const kLibrarySuffix = ".so";

std::filesystem::path executablePath() {
  std::error_code error;
  // With an error code, canonical returns an empty path on failure instead of throwing.
  return std::filesystem::canonical("/proc/self/exe", error);
}
#endif

void* load(const std::filesystem::path& file, std::string& why) {
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror may return null, which must not be assigned to a string.
    const char* error = dlerror();
    why = error != nullptr ? error : "unknown error";
  }
  return library;
}

void* symbol(void* library, const char* name) noexcept { return dlsym(library, name); }

void unload(void* library) noexcept { dlclose(library); }

}  // namespace ttsremote::host::loader
