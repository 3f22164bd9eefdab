#include <windows.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "loader.h"
#include "win32_text.h"

namespace ttsremote::host::loader {
namespace {

// A path longer than this is not one Windows hands back.
constexpr DWORD kLongestPath = 32768;

}  // namespace

const char* const kLibrarySuffix = ".dll";

std::filesystem::path executablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      std::error_code error;
      return std::filesystem::canonical(std::filesystem::path(path.data(), path.data() + length),
                                        error);
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

void* load(const std::filesystem::path& file, std::string& why) {
  // No dialog box for a DLL that the library needs and that is missing: the error comes back.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  // The library's own folder is searched for what it imports, not the host's.
  // (Which asks for an absolute path with backslashes.)
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(file, ignored);
  absolute.make_preferred();
  HMODULE library = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (library == nullptr) why = systemMessage(error);
  return library;
}

void* symbol(void* library, const char* name) noexcept {
  const FARPROC function = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(function));
}

void unload(void* library) noexcept { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace ttsremote::host::loader
