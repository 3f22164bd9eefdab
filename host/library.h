// A plug-in loaded as a host application loads it, and one call of its `execute`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "plugins.h"

namespace ttsremote::host {

// The plug-in could not be loaded: one line for standard error; exit status 3.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the build put things, found from the running executable: a build tree
// (build/bin/ttsremote) or an installation (PREFIX/bin/ttsremote, the plug-ins of the desktop
// flavour in PREFIX/lib/ttsremote, those of the sim flavour in PREFIX/lib/ttsremote/sim).
struct BuildPlaces {
  std::filesystem::path build;    // build/, or the installation's prefix
  std::filesystem::path sim;      // build/sim (PREFIX/lib/ttsremote/sim): on the simulated desktop
  std::filesystem::path desktop;  // build/plugins (PREFIX/lib/ttsremote): on the real desktop
  bool installed = false;
};
BuildPlaces buildPlaces();

// "libOrrimel.so" (".dylib" on macOS).
std::string libraryFileName(const PluginInfo& plugin);

class PluginLibrary {
 public:
  // Throws LoadError when the file is missing, cannot be loaded, or has no `execute`.
  // `buildHint` is added to the message of a missing file: how to build it.
  PluginLibrary(const std::filesystem::path& file, const std::string& buildHint);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Calls `execute` with the arguments, cast to the plug-in's signature.
  std::int64_t call(const PluginInfo& plugin, const std::vector<Argument>& arguments) const;

 private:
  void* handle_ = nullptr;
  void* execute_ = nullptr;
};

// The desktop library of this platform's backend (libttsremote-desktop, in lib/ beside the host's
// support libraries: core/platform/probe.h, doctor.h), loaded for one command. Every function is
// null when the library is not there or lacks it.
class DesktopLibrary {
 public:
  DesktopLibrary();
  ~DesktopLibrary();
  DesktopLibrary(const DesktopLibrary&) = delete;
  DesktopLibrary& operator=(const DesktopLibrary&) = delete;

  template <typename Function>
  Function function(const char* name) const noexcept {
    return reinterpret_cast<Function>(symbol(name));
  }
  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  void* symbol(const char* name) const noexcept;
  std::filesystem::path file_;
  void* handle_ = nullptr;
};

struct CallOutcome {
  std::int64_t value = 0;
  std::string output;  // what the plug-in wrote to standard output during the call
};

// The call with file descriptor 1 pointed at a temporary file, so that what the plug-in prints is
// shown as a record of its own and never mixed into the host's output.
CallOutcome callCapturingOutput(const PluginLibrary& library, const PluginInfo& plugin,
                                const std::vector<Argument>& arguments);

}  // namespace ttsremote::host
